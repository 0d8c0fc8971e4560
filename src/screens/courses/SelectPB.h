#pragma once
#include "screens/frame/frame.h"

namespace vorn {

// The 20 units of the chosen phonics book (19 and 20 are the two reviews); a unit opens
// the phonics audio player.
class SelectPB : public FramedScreen {
 public:
  SelectPB(engine::Scene& scene, AppContext& ctx);
  void setup() override;
  void startVideo(int bookpage);

  static constexpr int kUnits = 20;

 private:
  int bookno = 0;
};

}  // namespace vorn
