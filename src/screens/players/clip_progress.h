#pragma once
// What a player or a page makes of the viewing progress (core/watch_progress.h) of the
// signed-in account: ClipProgress reads the file once when its screen starts and writes it
// whenever something changes; ResumeNote is the short note on the picture of a clip picked
// up where it was left ("从 3:12 继续"), with the control that starts it from the beginning.
// What they show goes into the dump's progress record (ProgressData).

#include <cstdint>
#include <string>
#include <vector>

#include "core/state.h"
#include "core/texts.h"
#include "core/watch_progress.h"
#include "engine/node.h"
#include "platform/device.h"

namespace vorn {

class ClipProgress {
 public:
  ClipProgress(platform::FileStore& files, platform::Log& log, platform::Device& device, std::string account);

  // Where `clip` starts now (0: from the beginning).
  double ResumeAt(const std::string& clip) const;
  bool Watched(const std::string& clip) const;
  // The clip was left at `position` of `length` seconds; the file is written when that
  // changes anything.
  void Left(const std::string& clip, double position, double length);
  void Finished(const std::string& clip);
  // Of `clips`, those watched, in their order.
  std::vector<std::string> WatchedOf(const std::vector<std::string>& clips) const;

 private:
  std::int64_t now() const { return device_.utcMillis(); }
  WatchProgressStore store_;
  platform::Device& device_;
  std::string account_;
  WatchProgress progress_;
};

// The watched marks of a page or a player: each button's child "m_watched" shows when the
// clip or track of that button is watched (buttons without one are skipped). Returns the
// codes marked, in the buttons' order. A mark changes nothing a tap does.
struct MarkedButton {
  engine::Node* button;
  std::string clip;
};
std::vector<std::string> ShowWatchMarks(const ClipProgress& progress, const std::vector<MarkedButton>& buttons);

class ResumeNote {
 public:
  static constexpr double kShownFor = 6.0;  // seconds the note stays

  ResumeNote(engine::Node& note, engine::Node& text, engine::Node& startOver)
      : note_(note), text_(text), startOver_(startOver) {}
  // The note for a clip picked up at `position` seconds, in the edition's words.
  void Show(double position, const TextTable& texts);
  void Hide() { note_.hide(); }
  bool Shown() const { return note_.activeSelf(); }

  // "从 {time} 继续" with the m:ss time put in.
  static std::string Text(double position, const TextTable& texts);

 private:
  engine::Node& note_;
  engine::Node& text_;
  engine::Node& startOver_;
};

}  // namespace vorn
