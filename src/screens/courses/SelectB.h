#pragma once
#include <array>
#include <string>

#include "core/course_codes.h"
#include "screens/courses/course_pages.h"

namespace vorn {

// The 20 pages (lesson videos) of the chosen unit, labelled "A1-1" ... "A1-20"; a page
// opens the book video player. A page whose clip this account played to its end on this
// device carries the watched mark.
class SelectB : public CoursePage {
 public:
  SelectB(engine::Scene& scene, AppContext& ctx);
  void setup() override;
  void onDisable() override;

 private:
  int bookno = 0;
  std::array<engine::Node*, kPagesPerUnit + 1> buttons_{};  // ButtonP1 .. ButtonP20
  std::array<engine::Node*, kPagesPerUnit + 1> labels_{};   // TextP1 .. TextP20
  std::array<std::string, 5> images_;                       // img1 .. img5
};

}  // namespace vorn
