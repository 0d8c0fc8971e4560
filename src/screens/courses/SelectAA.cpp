/*
 * Plays the entrance of the advance books, then stores a tapped number and starts the selection
 * routine.
 */
#include "screens/courses/SelectAA.h"

namespace vorn {

SelectAA::SelectAA(engine::Scene& scene, AppContext& ctx) : AnimatedScreen(scene, ctx) {
  handler("startSelectB", &SelectAA::startSelectB);
}

void SelectAA::setup() {
  frameSetup();
  startEntrance();
}

void SelectAA::startSelectB(int selectbook) {
  books.bookAno = selectbook;
  startRoutine(WaitSecSelect(selectbook));
}

// The argument is ignored because SelectAB reads books.bookAno.
void SelectAA::openSelected(int) { loadScene("SelectAB"); }

}  // namespace vorn
