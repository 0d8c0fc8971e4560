/*
 * Compares pointer and keys from frame to frame and turns the result into "Show" and "Hide"
 * triggers. In a quiet spell Update asks the player for one delayed SetIdle; idleInvoked says that
 * request was made, idle that the controls were told to hide.
 */
#include "screens/players/IdleManager.h"

#include "screens/players/VideoManager.h"

namespace vorn {

IdleManager* IdleManager::instance = nullptr;

IdleManager::IdleManager(VideoManager& owner, engine::FadeAnimator& animator) : controlsAnimator(animator), owner_(owner) {
  // The first living instance keeps the slot, and only the holder clears it.
  if (!instance) instance = this;
}

IdleManager::~IdleManager() {
  if (instance == this) instance = nullptr;
}

void IdleManager::Start() {
  // The pointer is read with the first frame's input (set-up runs before any input).
  lastPositionKnown = false;
  idle = false;
}

void IdleManager::Update() {
  const platform::Point p = owner_.pointerPosition();
  if (!lastPositionKnown) {
    // Without this first reading, a default point would be compared and count as movement.
    lastPosition = p;
    lastPositionKnown = true;
  }
  if (!owner_.fullScreen || !owner_.allowControls) {
    lastPosition = p;
    return;
  }
  const bool moved = p.x != lastPosition.x || p.y != lastPosition.y;
  if (owner_.anyKeyDown() || owner_.pointerHeld() || moved) {
    if (idle) ShowControls();
    idle = false;
    idleInvoked = false;
    owner_.cancelIdle();
  } else if (!idle && !idleInvoked) {
    idleInvoked = true;
    owner_.scheduleIdle(setIdleAfter);
  }
  lastPosition = p;
}

void IdleManager::SetIdle() {
  idle = true;
  HideControls();
}

void IdleManager::ShowControls() { controlsAnimator.node().setTrigger("Show"); }
void IdleManager::HideControls() { controlsAnimator.node().setTrigger("Hide"); }

void IdleManager::CancelPending() {
  owner_.cancelIdle();
  idleInvoked = false;
}

}  // namespace vorn
