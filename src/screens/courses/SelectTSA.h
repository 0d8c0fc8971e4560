#pragma once
#include "screens/courses/course_pages.h"

namespace vorn {

// The six song books; a chosen book shakes and its songs open 0.7 s later.
class SelectTSA : public CoursePage {
 public:
  using CoursePage::CoursePage;
};

}  // namespace vorn
