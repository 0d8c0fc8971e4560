#include "screens/courses/SelectB.h"

#include "platform/device.h"
#include "screens/players/clip_progress.h"

namespace vorn {

SelectB::SelectB(engine::Scene& scene, AppContext& ctx) : CoursePage(scene, ctx) {
  for (int p = 1; p <= kPagesPerUnit; ++p) {
    buttons_[static_cast<size_t>(p)] = &need("ButtonP" + std::to_string(p));
    labels_[static_cast<size_t>(p)] = &need("TextP" + std::to_string(p));
  }
  for (size_t i = 0; i < images_.size(); ++i) images_[i] = needImage("img" + std::to_string(i + 1));
}

void SelectB::setup() {
  frameSetup();
  bookno = books.bookno;
  const std::string code = unitCode(bookno);
  // No unit (0) or a number no unit page hands over: back to the units. The switch
  // happens at the end of the frame.
  if (code.empty()) loadScene("SelectA");
  for (int p = 1; p <= kPagesPerUnit; ++p)
    labels_[static_cast<size_t>(p)]->setText(code.empty() ? "" : code + "-" + std::to_string(p));
  // One look for all the buttons of a visit, picked anew each time.
  const std::string& look = images_[static_cast<size_t>(device().randomInt(0, static_cast<int>(images_.size())))];
  for (int p = 1; p <= kPagesPerUnit; ++p) buttons_[static_cast<size_t>(p)]->setImage(look);

  const ClipProgress progress(files(), log(), device(), player.uid);
  std::vector<MarkedButton> marks;
  for (int p = 1; p <= kPagesPerUnit; ++p) marks.push_back({buttons_[static_cast<size_t>(p)], videoCode(bookno, p)});
  context().state.progress = ProgressData{};
  context().state.progress.watched = ShowWatchMarks(progress, marks);
}

void SelectB::onDisable() {
  CoursePage::onDisable();
  context().state.progress = ProgressData{};
}

}  // namespace vorn
