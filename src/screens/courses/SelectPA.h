#pragma once
#include "screens/courses/course_pages.h"

namespace vorn {

// The phonics books. Book 1 carries a lock cover that the phonics course removes; the
// books enter one after another and a chosen book shakes before its units open.
class SelectPA : public CoursePage {
 public:
  SelectPA(engine::Scene& scene, AppContext& ctx);
};

}  // namespace vorn
