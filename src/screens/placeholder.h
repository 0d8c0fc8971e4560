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

VORN_FRAMED_SCREEN(Calendar)
VORN_FRAMED_SCREEN(Setting)
VORN_FRAMED_SCREEN(SelectA)
VORN_FRAMED_SCREEN(SelectB)
VORN_FRAMED_SCREEN(SelectPA)
VORN_FRAMED_SCREEN(SelectPB)
VORN_FRAMED_SCREEN(SelectAA)
VORN_FRAMED_SCREEN(SelectAB)
VORN_FRAMED_SCREEN(SelectTSA)
VORN_FRAMED_SCREEN(SelectTSB)
VORN_FRAMED_SCREEN(SelectEFLA)
VORN_FRAMED_SCREEN(SelectEFLB)

#undef VORN_FRAMED_SCREEN

// The single-video player: no frame; the Back key returns to the list it came from.
class VideoT : public ScreenBase {
 public:
  using ScreenBase::ScreenBase;
  void update() override {
    if (input().keyDown(platform::Key::Back)) loadScene(books.playPage.empty() ? "SelectMain" : books.playPage);
  }
};

// The book video playlist player: no frame and no Back key.
class VideoManager : public ScreenBase {
 public:
  using ScreenBase::ScreenBase;
};

}  // namespace vorn
