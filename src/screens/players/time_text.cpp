/*
 * Formats a player time; non-finite values are sorted out before the cast, which would be
 * undefined for them.
 */
#include "screens/players/time_text.h"

#include <cmath>
#include <cstdio>

namespace vorn {

std::string timeText(double seconds, int minuteDigits) {
  const long s = std::isfinite(seconds) && seconds > 0 ? static_cast<long>(seconds) : 0;
  char buf[48];
  std::snprintf(buf, sizeof buf, "%0*ld:%02ld", minuteDigits, s / 60, s % 60);
  return buf;
}

}  // namespace vorn
