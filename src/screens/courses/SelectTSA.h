#pragma once
#include "screens/frame/button_animations.h"

namespace vorn {

// The six song books; a chosen book shakes and its songs open 0.7 s later.
class SelectTSA : public AnimatedScreen {
 public:
  SelectTSA(engine::Scene& scene, AppContext& ctx);
  void setup() override;
  void startSelectB(int selectbook);

 protected:
  void openSelected(int selectbook) override;
};

}  // namespace vorn
