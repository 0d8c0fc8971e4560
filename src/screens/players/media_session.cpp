/*
 * Merges two sources of player actions into one list a frame. Key actions pass unfiltered, while
 * the desktop's requests are tested against the state kept by the last publish. What a screen
 * publishes in one frame therefore decides what it accepts in the next, and before the first
 * publish the test uses a default-constructed state.
 */
#include "screens/players/media_session.h"

namespace vorn {

using Kind = platform::MediaAction::Kind;

std::vector<platform::MediaAction> MediaSession::keyActions(const platform::Input& input) {
  std::vector<platform::MediaAction> out;
  const std::pair<platform::Key, Kind> keys[] = {{platform::Key::MediaPlay, Kind::PlayPause},
                                                 {platform::Key::MediaNext, Kind::Next},
                                                 {platform::Key::MediaPrev, Kind::Previous},
                                                 {platform::Key::MediaStop, Kind::Stop}};
  // Keys pressed in the same frame come out in the table's order, not in the order of pressing.
  for (const auto& [key, kind] : keys)
    if (input.keyDown(key)) out.push_back({kind});
  return out;
}

bool MediaSession::offers(const platform::MediaState& s, const platform::MediaAction& a) {
  switch (a.kind) {
    case Kind::Play: return s.canPlay;
    case Kind::Pause: return s.canPause;
    case Kind::PlayPause: return s.canPlay || s.canPause;
    case Kind::Stop: return s.canPlay || s.canPause;
    case Kind::Next: return s.canGoNext;
    case Kind::Previous: return s.canGoPrevious;
    case Kind::Seek: return s.canSeek;
    // The keys must match, so a position meant for a track that has since been replaced is
    // dropped.
    case Kind::SetPosition: return s.canSeek && !s.trackKey.empty() && a.trackKey == s.trackKey;
  }
  // Reached only by a kind outside the cases above, which is refused.
  return false;
}

std::vector<platform::MediaAction> MediaSession::actions(const platform::Input& input) {
  std::vector<platform::MediaAction> out = keyActions(input);
  for (auto& a : controls_.takeActions())
    if (offers(last_, a)) out.push_back(std::move(a));
  return out;
}

void MediaSession::publish(const platform::MediaState& state) {
  last_ = state;
  controls_.publish(state);
}

}  // namespace vorn
