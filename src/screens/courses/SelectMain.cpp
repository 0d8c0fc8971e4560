#include "screens/courses/SelectMain.h"

namespace vorn {

SelectMain::SelectMain(engine::Scene& scene, AppContext& ctx) : CoursePage(scene, ctx), m_scroll_view(need("m_scroll_view")) {
  need("btnBookT");
  need("btnBookTS");
}

void SelectMain::setup() {
  // The Simplified edition has no menu of its own: the units page serves as its menu.
  if (app.language == "cn") loadScene("SelectA");
  else m_scroll_view.show();

  frameStart();
  frameTexts();
  calendars.clear();
  liftCovers();
  frameTypeS();
  startEntrance();
}

}  // namespace vorn
