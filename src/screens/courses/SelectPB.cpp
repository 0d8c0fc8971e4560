#include "screens/courses/SelectPB.h"

#include "screens/courses/SelectPA.h"

namespace vorn {

SelectPB::SelectPB(engine::Scene& scene, AppContext& ctx) : FramedScreen(scene, ctx) {
  handler("startVideo", &SelectPB::startVideo);
}

void SelectPB::setup() {
  frameSetup();
  bookno = books.bookPno;
}

void SelectPB::startVideo(int bookpage) {
  books.bookpage = bookpage;
  // The player fetches the tracks of books 1 to 4 only.
  if (bookno >= 1 && bookno <= SelectPA::kBooks) loadScene("PlayPAudio");
}

}  // namespace vorn
