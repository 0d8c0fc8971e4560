#pragma once
// The face of the player's sound button follows the volume slider while not muted.
#include <array>
#include <string>

#include "engine/node.h"

namespace vorn {

class VideoManager;

class SoundIconManager {
 public:
  SoundIconManager(engine::Node& soundLevelSlider, engine::Node& soundButtonImage)
      : soundLevelSlider(soundLevelSlider), soundButtonImage(soundButtonImage) {}
  // Each frame.
  void Update();
  // The index into the player's soundVolumeIcons for volume `v`.
  static int IconFor(float v);

  engine::Node& soundLevelSlider;
  engine::Node& soundButtonImage;
};

}  // namespace vorn
