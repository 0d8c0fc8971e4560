#pragma once
#include "screens/frame/button_animations.h"

namespace vorn {

// The six advance books; a chosen book shakes and its units open 0.7 s later.
class SelectAA : public AnimatedScreen {
 public:
  SelectAA(engine::Scene& scene, AppContext& ctx);
  void setup() override;
  void startSelectB(int selectbook);

 protected:
  void openSelected(int selectbook) override;
};

}  // namespace vorn
