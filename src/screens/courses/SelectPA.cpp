#include "screens/courses/SelectPA.h"

namespace vorn {

SelectPA::SelectPA(engine::Scene& scene, AppContext& ctx) : CoursePage(scene, ctx) {
  // Books 5 and 6 are laid out but never enter.
  for (int n = 1; n <= 6; ++n) need("btnBook" + std::to_string(n));
}

}  // namespace vorn
