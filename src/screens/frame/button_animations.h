#pragma once
// The button animation family of the menu screens: an entrance that punches the buttons in,
// group after group 0.1 s apart, and a selection that shakes the chosen button and opens the
// next screen 0.7 s (real time) later. Each member screen is a row of data.

#include <string>
#include <vector>

#include "engine/http_request.h"
#include "screens/frame/frame.h"

namespace vorn {

struct AnimationRow {
  int parts;                                     // btnTransform1 .. btnTransform<parts>
  std::vector<std::vector<int>> punched;         // per step; step 1 runs at once
  std::vector<std::vector<std::string>> shown;   // objects shown per step (may be shorter)
  int shakeMin, shakeMax;                        // numbers whose part shakes
  bool endOutsideRange;                          // a number outside ends at once, without the wait
  bool stopTweensOnDisable = false;              // every tween stops when the screen goes away
};

// Rows of the family: "SelectMain", "SelectPA", "SelectAA", "SelectAB", "SelectTSA", "SelectEFLA".
const AnimationRow& animationRowOf(const std::string& scene);

class AnimatedScreen : public FramedScreen {
 public:
  // A member of the family: its row is the scene's (animationRowOf).
  AnimatedScreen(engine::Scene& scene, AppContext& ctx);
  void onDisable() override;

  static constexpr float kPunch = 0.2f;
  static constexpr double kDuration = 0.7;
  static constexpr double kStep = 0.1;

 protected:
  // With `row` null a screen outside the family: startEntrance() does nothing and nothing
  // may start WaitSecSelect (its selections open at once).
  AnimatedScreen(engine::Scene& scene, AppContext& ctx, const AnimationRow* row);
  bool animated() const { return row_ != nullptr; }

  // Step 1 of the entrance: punches the first group and starts WaitSec(2).
  void startEntrance();
  engine::Routine WaitSec(int ss);
  engine::Routine WaitSecSelect(int selectbook);
  // Opens the screen of a selection after the wait.
  virtual void openSelected(int selectbook) = 0;
  engine::Node& transform(int n) { return *btnTransform_.at(static_cast<size_t>(n)); }

 private:
  void runStep(int step);
  const AnimationRow* row_;
  std::vector<engine::Node*> btnTransform_;  // index 1..parts
};

}  // namespace vorn
