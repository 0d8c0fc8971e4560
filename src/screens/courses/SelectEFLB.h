#pragma once
#include "screens/courses/video_list.h"

namespace vorn {

// The videos of the chosen everyday-English category: names, counts and titles come from
// the login reply.
class SelectEFLB : public VideoListScreen {
 public:
  SelectEFLB(engine::Scene& scene, AppContext& ctx);

 protected:
  void fillList() override;

 private:
  engine::Node& bookName;
};

}  // namespace vorn
