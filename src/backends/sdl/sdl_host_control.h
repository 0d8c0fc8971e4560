#pragma once
// HostControl on SDL: synthetic input pushed onto SDL's event queue (so the host
// translates it like real input), screenshots read from the back buffer, frame marks.

#include <SDL.h>

#include <functional>

#include "backends/sdl/canvas_geometry.h"
#include "backends/sdl/host_control.h"

namespace vorn::backend {

class SdlHostControl : public HostControl {
 public:
  // `draw` draws the runtime's current state into the back buffer.
  SdlHostControl(const CanvasGeometry& geometry, std::function<void(engine::Runtime&)> draw)
      : geometry_(geometry), draw_(std::move(draw)) {}

  void injectPointer(engine::Vec2 at, bool down) override;
  void injectPointerMove(engine::Vec2 at) override;
  void injectWheel(engine::Vec2 at, float steps) override;
  void injectText(const std::string& utf8) override;
  void injectComposition(const std::string& utf8, int cursor) override;
  void injectKey(platform::Key key) override;
  void resizeWindow(int width, int height) override;
  bool screenshot(engine::Runtime& runtime, const std::filesystem::path& png, std::string* error) override;
  void onFramePresented(std::function<void()> mark) override { mark_ = std::move(mark); }

  // Called by the host after every present.
  void framePresented() {
    if (mark_) mark_();
  }

 private:
  Uint32 windowId() const { return SDL_GetWindowID(geometry_.window); }

  const CanvasGeometry& geometry_;
  std::function<void(engine::Runtime&)> draw_;
  std::function<void()> mark_;
};

}  // namespace vorn::backend
