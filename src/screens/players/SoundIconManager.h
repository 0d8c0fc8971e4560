#pragma once
// The face of the player's sound button follows the volume slider while not muted.
#include <array>
#include <string>

#include "engine/node.h"

namespace vorn {

class VideoManager;

class SoundIconManager {
 public:
  // `owner` is the player whose mute flag and volume icons the face follows.
  SoundIconManager(VideoManager& owner, engine::Node& soundLevelSlider, engine::Node& soundButtonImage)
      : soundLevelSlider(soundLevelSlider), soundButtonImage(soundButtonImage), owner_(owner) {}
  // Each frame.
  void Update();
  // The index into the player's soundVolumeIcons for volume `v`.
  static int IconFor(float v);

  engine::Node& soundLevelSlider;
  engine::Node& soundButtonImage;

 private:
  VideoManager& owner_;
};

}  // namespace vorn
