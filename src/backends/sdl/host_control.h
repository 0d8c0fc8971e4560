#pragma once
// What the driver, the benchmarks and the host tests need of the real host besides its
// frames: synthetic input, screenshots and a mark after every presented frame. No SDL
// type appears here.
//
// Threading: main thread. Lifetime: the host's (SdlHost::control()).

#include <filesystem>
#include <functional>
#include <string>

#include "engine/node.h"
#include "engine/runtime.h"
#include "platform/input.h"

namespace vorn::backend {

class HostControl {
 public:
  virtual ~HostControl() = default;

  // Synthetic input, queued like real input and translated at the next step. Points are
  // canvas units.
  virtual void injectPointer(engine::Vec2 at, bool down) = 0;
  virtual void injectPointerMove(engine::Vec2 at) = 0;
  virtual void injectWheel(engine::Vec2 at, float steps) = 0;
  virtual void injectText(const std::string& utf8) = 0;
  virtual void injectComposition(const std::string& utf8, int cursor) = 0;
  virtual void injectKey(platform::Key key) = 0;
  virtual void resizeWindow(int width, int height) = 0;
  // Draws the current state (no frame runs) and saves it as a PNG.
  virtual bool screenshot(engine::Runtime& runtime, const std::filesystem::path& png, std::string* error) = 0;
  // Frame marks: `mark` is called after every presented frame (the window is shown by
  // then); empty: none.
  virtual void onFramePresented(std::function<void()> mark) = 0;
};

}  // namespace vorn::backend
