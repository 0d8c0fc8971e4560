#pragma once

namespace vorn::platform {

// Space, the arrows and the letters M, F and L are the desktop keys of the video player; the
// media keys (play/pause, next, previous, stop) act in every player; "[" and "]"
// (LeftBracket, RightBracket) make the players slower and faster, Backspace puts them back
// to the clip's own speed.
enum class Key {
  Back, Tab, Return, Backspace, Space, Left, Right, M, F, L, Other, MediaPlay, MediaNext, MediaPrev, MediaStop,
  LeftBracket, RightBracket
};

struct Point {
  float x = 0;
  float y = 0;
};

// Input of one frame, as the host saw it. Pointer coordinates are layout units of the
// canvas, origin at the top-left corner, y growing downwards.
class Input {
 public:
  virtual ~Input() = default;
  virtual bool keyDown(Key key) const = 0;  // went down during this frame
  virtual bool anyKeyDown() const = 0;
  virtual bool pointerDown() const = 0;     // primary button went down during this frame
  virtual bool pointerHeld() const = 0;
  virtual Point pointerPosition() const = 0;
};

}  // namespace vorn::platform
