#include "screens/courses/SelectEFLA.h"

#include "platform/log.h"
#include "screens/courses/video_list.h"

namespace vorn {

SelectEFLA::SelectEFLA(engine::Scene& scene, AppContext& ctx) : CoursePage(scene, ctx) {
  for (size_t i = 0; i < names_.size(); ++i) names_[i] = &need("typeName" + std::to_string(i + 1));
}

void SelectEFLA::setup() {
  frameSetup();
  liftCovers();
  log().info("books.eflTypeName:" + books.eflTypeName);
  const auto pieces = splitAmp(books.eflTypeName);
  // A reply with fewer names leaves the other buttons without one.
  for (size_t i = 0; i < names_.size(); ++i) names_[i]->setText(i < pieces.size() ? pieces[i] : "");
  startEntrance();
}

}  // namespace vorn
