#pragma once
// The time texts of the players, one function for all of them: whole seconds (truncated)
// as minutes, ":" and two-digit seconds; there is no hours field. The audio players and
// the single-video player write minutes without a leading zero ("0:00", "1:05", "60:00");
// the playlist player pads them to two digits ("01:05", CommonUtil::TimeToString).
// Negative, not-a-number and infinite times read as 0.

#include <string>

namespace vorn {

std::string timeText(double seconds, int minuteDigits);

inline std::string shortTimeText(double seconds) { return timeText(seconds, 1); }

}  // namespace vorn
