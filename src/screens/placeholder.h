#pragma once
// Screens whose own content is not built yet. Each is its scene's controller and shows the
// shared frame (header, logout panel, Back key, navigation) and nothing more.
#include "platform/input.h"
#include "screens/frame/frame.h"

namespace vorn {

#define VORN_FRAMED_SCREEN(Name)                  \
  class Name : public FramedScreen {              \
   public:                                        \
    using FramedScreen::FramedScreen;             \
  };

VORN_FRAMED_SCREEN(PlayAAudio)
VORN_FRAMED_SCREEN(PlayPAudio)

#undef VORN_FRAMED_SCREEN

// The single-video player: no frame; the Back key returns to the list it came from.
class VideoT : public ScreenBase {
 public:
  using ScreenBase::ScreenBase;
  void update() override {
    if (input().keyDown(platform::Key::Back)) loadScene(books.playPage.empty() ? "SelectMain" : books.playPage);
  }
};

}  // namespace vorn
