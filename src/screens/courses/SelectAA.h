#pragma once
#include "screens/courses/course_pages.h"

namespace vorn {

// The six advance books; a chosen book shakes and its units open 0.7 s later.
class SelectAA : public CoursePage {
 public:
  using CoursePage::CoursePage;
};

}  // namespace vorn
