#pragma once
#include "screens/courses/course_pages.h"

namespace vorn {

// The course menu: the five course families, covered unless the account holds them.
class SelectMain : public CoursePage {
 public:
  SelectMain(engine::Scene& scene, AppContext& ctx);
  void setup() override;
  void startSelectB(int selectbook) { choose(selectbook); }

 private:
  engine::Node& m_scroll_view;
};

}  // namespace vorn
