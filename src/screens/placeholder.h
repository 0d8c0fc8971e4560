#pragma once
// Screens whose own content is not built yet.
#include "platform/input.h"
#include "screens/frame/frame.h"

namespace vorn {

// The single-video player: no frame; the Back key returns to the list it came from.
class VideoT : public ScreenBase {
 public:
  using ScreenBase::ScreenBase;
  void update() override {
    if (input().keyDown(platform::Key::Back)) loadScene(books.playPage.empty() ? "SelectMain" : books.playPage);
  }
};

}  // namespace vorn
