#pragma once
#include <array>

#include "screens/frame/frame.h"

namespace vorn {

// The units of the six picture books, five per book; a book the account does not hold
// stays under its lock cover. In the Simplified edition this page is the course menu.
class SelectA : public FramedScreen {
 public:
  SelectA(engine::Scene& scene, AppContext& ctx);
  void setup() override;
  void startSelectB(int selectbook);

 private:
  std::array<engine::Node*, 6> covers_;  // m_bookA .. m_bookF
};

}  // namespace vorn
