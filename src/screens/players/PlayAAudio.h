#pragma once
// "PlayAAudio": the audio tracks of one unit of an advance book, listed by title in a
// scrolling list of 19 track buttons.
#include <array>

#include "screens/players/audio_player.h"

namespace vorn {

class PlayAAudio : public AudioPlayerScreen {
 public:
  PlayAAudio(engine::Scene& scene, AppContext& ctx);
  void setup() override;

  static const AudioPlayerSpec kSpec;
  static constexpr int kTrackButtons = 19;

 protected:
  void layoutTracks(const std::vector<std::string>& tracks) override;
  void markTrack(int audiono) override;
  engine::Node* trackButton(int k) override;

 private:
  void fillUnitNames();
  engine::Node& m_scroll_view;
  std::string imgBgPlay1, imgBgPlay2;
  std::array<engine::Node*, kTrackButtons + 1> buttons_{};  // "ButtonA (k)", k = 1..19
  std::string bookUnitAudio;
  std::string bookUnitAudioUrl;
  std::array<std::string, 10> unitName;
};

}  // namespace vorn
