#pragma once
// The short time text of the players: whole seconds as minutes without a leading zero,
// ":" and two-digit seconds ("0:00", "1:05", "60:00"; there is no hours field). The audio
// players and the single-video player show positions and lengths this way.

#include <string>

namespace vorn {

std::string shortTimeText(double seconds);

}  // namespace vorn
