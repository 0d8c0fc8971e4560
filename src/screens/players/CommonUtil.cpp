#include "screens/players/CommonUtil.h"

#include <cmath>

namespace vorn {

std::string CommonUtil::TimeToString(float t) {
  if (!(t > 0)) t = 0;
  const long minutes = static_cast<long>(t / 60.0f);
  const long seconds = static_cast<long>(std::fmod(t, 60.0f));
  auto two = [](long v) { return (v <= 9 ? "0" : "") + std::to_string(v); };
  return two(minutes) + ":" + two(seconds);
}

}  // namespace vorn
