#pragma once
// The handlers of the player's buttons and sliders. Each acts on the player that owns
// them; only Quit leaves the screen.
#include <string>

namespace vorn {

class VideoManager;

class UIEvents {
 public:
  explicit UIEvents(VideoManager& owner) : vm_(owner) {}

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

 private:
  // The time slider's value in whole seconds, truncated toward zero.
  long sliderSeconds() const;

  VideoManager& vm_;
};

}  // namespace vorn
