#include "screens/courses/SelectAB.h"

namespace vorn {

SelectAB::SelectAB(engine::Scene& scene, AppContext& ctx)
    : CoursePage(scene, ctx), m_btnBook(need("m_btnBook")), imageNum_(needChild(m_btnBook, "ImageNum")) {
  for (int n = 1; n <= kUnitButtons; ++n) m_btnUnit_[static_cast<size_t>(n)] = &need("m_btnUnit" + std::to_string(n));
}

void SelectAB::setup() {
  frameSetup();
  liftCovers();
  const int n = books.bookAno;
  // Only the six books have packaged covers; any other number keeps the layout's.
  if (n >= 1 && n <= 6) {
    m_btnBook.setImage("advance/B" + std::to_string(n) + "/cover.png");
    imageNum_.setImage("advance/img/" + std::to_string(n) + ".png");
  }
  // Books 1 and 2 have five units and a workbook, book 6 six units and a workbook; books
  // 3 to 5 (and higher numbers) keep the nine buttons of the layout, reviews included.
  int units = 0;
  if (n <= 2) units = 5;
  else if (n == 6) units = 6;
  if (units > 0) {
    for (int b = 1; b <= kUnitButtons; ++b) {
      engine::Node& button = *m_btnUnit_[static_cast<size_t>(b)];
      if (b <= units) button.setImage("advance/img/unit" + std::to_string(b) + ".png");
      else if (b == units + 1) button.setImage("advance/img/workbook.png");
      else button.hide();
    }
  }
  startEntrance();
}

}  // namespace vorn
