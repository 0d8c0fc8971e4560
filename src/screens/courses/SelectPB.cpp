#include "screens/courses/SelectPB.h"

namespace vorn {

SelectPB::SelectPB(engine::Scene& scene, AppContext& ctx) : CoursePage(scene, ctx) {
  for (int n = 1; n <= kPhonicsBooks; ++n) need("Header" + std::to_string(n));
}

void SelectPB::setup() {
  CoursePage::setup();
  bookno = books.bookPno;
  // The book whose units these are.
  if (bookno >= 1 && bookno <= kPhonicsBooks) need("Header" + std::to_string(bookno)).show();
}

}  // namespace vorn
