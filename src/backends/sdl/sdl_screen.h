#pragma once
// The app's window as the screen seam: its pixel size, screen saver, full screen.
// A desktop window does not rotate: the orientation follows the window's shape.

#include <SDL.h>

#include "platform/log.h"
#include "platform/screen.h"

namespace vorn::backend {

class SdlScreen : public platform::Screen {
 public:
  SdlScreen(SDL_Window* window, SDL_Renderer* renderer, platform::Log& log, int defaultWidth, int defaultHeight)
      : window_(window), renderer_(renderer), log_(log), defaultW_(defaultWidth), defaultH_(defaultHeight) {}

  int width() override;   // output pixels (high-DPI aware)
  int height() override;
  void setSleepNever(bool never) override;
  platform::Orientation orientation() override;
  void setOrientation(platform::Orientation o) override;
  void setAutoRotation(bool on) override { autoRotation_ = on; }
  void setResolution(int width, int height, bool fullScreen) override;
  bool fullScreen() override;

  bool sleepNever() const { return sleepNever_; }
  // What the app last asked of the orientation, which a window cannot follow: "auto"
  // (follow the device) or the fixed one ("landscape-left", ...).
  const char* orientationRequest() const;

 private:
  SDL_Window* window_;
  SDL_Renderer* renderer_;
  platform::Log& log_;
  int defaultW_, defaultH_;
  bool sleepNever_ = false;
  bool autoRotation_ = true;
  bool orientationNoted_ = false;
  platform::Orientation requested_ = platform::Orientation::LandscapeLeft;
};

}  // namespace vorn::backend
