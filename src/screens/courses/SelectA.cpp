/*
 * Uncovers the picture books whose flag is "1" and, on a tap, stores the number in `books` before
 * loading SelectB, whose setup reads it.
 */
#include "screens/courses/SelectA.h"

namespace vorn {

SelectA::SelectA(engine::Scene& scene, AppContext& ctx) : FramedScreen(scene, ctx) {
  for (size_t i = 0; i < covers_.size(); ++i) covers_[i] = &need(std::string("m_book") + static_cast<char>('A' + i));
  handler("startSelectB", &SelectA::startSelectB);
}

void SelectA::setup() {
  frameSetup();
  // Same order as covers_: entry 0 goes with m_bookA, entry 5 with m_bookF.
  const std::string* flags[] = {&books.bookA, &books.bookB, &books.bookC, &books.bookD, &books.bookE, &books.bookF};
  for (size_t i = 0; i < covers_.size(); ++i)
    if (*flags[i] == "1") covers_[i]->hide();
}

void SelectA::startSelectB(int selectbook) {
  books.bookno = selectbook;
  loadScene("SelectB");
}

}  // namespace vorn
