#pragma once
#include "screens/frame/button_animations.h"

namespace vorn {

// The phonics books. Book 1 carries a lock cover that the phonics course removes; the
// books enter one after another and a chosen book shakes before its units open.
class SelectPA : public AnimatedScreen {
 public:
  SelectPA(engine::Scene& scene, AppContext& ctx);
  void setup() override;
  void startSelectB(int selectbook);

  static constexpr int kBooks = 4;  // the books that have units and tracks

 protected:
  void openSelected(int selectbook) override;

 private:
  engine::Node& m_bookA;
};

}  // namespace vorn
