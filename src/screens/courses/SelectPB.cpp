#include "screens/courses/SelectPB.h"

#include "screens/courses/SelectPA.h"

namespace vorn {

SelectPB::SelectPB(engine::Scene& scene, AppContext& ctx) : FramedScreen(scene, ctx) {
  for (int n = 1; n <= SelectPA::kBooks; ++n) need("Header" + std::to_string(n));
  handler("startVideo", &SelectPB::startVideo);
}

void SelectPB::setup() {
  frameSetup();
  bookno = books.bookPno;
  // The book whose units these are.
  if (bookno >= 1 && bookno <= SelectPA::kBooks) need("Header" + std::to_string(bookno)).show();
}

void SelectPB::startVideo(int bookpage) {
  books.bookpage = bookpage;
  // The player fetches the tracks of books 1 to 4 only.
  if (bookno >= 1 && bookno <= SelectPA::kBooks) loadScene("PlayPAudio");
}

}  // namespace vorn
