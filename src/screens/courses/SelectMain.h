#pragma once
#include "screens/frame/button_animations.h"

namespace vorn {

// The course menu: the five course families, covered unless the account holds them.
class SelectMain : public AnimatedScreen {
 public:
  SelectMain(engine::Scene& scene, AppContext& ctx);
  void setup() override;
  void startSelectB(int selectbook);

 protected:
  void openSelected(int selectbook) override;

 private:
  engine::Node& m_scroll_view;
  engine::Node& m_bookT;
  engine::Node& m_bookP;
  engine::Node& m_bookA;
  engine::Node& m_bookTS;
  engine::Node& m_bookEFL;
};

}  // namespace vorn
