#pragma once
// Event translation: SDL's pointer, wheel, key, text and input-method events become the
// runtime's UiEvents (pointer in canvas units) and the per-frame Input the screens read.

#include <SDL.h>

#include <set>

#include "backends/sdl/canvas_geometry.h"
#include "backends/sdl/cursors.h"
#include "backends/sdl/text_input.h"
#include "engine/runtime.h"
#include "platform/input.h"

namespace vorn::backend {

// The per-frame input the screens read.
class SdlInput : public platform::Input {
 public:
  bool keyDown(platform::Key key) const override { return keys_.count(key) > 0; }
  bool anyKeyDown() const override { return !keys_.empty(); }
  bool pointerDown() const override { return down_; }
  bool pointerHeld() const override { return held_; }
  platform::Point pointerPosition() const override { return pos_; }

  void key(platform::Key k) { keys_.insert(k); }
  void press(platform::Point p) {
    pos_ = p;
    down_ = true;
    held_ = true;
  }
  void release(platform::Point p) {
    pos_ = p;
    held_ = false;
  }
  void move(platform::Point p) { pos_ = p; }
  bool held() const { return held_; }
  platform::Point position() const { return pos_; }
  void endFrame() {
    keys_.clear();
    down_ = false;
  }

 private:
  std::set<platform::Key> keys_;
  bool down_ = false, held_ = false;
  platform::Point pos_;
};

class EventTranslator {
 public:
  EventTranslator(const CanvasGeometry& geometry, TextInput& text, Cursors& cursors)
      : geometry_(geometry), text_(text), cursors_(cursors) {}

  // False when `e` is none of the input events; `now` is the host's clock.
  bool translate(const SDL_Event& e, engine::Runtime& rt, double now);
  SdlInput& input() { return input_; }

 private:
  void pointer(const SDL_Event& e, engine::Runtime& rt);
  void key(const SDL_KeyboardEvent& e, engine::Runtime& rt);
  void text(const SDL_Event& e, engine::Runtime& rt, double now);

  const CanvasGeometry& geometry_;
  TextInput& text_;
  Cursors& cursors_;
  SdlInput input_;
};

}  // namespace vorn::backend
