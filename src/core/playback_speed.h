#pragma once
// The players' playback speed: five steps from half speed to one and a half, the pitch
// kept by the backends. One speed for the device, kept across sessions in a file of its
// own ("playbackSpeed"), beside and apart from the profile files. What the players report
// to the server and when they check the sign-in do not depend on it: positions and
// lengths stay in the clip's own time.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "platform/log.h"

namespace vorn {

class PlaybackSpeed {
 public:
  // Slowest first; index 2 is the clip's own speed.
  static constexpr std::array<double, 5> kSteps{0.5, 0.75, 1.0, 1.25, 1.5};
  static constexpr int kNormal = 2;

  PlaybackSpeed() = default;
  // The step of exactly this value, if it is one.
  static std::optional<PlaybackSpeed> of(double value);

  double value() const { return kSteps[static_cast<size_t>(index_)]; }
  int index() const { return index_; }
  bool isNormal() const { return index_ == kNormal; }

  // One step slower / faster, held at the ends; true when the speed changed.
  bool slower();
  bool faster();
  // Back to the clip's own speed; true when it changed.
  bool reset();
  // The control's tap: one step faster, from the fastest back to the slowest.
  void cycle();

  // What the control shows: "0.5×", "0.75×", "1×", "1.25×", "1.5×".
  std::string label() const;
  // The stored form: "0.5", "0.75", "1", "1.25", "1.5".
  std::string text() const;
  // The stored form back; surrounding white space is allowed, anything else is not a
  // speed (nullopt).
  static std::optional<PlaybackSpeed> parse(std::string_view text);

  friend bool operator==(const PlaybackSpeed&, const PlaybackSpeed&) = default;

 private:
  explicit PlaybackSpeed(int index) : index_(index) {}
  int index_ = kNormal;
};

// The stored speed of the device, through the FileStore (a whole-file atomic write).
class PlaybackSpeedStore {
 public:
  static constexpr const char* kFile = "playbackSpeed";

  PlaybackSpeedStore(platform::FileStore& files, platform::Log& log) : files_(files), log_(log) {}
  // The stored speed; 1x when there is none, and 1x with a warning when the file is
  // damaged or unreadable.
  PlaybackSpeed load() const;
  // Replaces the file; a failed write is a warning, the older file stays.
  bool save(const PlaybackSpeed& speed) const;

 private:
  platform::FileStore& files_;
  platform::Log& log_;
};

}  // namespace vorn
