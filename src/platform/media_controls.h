#pragma once
// The desktop's media controls (on Linux: MPRIS on the session bus): what a player screen
// plays, for the desktop's panel and media keys, and the actions the desktop asks of it.
//
// A player screen opens a session when it starts and closes it when it ends; while it is
// open it publishes its state once a frame and takes the actions that arrived since.
// Nothing else of the app sees the desktop's controls.
//
// Threading: main thread only. A backend that listens elsewhere (a thread of its own)
// queues the actions and wakes the host's frame loop; takeActions() hands them over on
// the main thread. Lifetime: the host's; it outlives every screen.

#include <cstdint>
#include <string>
#include <vector>

namespace vorn::platform {

struct MediaAction {
  enum class Kind { Play, Pause, PlayPause, Stop, Next, Previous, Seek, SetPosition };
  Kind kind = Kind::PlayPause;
  // Seek: the offset; SetPosition: the position. Microseconds.
  std::int64_t micros = 0;
  // SetPosition: the track it was meant for (MediaState::trackKey); another one is ignored.
  std::string trackKey;
};

struct MediaState {
  enum class Status { Stopped, Paused, Playing };
  Status status = Status::Stopped;
  // Which track or clip is current, a short key of letters, digits and '_' ("C3P7",
  // "track_3"); empty: none.
  std::string trackKey;
  std::string title;  // as the screen shows it
  std::string album;  // the unit or list it belongs to; may be empty
  std::int64_t lengthMicros = 0;    // 0: not known
  std::int64_t positionMicros = 0;
  bool canPlay = false;
  bool canPause = false;
  bool canGoNext = false;
  bool canGoPrevious = false;
  bool canSeek = false;

  bool operator==(const MediaState&) const = default;
};

class MediaControls {
 public:
  virtual ~MediaControls() = default;
  // A player screen opened: the desktop may see it from now on. Never blocks.
  virtual void open() = 0;
  // The screen ended: the desktop no longer sees a player.
  virtual void close() = 0;
  // What the screen shows now; cheap when nothing changed.
  virtual void publish(const MediaState& state) = 0;
  // The actions asked for since the last call, oldest first.
  virtual std::vector<MediaAction> takeActions() = 0;
};

// Desktops without media controls: nothing is seen, nothing is asked.
class NoMediaControls : public MediaControls {
 public:
  void open() override {}
  void close() override {}
  void publish(const MediaState&) override {}
  std::vector<MediaAction> takeActions() override { return {}; }
};

}  // namespace vorn::platform
