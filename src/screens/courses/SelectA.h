#pragma once
#include "screens/courses/course_pages.h"

namespace vorn {

// The units of the six picture books, five per book; a book the account does not hold
// stays under its lock cover. In the Simplified edition this page is the course menu.
class SelectA : public CoursePage {
 public:
  using CoursePage::CoursePage;
};

}  // namespace vorn
