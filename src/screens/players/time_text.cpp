#include "screens/players/time_text.h"

#include <cmath>
#include <cstdio>

namespace vorn {

std::string shortTimeText(double seconds) {
  // Truncated to whole seconds; nothing negative or unreadable reaches the screen.
  const long s = std::isfinite(seconds) && seconds > 0 ? static_cast<long>(seconds) : 0;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%ld:%02ld", s / 60, s % 60);
  return buf;
}

}  // namespace vorn
