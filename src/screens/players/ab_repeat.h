#pragma once
// Repeat a sentence in the book video player: the first press sets point A at the
// position, the second point B, and the clip then goes back to A whenever it passes B;
// the third press clears both. Next, Previous, a seek outside the span, the clip's end or
// another clip clear it too (the player says when). A loop is a seek, never a new viewing:
// the server is not told of it.
//
// ABRepeat holds the rule; ABRepeatBar shows it on the player's bar: the button's face,
// a band over the time slider between A and B, and a marker at A while only A is set.

#include <array>
#include <string>

#include "engine/node.h"

namespace vorn {

class ABRepeat {
 public:
  enum class State { Off, A, Span };
  // The clip's last second ends it (the player's end rule), so B stays this far before the
  // end, or the loop would never come round.
  static constexpr double kEndGuard = 1.5;
  static constexpr double kMinSpan = 0.5;  // seconds; a shorter span is no sentence

  // One press at `time` of a clip `length` seconds long: Off -> A -> Span -> Off. A press
  // that leaves no room for a span (A in the clip's last seconds, B too close to A) is
  // ignored. B before A swaps them. Returns whether anything changed.
  bool Press(double time, double length);
  void Clear() { state_ = State::Off; a_ = b_ = -1; }

  State state() const { return state_; }
  double a() const { return a_; }  // -1 while unset
  double b() const { return b_; }
  // Playback at `time` has passed B: it goes back to A.
  bool PassedB(double time) const { return state_ == State::Span && time >= b_; }
  // A seek to `time` leaves the span (before A, or after B once B is set).
  bool Outside(double time) const {
    return state_ != State::Off && (time < a_ || (state_ == State::Span && time > b_));
  }

 private:
  State state_ = State::Off;
  double a_ = -1, b_ = -1;
};

class ABRepeatBar {
 public:
  // `faces` are the button's images for Off, A and Span.
  ABRepeatBar(engine::Node& button, engine::Node& band, engine::Node& markA, engine::Node& slider,
              std::array<std::string, 3> faces)
      : button_(button), band_(band), markA_(markA), slider_(slider), faces_(std::move(faces)) {}
  // Shows `r` for a clip `length` seconds long.
  void Show(const ABRepeat& r, double length);

 private:
  // The x of `time` on the slider's track, in the coordinates of the slider's parent.
  float xOf(double time, double length) const;
  engine::Node& button_;
  engine::Node& band_;
  engine::Node& markA_;
  engine::Node& slider_;
  std::array<std::string, 3> faces_;
};

}  // namespace vorn
