#pragma once
// The handlers of the player's buttons and sliders. Each acts on the screen's player,
// VideoManager::instance; only Quit leaves the screen.
#include <string>

namespace vorn {

class UIEvents {
 public:
  void PlayButtonEvent();
  void StopButtonEvent();
  void NextVideoButtonEvent();
  void PreviousVideoButtonEvent();
  void LoopButtonEvent();
  void ShuffleButtonEvent();
  void SoundButtonEvent();
  void FullScreenButtonEvent();
  void QuitButtonEvent();
  void SoundLevelSliderPotentialDrag();
  void VideoSliderPotentialDrag();
  void VideoSliderEndDrag();
  void VideoSliderClick();

  // Where Quit goes for the screen that opened the player.
  static std::string QuitTarget(const std::string& playPage);
};

}  // namespace vorn
