#include "screens/players/disc_turn.h"

#include <cmath>

namespace vorn {

float DiscTurn::stepFor(float speed) {
  const double v = std::abs(static_cast<double>(speed));
  if (!(v > 0)) return 0;
  // n steps a quarter turn: n / 90 * v pictures a second at most kMaxPictures.
  const double n = std::floor(90.0 * kMaxPictures / v);
  return static_cast<float>(90.0 / std::max(1.0, n));
}

double DiscTurn::secondsToNextPicture(float degrees, float speed, float step) {
  const double v = speed, s = step;
  if (!(s > 0) || v == 0) return 1.0 / kMaxPictures;
  // The picture changes where the angle crosses halfway between two steps.
  const double u = degrees / s;
  const double edge = v > 0 ? std::floor(u + 0.5) + 0.5 : std::ceil(u - 0.5) - 0.5;
  double t = (edge - u) * s / v;
  if (!(t > 1e-4)) t = s / std::abs(v);
  // A little past the edge, so that the frame finds the new picture.
  return t + 5e-4;
}

}  // namespace vorn
