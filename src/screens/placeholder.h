#pragma once
#include "screens/screen_base.h"

namespace vorn {

// A scene whose screen is not built yet: it shows its layout and does nothing else.
class PlaceholderScreen : public ScreenBase {
 public:
  using ScreenBase::ScreenBase;
};

}  // namespace vorn
