#pragma once
#include <array>

#include "screens/courses/course_pages.h"

namespace vorn {

// The units of the chosen advance book: its cover and number badge, and six, seven or
// nine unit buttons. A chosen unit shakes and the advance audio player opens 0.7 s later;
// the tenth animated button (the cover) shakes and opens nothing.
class SelectAB : public CoursePage {
 public:
  SelectAB(engine::Scene& scene, AppContext& ctx);
  void setup() override;

  static constexpr int kUnitButtons = kAdvanceUnitButtons;

 private:
  engine::Node& m_btnBook;
  engine::Node& imageNum_;
  std::array<engine::Node*, kUnitButtons + 1> m_btnUnit_{};  // m_btnUnit1 .. m_btnUnit9
};

}  // namespace vorn
