/*
 * Moves a node's opacity towards 1 or 0, one step per call, as its triggers ask.
 */
#include "engine/fade_animator.h"

#include <algorithm>

namespace vorn::engine {

void FadeAnimator::step(double realDelta) {
  std::vector<std::string> keep;
  for (auto& t : node_.takeTriggers()) {
    if (t == "Show") {
      target_ = 1;
      moving_ = true;
      if (!node_.activeSelf()) {
        node_.setOpacity(0);
        node_.show();
      }
    } else if (t == "Hide") {
      target_ = 0;
      moving_ = node_.activeSelf();
    } else {
      keep.push_back(std::move(t));
    }
  }
  // Put back after the loop, so that other triggers stay pending on the node.
  for (auto& t : keep) node_.setTrigger(t);
  if (!moving_) return;
  // With 0.25 seconds, a realDelta of 0.05 moves opacity by 0.2.
  const float stepBy = seconds_ > 0 ? static_cast<float>(realDelta / seconds_) : 1.0f;
  const float o = node_.opacity();
  const float next = target_ > o ? std::min(target_, o + stepBy) : std::max(target_, o - stepBy);
  node_.setOpacity(next);
  if (next == target_) {
    moving_ = false;
    if (target_ == 0) node_.hide();
  }
}

}  // namespace vorn::engine
