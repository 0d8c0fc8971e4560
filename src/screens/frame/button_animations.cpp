/*
 * Plays the entrance and selection animations of the menu screens from rows of data.
 * startEntrance() runs step 1 at once, and WaitSec() then starts itself again for each later step.
 * WaitSecSelect() shakes the chosen part, waits and calls the subclass's openSelected(). Both
 * routines read row_ unchecked, so a screen built with a null row may call startEntrance() but
 * must not start them.
 */
#include "screens/frame/button_animations.h"

#include <cstdio>
#include <stdexcept>

#include "engine/tweens.h"
#include "platform/log.h"

namespace vorn {

namespace {

const std::vector<std::pair<std::string, AnimationRow>>& rows() {
  // The table is a local static that lives until the program exits, so the row pointers kept by
  // screens stay valid.
  static const std::vector<std::pair<std::string, AnimationRow>> table = {
      {"SelectMain", {6, {{1, 4}, {2, 5}, {3}}, {{}, {"btnBookP", "btnBookEFL"}, {"btnBookA"}}, 1, 5, true}},
      {"SelectPA", {6, {{1}, {2}, {3}, {4}}, {{}, {"btnBook2"}, {"btnBook3"}, {"btnBook4"}}, 1, 4, false}},
      {"SelectAA", {6, {{1, 5}, {2, 6}, {3}, {4}}, {}, 1, 6, false}},
      {"SelectAB", {10, {{1, 4, 7}, {2, 5, 8}, {3, 6, 9}}, {}, 1, 10, false}},
      {"SelectTSA", {6, {{1, 5}, {2, 6}, {3}, {4}}, {}, 1, 6, false}},
      {"SelectEFLA", {6, {{1, 4}, {2, 5}, {3, 6}}, {}, 1, 6, false, true}},
  };
  return table;
}

std::string secondsText(double s) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", s);
  return buf;
}

}  // namespace

const AnimationRow& animationRowOf(const std::string& scene) {
  for (auto& [name, row] : rows())
    if (name == scene) return row;
  throw std::logic_error("scene " + scene + " has no button animations");
}

AnimatedScreen::AnimatedScreen(engine::Scene& scene, AppContext& ctx)
    : AnimatedScreen(scene, ctx, &animationRowOf(scene.name())) {}

AnimatedScreen::AnimatedScreen(engine::Scene& scene, AppContext& ctx, const AnimationRow* row)
    : FramedScreen(scene, ctx), row_(row) {
  if (!row_) return;
  // One extra slot lets part n sit at index n; index 0 stays null.
  btnTransform_.resize(static_cast<size_t>(row_->parts) + 1, nullptr);
  for (int n = 1; n <= row_->parts; ++n) btnTransform_[static_cast<size_t>(n)] = &need("btnTransform" + std::to_string(n));
  // The result is dropped: the lookup makes a missing object fail at construction instead of in
  // the middle of the entrance.
  for (auto& step : row_->shown)
    for (auto& name : step) need(name);
}

void AnimatedScreen::onDisable() {
  if (row_ && row_->stopTweensOnDisable) tweens().stopAll();
}

void AnimatedScreen::runStep(int step) {
  const size_t i = static_cast<size_t>(step - 1);
  // Rows may leave `shown` shorter than `punched` or empty, as "SelectAA" does. `punched` is
  // indexed unchecked, so step must lie between 1 and its size.
  if (i < row_->shown.size())
    for (auto& name : row_->shown[i]) need(name).show();
  for (int n : row_->punched[i]) tweens().punchScale(transform(n), {kPunch, kPunch, 0}, kDuration, 5, 0.1f);
}

void AnimatedScreen::startEntrance() {
  if (!row_) return;
  runStep(1);
  if (row_->punched.size() > 1) startRoutine(WaitSec(2));
}

engine::Routine AnimatedScreen::WaitSec(int ss) {
  log().info("WaitSec " + std::to_string(ss) + " start " + secondsText(realTime()));
  if (ss >= 2 && ss <= static_cast<int>(row_->punched.size())) {
    co_await engine::realSeconds(kStep);
    runStep(ss);
    // With the three groups of "SelectMain", step 1 runs at once, step 2 after 0.1 s and step 3
    // about 0.1 s after that.
    if (ss < static_cast<int>(row_->punched.size())) startRoutine(WaitSec(ss + 1));
  }
  log().info("WaitSec " + std::to_string(ss) + " end " + secondsText(realTime()));
}

engine::Routine AnimatedScreen::WaitSecSelect(int selectbook) {
  const bool inRange = selectbook >= row_->shakeMin && selectbook <= row_->shakeMax;
  // On "SelectMain" number 6 ends here and opens nothing; on "SelectPA" number 5 skips the shake
  // but still waits and opens.
  if (!inRange && row_->endOutsideRange) co_return;
  if (inRange) tweens().shakeScale(transform(selectbook), {0.1f, 0.1f, 0}, kDuration, 5, 45, true);
  co_await engine::realSeconds(kDuration);
  openSelected(selectbook);
}

}  // namespace vorn
