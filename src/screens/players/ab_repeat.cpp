/*
 * Press keeps the span as plain seconds and Show maps it onto the slider; neither calls the other,
 * so the bar follows a change only when Show is called again.
 */
#include "screens/players/ab_repeat.h"

#include <algorithm>
#include <utility>

namespace vorn {

bool ABRepeat::Press(double time, double length) {
  if (time < 0) time = 0;
  switch (state_) {
    case State::Off:
      // For a 60 s clip, A may be at most 58.0, since B is capped at 58.5; a length of 0 skips
      // both limits.
      if (length > 0 && time > length - kEndGuard - kMinSpan) return false;
      a_ = time;
      state_ = State::A;
      return true;
    case State::A: {
      double a = a_, b = time;
      if (b < a) std::swap(a, b);
      if (length > 0) b = std::min(b, length - kEndGuard);
      // The swap and cap worked on locals, so a refused press leaves A as it was.
      if (b - a < kMinSpan) return false;
      a_ = a;
      b_ = b;
      state_ = State::Span;
      return true;
    }
    case State::Span:
      Clear();
      return true;
  }
  return false;
}

float ABRepeatBar::xOf(double time, double length) const {
  const float w = slider_.size().x;
  const float f = length > 0 ? static_cast<float>(std::clamp(time / length, 0.0, 1.0)) : 0.0f;
  // Position is the track's centre: centre 300, width 200, a quarter through gives 250.
  return slider_.position().x - w / 2 + w * f;
}

void ABRepeatBar::Show(const ABRepeat& r, double length) {
  button_.setImage(faces_[static_cast<size_t>(r.state())]);
  if (r.state() == ABRepeat::State::Span && length > 0) {
    const float x0 = xOf(r.a(), length), x1 = xOf(r.b(), length);
    band_.setPosition({(x0 + x1) / 2, slider_.position().y});
    band_.setSize({std::max(2.0f, x1 - x0), band_.size().y});
    band_.show();
  } else {
    band_.hide();
  }
  if (r.state() != ABRepeat::State::Off && length > 0) {
    markA_.setPosition({xOf(r.a(), length), slider_.position().y});
    markA_.show();
  } else {
    markA_.hide();
  }
}

}  // namespace vorn
