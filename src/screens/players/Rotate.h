#pragma once
// The spinner of the player's loading panel: turns its object about the z axis by
// `speed` degrees a second of frame time while `Enabled`.
#include "engine/node.h"

namespace vorn {

class Rotate {
 public:
  // The layout gives the speed as the object's "spin"; the object then turns only here.
  explicit Rotate(engine::Node& target);
  void Update(double deltaTime);

  float speed = 10;
  bool Enabled = true;

 private:
  engine::Node& target_;
  // Only z of (0, 0, 1) turns a flat object.
  static constexpr float kDirectionZ = 1;
};

}  // namespace vorn
