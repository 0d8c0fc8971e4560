#pragma once
// Hides the player's controls after a few quiet seconds in full-screen mode and shows
// them again on any key, touch or pointer movement. "Show" and "Hide" go to the
// controls' animator, which fades them.
#include "engine/fade_animator.h"
#include "platform/input.h"

namespace vorn {

class VideoManager;

class IdleManager {
 public:
  // `owner` is the player whose full-screen mode the hider follows; it schedules the
  // delayed "SetIdle" and registers it as a method.
  IdleManager(VideoManager& owner, engine::FadeAnimator& controlsAnimator);
  ~IdleManager();
  static IdleManager* instance;

  void Start();
  void Update();
  void SetIdle();
  void ShowControls();
  void HideControls();
  // Cancels a scheduled SetIdle (the player leaves full-screen mode).
  void CancelPending();

  bool Idle() const { return idle; }
  bool IdleInvoked() const { return idleInvoked; }

  engine::FadeAnimator& controlsAnimator;
  float setIdleAfter = 3;

 private:
  VideoManager& owner_;
  bool idle = false;
  bool idleInvoked = false;
  platform::Point lastPosition;
  bool lastPositionKnown = false;
};

}  // namespace vorn
