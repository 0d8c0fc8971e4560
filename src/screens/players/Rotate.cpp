/*
 * Adds speed times frame time to the object's angle; the remainder by 360 keeps the number from
 * growing without limit.
 */
#include "screens/players/Rotate.h"

#include <cmath>

namespace vorn {

Rotate::Rotate(engine::Node& target) : target_(target) {
  if (target.spin() != 0) speed = target.spin();
  target.setSpin(0);
}

void Rotate::Update(double deltaTime) {
  if (!Enabled || !target_.activeInHierarchy()) return;
  const float turned = target_.rotation() + kDirectionZ * speed * static_cast<float>(deltaTime);
  target_.setRotation(std::fmod(turned, 360.0f));
}

}  // namespace vorn
