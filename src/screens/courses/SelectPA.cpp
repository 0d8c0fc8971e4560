#include "screens/courses/SelectPA.h"

namespace vorn {

SelectPA::SelectPA(engine::Scene& scene, AppContext& ctx) : AnimatedScreen(scene, ctx), m_bookA(need("m_bookA")) {
  for (int n = 1; n <= 6; ++n) need("btnBook" + std::to_string(n));
  for (const char* cover : {"m_bookB", "m_bookC", "m_bookD", "m_bookE", "m_bookF"}) need(cover);
  handler("startSelectB", &SelectPA::startSelectB);
}

void SelectPA::setup() {
  frameSetup();
  if (books.bookPA == "1") m_bookA.hide();
  startEntrance();
}

void SelectPA::startSelectB(int selectbook) {
  books.bookPno = selectbook;
  startRoutine(WaitSecSelect(selectbook));
}

void SelectPA::openSelected(int) {
  // The units page reads the stored number (a later tap may have replaced it); a book
  // without tracks opens nothing.
  if (books.bookPno >= 1 && books.bookPno <= kBooks) loadScene("SelectPB");
}

}  // namespace vorn
