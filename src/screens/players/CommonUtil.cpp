/*
 * Forwards to the shared time formatter, which gets 2 for two-digit minutes.
 */
#include "screens/players/CommonUtil.h"

#include "screens/players/time_text.h"

namespace vorn {

std::string CommonUtil::TimeToString(float t) { return timeText(t, 2); }

}  // namespace vorn
