/*
 * Ties the stored speed to a label, a button and the player's output. A tap or a key alters speed_
 * first, and changed() then brings the label, the output, the file and the log into line with it.
 * A player calls attach() before either, because it replaces speed_ with the stored value and sets
 * the output.
 */
#include "screens/players/playback_speed.h"

#include <utility>

namespace vorn {

PlaybackSpeedControl::PlaybackSpeedControl(platform::FileStore& files, platform::Log& log, engine::Node* button,
                                           engine::Node* label)
    : store_(files, log), log_(log), label_(label) {
  if (button) button->onClick = engine::HandlerRef{kHandler, {}};
}

void PlaybackSpeedControl::attach(std::function<void(double)> output) {
  output_ = std::move(output);
  speed_ = store_.load();
  if (label_) label_->setText(speed_.label());
  if (output_) output_(speed_.value());
  if (!speed_.isNormal()) log_.info("playback speed: " + speed_.text());
}

void PlaybackSpeedControl::cycle() {
  speed_.cycle();
  changed();
}

bool PlaybackSpeedControl::keys(const platform::Input& in) {
  bool pressed = false;
  if (in.keyDown(platform::Key::LeftBracket)) {
    pressed = true;
    // At a press that alters nothing, the output and the file are left alone, yet the key still
    // counts as pressed.
    if (speed_.slower()) changed();
  }
  if (in.keyDown(platform::Key::RightBracket)) {
    pressed = true;
    if (speed_.faster()) changed();
  }
  if (in.keyDown(platform::Key::Backspace)) {
    pressed = true;
    if (speed_.reset()) changed();
  }
  return pressed;
}

void PlaybackSpeedControl::changed() {
  if (label_) label_->setText(speed_.label());
  if (output_) output_(speed_.value());
  store_.save(speed_);
  log_.info("playback speed: " + speed_.text());
}

}  // namespace vorn
