#pragma once
#include <array>

#include "screens/courses/course_pages.h"

namespace vorn {

// The six everyday-English categories, named by the login reply; a chosen category shakes
// and its videos open 0.7 s later. Leaving the screen stops every tween.
class SelectEFLA : public CoursePage {
 public:
  SelectEFLA(engine::Scene& scene, AppContext& ctx);
  void setup() override;

 private:
  std::array<engine::Node*, 6> names_{};  // typeName1 .. typeName6
};

}  // namespace vorn
