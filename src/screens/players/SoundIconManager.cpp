/*
 * Picks an icon by volume: loud from 0.6, medium from 0.3, low above 0, otherwise the mute icon.
 */
#include "screens/players/SoundIconManager.h"

#include "screens/players/VideoManager.h"

namespace vorn {

int SoundIconManager::IconFor(float v) {
  if (v >= 0.6f) return 0;
  if (v >= 0.3f) return 1;
  if (v > 0) return 2;
  return 3;
}

void SoundIconManager::Update() {
  if (owner_.Muted()) return;
  soundButtonImage.setImage(owner_.soundVolumeIcons[IconFor(soundLevelSlider.value())]);
}

}  // namespace vorn
