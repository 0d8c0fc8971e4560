/*
 * Plays the entrance of the song books, then stores a tapped number and starts the selection
 * routine.
 */
#include "screens/courses/SelectTSA.h"

namespace vorn {

SelectTSA::SelectTSA(engine::Scene& scene, AppContext& ctx) : AnimatedScreen(scene, ctx) {
  handler("startSelectB", &SelectTSA::startSelectB);
}

void SelectTSA::setup() {
  frameSetup();
  startEntrance();
}

void SelectTSA::startSelectB(int selectbook) {
  books.bookTSno = selectbook;
  startRoutine(WaitSecSelect(selectbook));
}

// The argument is ignored because SelectTSB reads books.bookTSno in fillList.
void SelectTSA::openSelected(int) { loadScene("SelectTSB"); }

}  // namespace vorn
