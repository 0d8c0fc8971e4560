#pragma once
// Scale tweens of layout objects: a punch (a springy pulse) and a shake (random jitter),
// both ending exactly at the scale they started from. Driven by real time.
// Threading: main thread only. Lifetime: owned by the scene; tweens die with it.

#include <cstdint>
#include <random>
#include <vector>

#include "engine/node.h"

namespace vorn::engine {

class TweenSystem {
 public:
  explicit TweenSystem(std::uint32_t seed = 1) : rng_(seed) {}

  // Pulses the scale towards start + punch and back, `vibrato` times, each swing smaller;
  // swings below the start are damped by `elasticity` (0 = never below, 1 = as far).
  void punchScale(Node& node, Vec3 punch, double duration, int vibrato, float elasticity);
  // Jitters the scale by up to `strength`, `vibrato` moves per second, each move turning
  // from the last by a random angle up to `randomness` degrees; fading out when asked.
  void shakeScale(Node& node, Vec3 strength, double duration, int vibrato, float randomness, bool fadeOut);
  // Stops every tween where it is.
  void stopAll() { tweens_.clear(); }
  bool active() const { return !tweens_.empty(); }
  bool isTweening(const Node& node) const;
  void advance(double realDelta);

 private:
  struct Tween {
    Node* node;
    Vec3 start;
    double duration;
    double elapsed = 0;
    bool punch;
    Vec3 amount;
    int vibrato;
    float elasticity;
    std::vector<Vec3> points;  // shake: offsets at the segment ends
  };
  void replace(Node& node);
  Vec3 offsetAt(const Tween& t, double u) const;
  std::vector<Tween> tweens_;
  std::mt19937 rng_;
};

}  // namespace vorn::engine
