#pragma once
// The animator of a layout object that answers the triggers "Show" and "Hide": it fades
// the object (and everything on it) in or out over a short time, hiding it once it is
// fully transparent so that it takes no pointer. Other triggers are left for others.
// Threading: main thread. Lifetime: no longer than the node.

#include "engine/node.h"

namespace vorn::engine {

class FadeAnimator {
 public:
  explicit FadeAnimator(Node& node, double seconds = 0.25) : node_(node), seconds_(seconds) {}
  // Takes the node's pending triggers and moves the fade on by `realDelta` seconds.
  void step(double realDelta);
  bool moving() const { return moving_; }
  Node& node() const { return node_; }

 private:
  Node& node_;
  double seconds_;
  float target_ = 1;
  bool moving_ = false;
};

}  // namespace vorn::engine
