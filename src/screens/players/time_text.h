#pragma once
// The short time text of the audio players and the single-video player: whole seconds as
// minutes without a leading zero, ":" and two-digit seconds (65.9 s reads "1:05").
// The playlist player writes its times in its own form (two-digit minutes).

#include <cmath>
#include <string>

namespace vorn {

inline std::string shortTimeText(double seconds) {
  // A clip not yet measured, or a position a backend reports slightly below zero, reads 0:00.
  if (!(seconds > 0)) seconds = 0;
  if (seconds > 1e9) seconds = 1e9;
  const long s = static_cast<long>(std::trunc(seconds));
  const long sec = s % 60;
  return std::to_string(s / 60) + ":" + (sec < 10 ? "0" : "") + std::to_string(sec);
}

}  // namespace vorn
