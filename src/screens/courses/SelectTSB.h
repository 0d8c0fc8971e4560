#pragma once
#include "screens/courses/video_list.h"

namespace vorn {

// The songs of the chosen song book (A to F), each played in the single-video player.
class SelectTSB : public VideoListScreen {
 public:
  SelectTSB(engine::Scene& scene, AppContext& ctx);

 protected:
  void fillList() override;
};

}  // namespace vorn
