/*
 * Moves a speed through a fixed list of steps and keeps it in a file as text. The object holds
 * only an index, which selects both the number and its text; the store parses that text on load
 * and falls back to normal speed when it cannot.
 */
#include "core/playback_speed.h"

namespace vorn {

namespace {

// Must match kSteps position by position, since one index serves both.
constexpr std::array<const char*, 5> kTexts{"0.5", "0.75", "1", "1.25", "1.5"};

std::string_view trimmed(std::string_view s) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

std::optional<PlaybackSpeed> PlaybackSpeed::of(double value) {
  for (size_t i = 0; i < kSteps.size(); ++i)
    if (kSteps[i] == value) return PlaybackSpeed(static_cast<int>(i));
  return std::nullopt;
}

bool PlaybackSpeed::slower() {
  if (index_ == 0) return false;
  --index_;
  return true;
}

bool PlaybackSpeed::faster() {
  if (index_ + 1 >= static_cast<int>(kSteps.size())) return false;
  ++index_;
  return true;
}

bool PlaybackSpeed::reset() {
  if (index_ == kNormal) return false;
  index_ = kNormal;
  return true;
}

void PlaybackSpeed::cycle() {
  // faster refuses at index 4, and the index then wraps to 0.
  if (!faster()) index_ = 0;
}

std::string PlaybackSpeed::label() const { return std::string(kTexts[static_cast<size_t>(index_)]) + "×"; }

std::string PlaybackSpeed::text() const { return kTexts[static_cast<size_t>(index_)]; }

std::optional<PlaybackSpeed> PlaybackSpeed::parse(std::string_view text) {
  const std::string_view t = trimmed(text);
  // Only the exact spelling counts: "1.0" is refused although it equals a step.
  for (size_t i = 0; i < kTexts.size(); ++i)
    if (t == kTexts[i]) return PlaybackSpeed(static_cast<int>(i));
  return std::nullopt;
}

PlaybackSpeed PlaybackSpeedStore::load() const {
  std::string why;
  const auto text = files_.read(kFile, &why);
  if (!text) {
    // An empty reason is treated as no stored speed and passes without a warning.
    if (!why.empty()) log_.warn("playback speed ignored as damaged (" + why + "); playing at 1x");
    return {};
  }
  if (auto speed = PlaybackSpeed::parse(*text)) return *speed;
  log_.warn("playback speed ignored as damaged (not one of 0.5, 0.75, 1, 1.25, 1.5); playing at 1x");
  return {};
}

bool PlaybackSpeedStore::save(const PlaybackSpeed& speed) const {
  std::string why;
  if (files_.write(kFile, speed.text(), &why)) return true;
  log_.warn("playback speed not saved: " + why);
  return false;
}

}  // namespace vorn
