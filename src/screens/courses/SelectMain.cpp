#include "screens/courses/SelectMain.h"

namespace vorn {

SelectMain::SelectMain(engine::Scene& scene, AppContext& ctx)
    : AnimatedScreen(scene, ctx),
      m_scroll_view(need("m_scroll_view")),
      m_bookT(need("m_bookT")),
      m_bookP(need("m_bookP")),
      m_bookA(need("m_bookA")),
      m_bookTS(need("m_bookTS")),
      m_bookEFL(need("m_bookEFL")) {
  need("btnBookT");
  need("btnBookTS");
  handler("startSelectB", &SelectMain::startSelectB);
}

void SelectMain::setup() {
  // The Simplified edition has no menu of its own: the units page serves as its menu.
  if (app.language == "cn") loadScene("SelectA");
  else m_scroll_view.show();

  frameStart();
  frameTexts();
  calendars.clear();

  for (const std::string* flag : {&books.bookA, &books.bookB, &books.bookC, &books.bookD, &books.bookE, &books.bookF}) {
    if (*flag == "1") {
      m_bookT.hide();
      m_bookTS.hide();
      m_bookEFL.hide();
    }
  }
  if (books.bookPA == "1") {
    m_bookP.hide();
    m_bookEFL.hide();
  }
  if (books.bookAA == "1") {
    m_bookA.hide();
    m_bookEFL.hide();
  }
  frameTypeS();
  startEntrance();
}

void SelectMain::startSelectB(int selectbook) {
  books.bookselect = selectbook;
  startRoutine(WaitSecSelect(selectbook));
}

void SelectMain::openSelected(int selectbook) {
  static const char* const kScenes[] = {"", "SelectA", "SelectPA", "SelectAA", "SelectTSA", "SelectEFLA"};
  if (selectbook >= 1 && selectbook <= 5) loadScene(kScenes[selectbook]);
}

}  // namespace vorn
