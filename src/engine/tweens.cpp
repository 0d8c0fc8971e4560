/*
 * Animates node scales by adding a time-dependent offset to a saved starting scale. punchScale()
 * and shakeScale() first clear the node's running tween through replace(), then queue a new one;
 * advance() moves the queue on and writes the scales. Each offset is computed afresh from the
 * start, not accumulated, so rounding errors do not build up.
 */
#include "engine/tweens.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vorn::engine {

void TweenSystem::replace(Node& node) {
  // A new scale tween on a node that is still moving starts from where the old one began,
  // so repeated taps never let the scale drift.
  for (auto it = tweens_.begin(); it != tweens_.end(); ++it) {
    if (it->node == &node) {
      node.setScale(it->start);
      tweens_.erase(it);
      return;
    }
  }
}

bool TweenSystem::isTweening(const Node& node) const {
  return std::any_of(tweens_.begin(), tweens_.end(), [&](const Tween& t) { return t.node == &node; });
}

void TweenSystem::punchScale(Node& node, Vec3 punch, double duration, int vibrato, float elasticity) {
  replace(node);
  // replace() has to run before node.scale() is read, or the displaced scale would become the new
  // start. The duration floor keeps the division in advance() away from zero.
  tweens_.push_back({&node, node.scale(), std::max(duration, 1e-6), 0, true, punch, std::max(vibrato, 1),
                     std::clamp(elasticity, 0.0f, 1.0f), {}});
}

void TweenSystem::shakeScale(Node& node, Vec3 strength, double duration, int vibrato, float randomness,
                             bool fadeOut) {
  replace(node);
  Tween t{&node, node.scale(), std::max(duration, 1e-6), 0, false, strength, std::max(vibrato, 1), 0, {}};
  // 10 moves per second for 0.5 s give 5 segments: 4 random points and the final zero. The minimum
  // of 2 leaves at least one random point.
  const int segments = std::max(2, static_cast<int>(std::lround(vibrato * duration)));
  std::uniform_real_distribution<float> turn(-randomness, randomness);
  std::uniform_real_distribution<float> first(0.0f, 360.0f);
  float angle = first(rng_);
  for (int i = 0; i < segments - 1; ++i) {
    const float fade = fadeOut ? 1.0f - static_cast<float>(i) / static_cast<float>(segments) : 1.0f;
    const float rad = angle * std::numbers::pi_v<float> / 180.0f;
    // Scale shakes move x and y together on a circle; z follows x.
    t.points.push_back({strength.x * fade * std::cos(rad), strength.y * fade * std::sin(rad),
                        strength.z * fade * std::cos(rad)});
    angle += 180.0f + turn(rng_);
  }
  t.points.push_back({0, 0, 0});  // the last segment returns to the start
  tweens_.push_back(std::move(t));
}

Vec3 TweenSystem::offsetAt(const Tween& t, double u) const {
  if (t.punch) {
    // With vibrato 2, u = 0.25 gives wave 1 and k 0.75; u = 0.75 gives wave -1 and k -0.25 times
    // the elasticity.
    const double wave = std::sin(std::numbers::pi * t.vibrato * u);
    double k = wave * (1.0 - u);
    if (wave < 0) k *= t.elasticity;
    return {static_cast<float>(t.amount.x * k), static_cast<float>(t.amount.y * k), static_cast<float>(t.amount.z * k)};
  }
  // With 5 points, u = 0.5 gives pos 2.5, halfway from points[1] to points[2]. Segment 0 starts
  // from a zero offset.
  const double pos = u * static_cast<double>(t.points.size());
  const size_t i = std::min(static_cast<size_t>(pos), t.points.size() - 1);
  const double f = pos - static_cast<double>(i);
  const Vec3 a = i == 0 ? Vec3{0, 0, 0} : t.points[i - 1];
  const Vec3 b = t.points[i];
  auto lerp = [f](float x, float y) { return static_cast<float>(x + (y - x) * f); };
  return {lerp(a.x, b.x), lerp(a.y, b.y), lerp(a.z, b.z)};
}

void TweenSystem::advance(double realDelta) {
  for (auto it = tweens_.begin(); it != tweens_.end();) {
    it->elapsed += realDelta;
    if (it->elapsed >= it->duration) {
      it->node->setScale(it->start);
      it = tweens_.erase(it);
      continue;
    }
    const Vec3 o = offsetAt(*it, it->elapsed / it->duration);
    it->node->setScale({it->start.x + o.x, it->start.y + o.y, it->start.z + o.z});
    ++it;
  }
}

}  // namespace vorn::engine
