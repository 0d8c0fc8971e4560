/*
 * Keeps the progress of one account in memory and adds that account, and the device's clock time
 * where it is needed, to every question and change put to the core. The constructor reads the
 * store, later questions are answered from memory, and a change is written out only when the core
 * reports that it altered something. ShowWatchMarks and ResumeNote turn such answers into node
 * states and texts.
 */
#include "screens/players/clip_progress.h"

#include <algorithm>

#include "screens/players/time_text.h"

namespace vorn {

ClipProgress::ClipProgress(platform::FileStore& files, platform::Log& log, platform::Device& device, std::string account)
    : store_(files, log), device_(device), account_(std::move(account)) {
  // Without an account (no sign-in) there is nothing to remember, nor to read.
  if (!account_.empty()) progress_ = store_.read();
}

double ClipProgress::ResumeAt(const std::string& clip) const { return progress_.resumeAt(account_, clip, now()); }

bool ClipProgress::Watched(const std::string& clip) const { return progress_.watched(account_, clip); }

void ClipProgress::Left(const std::string& clip, double position, double length) {
  if (progress_.left(account_, clip, position, length, now())) store_.write(progress_);
}

void ClipProgress::Finished(const std::string& clip) {
  if (progress_.finished(account_, clip, now())) store_.write(progress_);
}

std::vector<std::string> ClipProgress::WatchedOf(const std::vector<std::string>& clips) const {
  std::vector<std::string> out;
  // Order and repeats are kept: a watched clip listed twice comes out twice.
  std::copy_if(clips.begin(), clips.end(), std::back_inserter(out), [this](const std::string& c) { return Watched(c); });
  return out;
}

std::vector<std::string> ShowWatchMarks(const ClipProgress& progress, const std::vector<MarkedButton>& buttons) {
  std::vector<std::string> marked;
  for (const auto& [button, clip] : buttons) {
    engine::Node* mark = button ? button->child("m_watched") : nullptr;
    // Such an entry is also missing from the returned list, even if its clip is watched.
    if (!mark) continue;
    const bool watched = !clip.empty() && progress.Watched(clip);
    // Set in both cases, so that a mark shown earlier goes off again.
    mark->setActive(watched);
    if (watched) marked.push_back(clip);
  }
  return marked;
}

std::string ResumeNote::Text(double position, const TextTable& texts) {
  std::string t = texts.resumeNote;
  const std::string mark = "{time}";
  // Only the first "{time}" is replaced, and a text without one is returned as it is. A position
  // of 192 seconds puts in "3:12".
  if (const auto at = t.find(mark); at != std::string::npos) t.replace(at, mark.size(), shortTimeText(position));
  return t;
}

void ResumeNote::Show(double position, const TextTable& texts) {
  text_.setText(Text(position, texts));
  if (engine::Node* label = startOver_.child("m_startOverText")) label->setText(texts.startOver);
  note_.show();
}

}  // namespace vorn
