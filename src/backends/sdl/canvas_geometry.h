#pragma once
// The canvas and the window: the canvas is 1280 units wide, its height follows the
// renderer's output; window points (events) and canvas units convert both ways.

#include <SDL.h>

#include <cmath>

#include "engine/node.h"
#include "platform/input.h"

namespace vorn::backend {

struct CanvasGeometry {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;

  engine::Vec2 canvas() const {
    int w = 0, h = 0;
    if (SDL_GetRendererOutputSize(renderer, &w, &h) != 0 || w <= 0 || h <= 0) return {1280, 720};
    return {1280.0f, 1280.0f * static_cast<float>(h) / static_cast<float>(w)};
  }
  platform::Point toCanvas(int wx, int wy) const {
    int w = 0, h = 0;
    SDL_GetWindowSize(window, &w, &h);
    const engine::Vec2 c = canvas();
    if (w <= 0 || h <= 0) return {0, 0};
    return {static_cast<float>(wx) * c.x / static_cast<float>(w), static_cast<float>(wy) * c.y / static_cast<float>(h)};
  }
  SDL_Point toWindow(engine::Vec2 p) const {
    int w = 0, h = 0;
    SDL_GetWindowSize(window, &w, &h);
    const engine::Vec2 c = canvas();
    return {static_cast<int>(std::floor(p.x * static_cast<float>(w) / c.x)),
            static_cast<int>(std::floor(p.y * static_cast<float>(h) / c.y))};
  }
};

}  // namespace vorn::backend
