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

}  // namespace vorn
