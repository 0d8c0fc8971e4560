/*
 * Answers for size, orientation and full screen from the SDL window itself, so changes the user
 * makes show up without any bookkeeping. Orientation requests are remembered for
 * orientationRequest but do not touch the window.
 */
#include "backends/sdl/sdl_screen.h"

#include <algorithm>
#include <string>

namespace vorn::backend {

int SdlScreen::width() {
  int w = 0, h = 0;
  // Without an output size from the renderer, the window's own size stands in, which can be
  // smaller on high-DPI displays.
  if (SDL_GetRendererOutputSize(renderer_, &w, &h) != 0) SDL_GetWindowSize(window_, &w, &h);
  return w;
}

int SdlScreen::height() {
  int w = 0, h = 0;
  if (SDL_GetRendererOutputSize(renderer_, &w, &h) != 0) SDL_GetWindowSize(window_, &w, &h);
  return h;
}

void SdlScreen::setSleepNever(bool never) {
  if (never == sleepNever_) return;
  sleepNever_ = never;
  if (never) SDL_DisableScreenSaver();
  else SDL_EnableScreenSaver();
}

platform::Orientation SdlScreen::orientation() {
  // A square window counts as landscape.
  return height() > width() ? platform::Orientation::Portrait : platform::Orientation::LandscapeLeft;
}

const char* SdlScreen::orientationRequest() const {
  if (autoRotation_) return "auto";
  switch (requested_) {
    case platform::Orientation::Portrait: return "portrait";
    case platform::Orientation::PortraitUpsideDown: return "portrait-upside-down";
    case platform::Orientation::LandscapeLeft: return "landscape-left";
    case platform::Orientation::LandscapeRight: return "landscape-right";
  }
  return "landscape-left";
}

void SdlScreen::setOrientation(platform::Orientation o) {
  // A fixed orientation ends automatic rotation.
  requested_ = o;
  autoRotation_ = false;
  if (!orientationNoted_) {
    orientationNoted_ = true;
    log_.info("screen: a desktop window keeps its orientation; rotation requests are ignored");
  }
}

void SdlScreen::setResolution(int w, int h, bool full) {
  if (full) {
    if (SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP) != 0)
      log_.warn(std::string("screen: full screen refused: ") + SDL_GetError());
    // Desktop full screen takes the display's size, so w and h are not used.
    return;
  }
  SDL_SetWindowFullscreen(window_, 0);
  // 0 x 0 (or any other size that cannot be a window) means the usual window size.
  if (w <= 0 || h <= 0) {
    w = defaultW_;
    h = defaultH_;
  }
  SDL_Rect usable{0, 0, 0, 0};
  // A failed lookup gives a negative index, which becomes display 0.
  const int display = std::max(0, SDL_GetWindowDisplayIndex(window_));
  if (SDL_GetDisplayUsableBounds(display, &usable) == 0 && usable.w > 0 && usable.h > 0) {
    w = std::min(w, usable.w);
    h = std::min(h, usable.h);
  }
  // The minimum is applied last and wins over the usable area: 5000 x 100 on a usable 1920 x 1040
  // becomes 1920 x 180.
  SDL_SetWindowSize(window_, std::max(w, 320), std::max(h, 180));
}

bool SdlScreen::fullScreen() { return (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0; }

}  // namespace vorn::backend
