/*
 * Turns button and slider events into calls on the player and keeps no state of its own. A drag on
 * the time slider is bracketed by clickBeganOnVideoSlider: while it is set, the player leaves the
 * slider to the finger, and the seek is made when the drag ends.
 */
#include "screens/players/UIEvents.h"

#include "screens/players/VideoManager.h"

namespace vorn {

long UIEvents::sliderSeconds() const { return static_cast<long>(vm_.videoSlider->value()); }

void UIEvents::PlayButtonEvent() {
  if (vm_.ShowingError()) vm_.RetryVideoClip();  // nothing to pause or resume: open it again
  else if (vm_.IsPlaying() && !vm_.Interrupted()) vm_.PauseVideoClip();
  else if (!vm_.IsPlaying() && vm_.Interrupted()) vm_.PlayVideoClip();
}

void UIEvents::StopButtonEvent() { vm_.StopVideoClip(); }
void UIEvents::NextVideoButtonEvent() { vm_.NextVideoClip(); }
void UIEvents::PreviousVideoButtonEvent() { vm_.PreviousVideoClip(); }
void UIEvents::LoopButtonEvent() { vm_.ToggleLoop(); }
void UIEvents::ShuffleButtonEvent() { vm_.ToggleShuffle(); }

void UIEvents::SoundButtonEvent() {
  if (vm_.Muted()) vm_.UnMuteVideoClip();
  else vm_.MuteVideoClip();
}

void UIEvents::FullScreenButtonEvent() { vm_.ToggleFullScreen(); }

std::string UIEvents::QuitTarget(const std::string& playPage) {
  if (playPage == "Calendar") return "Calendar";
  if (playPage == "SelectB") return "SelectB";
  return "SelectMain";
}

void UIEvents::QuitButtonEvent() { vm_.Leave(QuitTarget(vm_.PlayPage())); }
void UIEvents::SoundLevelSliderPotentialDrag() { vm_.UnMuteVideoClip(); }
void UIEvents::VideoSliderPotentialDrag() { vm_.clickBeganOnVideoSlider = true; }

void UIEvents::VideoSliderEndDrag() {
  // A click that came first has cleared the flag and made the seek, so it is not made twice.
  if (!vm_.clickBeganOnVideoSlider) return;
  vm_.clickBeganOnVideoSlider = false;
  if (vm_.IsPlaying()) vm_.PlayVideoClipAtTime(sliderSeconds());
}

void UIEvents::VideoSliderClick() {
  if (!vm_.IsPlaying()) return;
  vm_.clickBeganOnVideoSlider = false;
  vm_.PlayVideoClipAtTime(sliderSeconds());
}

}  // namespace vorn
