/*
 * Turns requests for pointer, wheel, text, composition and key input into events on SDL's queue,
 * resizes the window and saves the renderer's output as a PNG. Canvas positions go through
 * geometry_.toWindow first, because SDL mouse events carry window coordinates. Each event starts
 * zeroed and names this window, so fields not set here read as zero. Input takes effect once the
 * queue is read, not when the call returns.
 */
#include "backends/sdl/sdl_host_control.h"

#include <SDL_image.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vorn::backend {

// Draws a fresh frame, then copies and saves it; each step runs only if the one before it worked.
bool SdlHostControl::screenshot(engine::Runtime& rt, const std::filesystem::path& png, std::string* error) {
  draw_(rt);
  int w = 0, h = 0;
  SDL_GetRendererOutputSize(geometry_.renderer, &w, &h);
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
  bool ok = s != nullptr;
  // The back buffer is read before it is presented: afterwards its content is undefined.
  if (ok) ok = SDL_RenderReadPixels(geometry_.renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, s->pixels, s->pitch) == 0;
  if (ok) ok = IMG_SavePNG(s, png.c_str()) == 0;
  // Taken before the cleanup below, which could replace SDL's error text.
  if (!ok && error) *error = SDL_GetError();
  if (s) SDL_FreeSurface(s);
  // Presented after a failure too, so the drawn frame still reaches the window.
  SDL_RenderPresent(geometry_.renderer);
  return ok;
}

void SdlHostControl::injectPointer(engine::Vec2 at, bool down) {
  const SDL_Point p = geometry_.toWindow(at);
  // The move is queued first, so the pointer is already there when the button event is read.
  injectPointerMove(at);
  SDL_Event e{};
  e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
  e.button.windowID = windowId();
  e.button.button = SDL_BUTTON_LEFT;
  e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.button.clicks = 1;
  e.button.x = p.x;
  e.button.y = p.y;
  SDL_PushEvent(&e);
}

void SdlHostControl::injectPointerMove(engine::Vec2 at) {
  const SDL_Point p = geometry_.toWindow(at);
  SDL_Event e{};
  e.type = SDL_MOUSEMOTION;
  e.motion.windowID = windowId();
  e.motion.x = p.x;
  e.motion.y = p.y;
  SDL_PushEvent(&e);
}

void SdlHostControl::injectWheel(engine::Vec2 at, float steps) {
  const SDL_Point p = geometry_.toWindow(at);
  SDL_Event e{};
  e.type = SDL_MOUSEWHEEL;
  e.wheel.windowID = windowId();
  // Whole steps are rounded and preciseY keeps the fraction: 0.4 steps gives y 0 and preciseY 0.4.
  e.wheel.y = static_cast<Sint32>(std::lround(steps));
  e.wheel.preciseY = steps;
  e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
  e.wheel.mouseX = p.x;
  e.wheel.mouseY = p.y;
  SDL_PushEvent(&e);
}

void SdlHostControl::injectText(const std::string& utf8) {
  // One event carries fewer than 32 bytes; split between characters.
  size_t i = 0;
  while (i < utf8.size()) {
    size_t end = i;
    while (end < utf8.size()) {
      size_t len = 1;
      const auto c = static_cast<unsigned char>(utf8[end]);
      if (c >= 0xF0) len = 4;
      else if (c >= 0xE0) len = 3;
      else if (c >= 0xC0) len = 2;
      // Leaves room for the ending zero: of twelve 3-byte characters the first event takes ten (30
      // bytes), as an eleventh would make 33, and the second takes two.
      if (end + len - i >= SDL_TEXTINPUTEVENT_TEXT_SIZE) break;
      end += len;
    }
    if (end == i) break;
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    e.text.windowID = windowId();
    // A character cut off at the string's end can put end past its size, so the copy stops at the
    // size.
    std::memcpy(e.text.text, utf8.data() + i, std::min(end, utf8.size()) - i);
    SDL_PushEvent(&e);
    i = end;
  }
}

void SdlHostControl::injectComposition(const std::string& utf8, int cursor) {
  SDL_Event e{};
  e.type = SDL_TEXTEDITING_EXT;
  e.editExt.windowID = windowId();
  // The event owns this heap copy; its reader releases it with SDL_free.
  e.editExt.text = SDL_strdup(utf8.c_str());
  e.editExt.start = cursor;
  e.editExt.length = 0;
  // An event that was not queued has no reader, so the copy is freed here.
  if (SDL_PushEvent(&e) != 1) SDL_free(e.editExt.text);
}

void SdlHostControl::injectKey(platform::Key key) {
  SDL_Scancode sc = SDL_SCANCODE_UNKNOWN;
  switch (key) {
    case platform::Key::Back: sc = SDL_SCANCODE_ESCAPE; break;
    case platform::Key::Tab: sc = SDL_SCANCODE_TAB; break;
    case platform::Key::Return: sc = SDL_SCANCODE_RETURN; break;
    case platform::Key::Backspace: sc = SDL_SCANCODE_BACKSPACE; break;
    case platform::Key::Space: sc = SDL_SCANCODE_SPACE; break;
    case platform::Key::Left: sc = SDL_SCANCODE_LEFT; break;
    case platform::Key::Right: sc = SDL_SCANCODE_RIGHT; break;
    case platform::Key::M: sc = SDL_SCANCODE_M; break;
    case platform::Key::F: sc = SDL_SCANCODE_F; break;
    case platform::Key::L: sc = SDL_SCANCODE_L; break;
    case platform::Key::Other: sc = SDL_SCANCODE_Z; break;
    case platform::Key::LeftBracket: sc = SDL_SCANCODE_LEFTBRACKET; break;
    case platform::Key::RightBracket: sc = SDL_SCANCODE_RIGHTBRACKET; break;
    case platform::Key::MediaPlay: sc = SDL_SCANCODE_AUDIOPLAY; break;
    case platform::Key::MediaNext: sc = SDL_SCANCODE_AUDIONEXT; break;
    case platform::Key::MediaPrev: sc = SDL_SCANCODE_AUDIOPREV; break;
    case platform::Key::MediaStop: sc = SDL_SCANCODE_AUDIOSTOP; break;
  }
  // Press and release are queued together, so the key is not left held.
  for (const bool down : {true, false}) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.windowID = windowId();
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = sc;
    e.key.keysym.sym = SDL_GetKeyFromScancode(sc);
    SDL_PushEvent(&e);
  }
}

void SdlHostControl::resizeWindow(int width, int height) {
  // 100 x 1000 becomes 320 x 1000; pumping then collects the window events at once.
  SDL_SetWindowSize(geometry_.window, std::max(width, 320), std::max(height, 180));
  SDL_PumpEvents();
}

}  // namespace vorn::backend
