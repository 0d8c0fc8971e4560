#pragma once
// A player screen's session with the desktop's media controls (platform::MediaControls):
// open while the screen lives, closed when it ends. Each frame the screen takes its
// actions (the media keys pressed in the window, then what the desktop asked for) and
// publishes what it shows.
//
// The media keys act as the screen's own buttons would. An action the desktop asks for
// is passed on only when the state last published offers it (CanPlay, CanPause,
// CanGoNext, CanGoPrevious, CanSeek): a desktop cannot make a screen do what its
// buttons would not.

#include <vector>

#include "platform/input.h"
#include "platform/media_controls.h"

namespace vorn {

class MediaSession {
 public:
  explicit MediaSession(platform::MediaControls& controls) : controls_(controls) { controls_.open(); }
  ~MediaSession() { controls_.close(); }
  MediaSession(const MediaSession&) = delete;
  MediaSession& operator=(const MediaSession&) = delete;

  // The actions of this frame, media keys first.
  std::vector<platform::MediaAction> actions(const platform::Input& input);
  void publish(const platform::MediaState& state);

  // The media keys' actions: play/pause, next, previous, stop.
  static std::vector<platform::MediaAction> keyActions(const platform::Input& input);
  // Whether `state` offers `action` to the desktop.
  static bool offers(const platform::MediaState& state, const platform::MediaAction& action);

 private:
  platform::MediaControls& controls_;
  platform::MediaState last_;
};

}  // namespace vorn
