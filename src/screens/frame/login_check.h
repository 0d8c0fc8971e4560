#pragma once
// The periodic sign-in check of the player screens and the reply routine they share with
// their clip and unit records. Each player owns one LoginCheck and calls frameStep() from
// its per-frame step with its own condition.

#include <memory>

#include "engine/http_request.h"
#include "screens/frame/screen_base.h"

namespace vorn {

class LoginCheck {
 public:
  // Intervals below this many seconds are raised to it, so a server sending 0 or a
  // negative value cannot make the players ask frame after frame.
  static constexpr int kMinimumInterval = 10;

  // `owner` must register "CheckIsLogin" (forwarding to CheckIsLogin()) for the delayed call.
  explicit LoginCheck(ScreenBase& owner) : owner_(owner) {}

  // Schedules the next check when `conditionHolds` (audio playing, or the video player's
  // component exists) and none is scheduled.
  void frameStep(bool conditionHolds);
  // Sends one isLogin request and re-arms the schedule at once.
  void CheckIsLogin();
  // Handles a reply of isLogin or saveRecord: a transport error or a status other than "1"
  // leaves for "Login" with the text; a reply of fewer than two fields changes nothing.
  engine::Routine WaitForRequest(std::shared_ptr<engine::HttpRequest> www);

  bool checkLogin = true;
  static int intervalOf(int checkTime) { return checkTime < kMinimumInterval ? kMinimumInterval : checkTime; }

 private:
  ScreenBase& owner_;
};

}  // namespace vorn
