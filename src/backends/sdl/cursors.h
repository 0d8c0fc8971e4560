#pragma once
// The pointer's shape over what lies under it: a text beam over an input, a hand over a
// button or slider that takes taps, else the arrow.

#include <SDL.h>

#include "engine/runtime.h"
#include "platform/input.h"

namespace vorn::backend {

class Cursors {
 public:
  Cursors();
  ~Cursors();
  Cursors(const Cursors&) = delete;
  Cursors& operator=(const Cursors&) = delete;

  void update(engine::Runtime& rt, engine::Vec2 canvas, platform::Point p);

 private:
  SDL_Cursor* arrow_ = nullptr;
  SDL_Cursor* hand_ = nullptr;
  SDL_Cursor* ibeam_ = nullptr;
  SDL_Cursor* current_ = nullptr;
};

}  // namespace vorn::backend
