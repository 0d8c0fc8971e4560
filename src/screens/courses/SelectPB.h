#pragma once
#include "screens/courses/course_pages.h"

namespace vorn {

// The 20 units of the chosen phonics book (19 and 20 are the two reviews); a unit opens
// the phonics audio player.
class SelectPB : public CoursePage {
 public:
  SelectPB(engine::Scene& scene, AppContext& ctx);
  void setup() override;

  static constexpr int kUnits = 20;

 private:
  int bookno = 0;
};

}  // namespace vorn
