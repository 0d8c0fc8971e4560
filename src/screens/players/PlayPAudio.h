#pragma once
// "PlayPAudio": the audio tracks of one unit of a phonics book on five picture buttons
// (four for the two reviews), with a marker on the current track.
#include <array>

#include "screens/players/audio_player.h"

namespace vorn {

class PlayPAudio : public AudioPlayerScreen {
 public:
  PlayPAudio(engine::Scene& scene, AppContext& ctx);
  void setup() override;

  static const AudioPlayerSpec kSpec;

 protected:
  void layoutTracks(const std::vector<std::string>& images) override;
  void markTrack(int audiono) override;
  engine::Node* trackButton(int k) override;

 private:
  std::array<engine::Node*, 6> m_play{};      // m_playA .. m_playE as 1..5
  std::array<engine::Node*, 6> m_iconPlay{};  // m_iconPlayA .. m_iconPlayE as 1..5
};

}  // namespace vorn
