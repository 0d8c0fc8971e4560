#pragma once
// Which SDL renderer draws the window: SDL's software renderer where OpenGL could only
// run on a software rasterizer (the offscreen driver, Xvfb, a machine without a GPU the
// user may open), else an accelerated one with vsync, falling back to software when
// that one turns out to be software OpenGL.

#include <SDL.h>

namespace vorn::backend {

struct RendererChoice {
  SDL_Renderer* renderer = nullptr;  // null: none could be made (SDL_GetError says why)
  bool software = false;             // SDL's software renderer
  bool vsync = false;                // presenting waits for the display
};

RendererChoice chooseRenderer(SDL_Window* window, bool headless);

}  // namespace vorn::backend
