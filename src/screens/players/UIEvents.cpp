#include "screens/players/UIEvents.h"

#include "screens/players/VideoManager.h"

namespace vorn {

namespace {
// The time slider's value in whole seconds, truncated toward zero.
long sliderSeconds(const VideoManager& vm) { return static_cast<long>(vm.videoSlider->value()); }
}  // namespace

void UIEvents::PlayButtonEvent() {
  VideoManager* vm = VideoManager::instance;
  if (!vm) return;
  if (vm->ShowingError()) vm->RetryVideoClip();  // nothing to pause or resume: open it again
  else if (vm->IsPlaying() && !vm->Interrupted()) vm->PauseVideoClip();
  else if (!vm->IsPlaying() && vm->Interrupted()) vm->PlayVideoClip();
}

void UIEvents::StopButtonEvent() {
  if (VideoManager* vm = VideoManager::instance) vm->StopVideoClip();
}

void UIEvents::NextVideoButtonEvent() {
  if (VideoManager* vm = VideoManager::instance) vm->NextVideoClip();
}

void UIEvents::PreviousVideoButtonEvent() {
  if (VideoManager* vm = VideoManager::instance) vm->PreviousVideoClip();
}

void UIEvents::LoopButtonEvent() {
  if (VideoManager* vm = VideoManager::instance) vm->ToggleLoop();
}

void UIEvents::ShuffleButtonEvent() {
  if (VideoManager* vm = VideoManager::instance) vm->ToggleShuffle();
}

void UIEvents::SoundButtonEvent() {
  VideoManager* vm = VideoManager::instance;
  if (!vm) return;
  if (vm->Muted()) vm->UnMuteVideoClip();
  else vm->MuteVideoClip();
}

void UIEvents::FullScreenButtonEvent() {
  if (VideoManager* vm = VideoManager::instance) vm->ToggleFullScreen();
}

std::string UIEvents::QuitTarget(const std::string& playPage) {
  if (playPage == "Calendar") return "Calendar";
  if (playPage == "SelectB") return "SelectB";
  return "SelectMain";
}

void UIEvents::QuitButtonEvent() {
  if (VideoManager* vm = VideoManager::instance) vm->Leave(QuitTarget(vm->PlayPage()));
}

void UIEvents::SoundLevelSliderPotentialDrag() {
  if (VideoManager* vm = VideoManager::instance) vm->UnMuteVideoClip();
}

void UIEvents::VideoSliderPotentialDrag() {
  if (VideoManager* vm = VideoManager::instance) vm->clickBeganOnVideoSlider = true;
}

void UIEvents::VideoSliderEndDrag() {
  VideoManager* vm = VideoManager::instance;
  if (!vm || !vm->clickBeganOnVideoSlider) return;
  vm->clickBeganOnVideoSlider = false;
  if (vm->IsPlaying()) vm->PlayVideoClipAtTime(sliderSeconds(*vm));
}

void UIEvents::VideoSliderClick() {
  VideoManager* vm = VideoManager::instance;
  if (!vm || !vm->IsPlaying()) return;
  vm->clickBeganOnVideoSlider = false;
  vm->PlayVideoClipAtTime(sliderSeconds(*vm));
}

}  // namespace vorn
