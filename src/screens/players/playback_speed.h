#pragma once
// The players' speed control, one part that each of the four players owns: the button
// "m_speed" whose text "m_speedText" shows the speed ("1×", "0.75×", ...) and steps
// through the five speeds on a tap (from 1.5× back to 0.5×), the keys "[" (slower) and
// "]" (faster) and Backspace (1×), as mpv has them. The speed is the device's, stored in
// its own file (PlaybackSpeedStore) at every change and read when a player opens; the
// player hands it to its output, which keeps the pitch. A layout without the control
// still has the keys.
//
// The button's click is bound here, not in the layout, to the handler kHandler that the
// player registers: a layout binds only what every screen of its scene has, so a screen
// without this part (a stand-in of a test among them) loads the same layout.
//
// Threading: main thread. Lifetime: owned by the player's controller.

#include <functional>

#include "core/playback_speed.h"
#include "engine/node.h"
#include "platform/files.h"
#include "platform/input.h"
#include "platform/log.h"

namespace vorn {

class PlaybackSpeedControl {
 public:
  static constexpr const char* kHandler = "cycleSpeed";

  // `button`: the control, whose click it binds to kHandler; `label`: the text that shows
  // the speed. Either nullptr when the layout has none.
  PlaybackSpeedControl(platform::FileStore& files, platform::Log& log, engine::Node* button, engine::Node* label);

  // Reads the stored speed, shows it and hands it to `output`, which gets every change
  // from then on.
  void attach(std::function<void(double)> output);
  // The control's tap: the next speed, from the fastest back to the slowest.
  void cycle();
  // The speed keys of this frame; true when one of them was pressed.
  bool keys(const platform::Input& in);

  const PlaybackSpeed& speed() const { return speed_; }

 private:
  void changed();

  PlaybackSpeedStore store_;
  platform::Log& log_;
  engine::Node* label_;
  std::function<void(double)> output_;
  PlaybackSpeed speed_;
};

}  // namespace vorn
