#pragma once
// Helpers of the book video playlist player.
//
// The playlist player writes two-digit minutes ("01:05") with TimeToString below; the
// audio players and the single-video player write "1:05" (time_text.h, the same function).
#include <string>

namespace vorn {

class CommonUtil {
 public:
  // Whole minutes and seconds of `t` seconds, each with a leading "0" when it is 9 or less:
  // 0 -> "00:00", 65.7 -> "01:05", 6005 -> "100:05". Negative, not-a-number and
  // infinite times are 0.
  static std::string TimeToString(float t);
};

}  // namespace vorn
