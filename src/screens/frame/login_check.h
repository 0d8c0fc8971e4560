#pragma once
// The periodic sign-in check of the player screens and the reply routine they share with
// their clip and unit records. Each player owns one LoginCheck, calls frameStep() from
// its per-frame step with its own condition and sends its records through send().
//
// A record or check that fails on the way (no connection, time-out, lost connection, a
// server status of 500 or more) is sent again, unchanged, 5 s and then 15 s later while
// the player goes on: one hiccup of the line or the server does not end a lesson. Only
// when the last attempt fails too does the player leave for "Login" with that failure's
// text. A reply that arrives and refuses (a status other than "1") leaves at once.

#include <memory>
#include <string>

#include "engine/http_request.h"
#include "screens/base/screen_base.h"

namespace vorn {

class LoginCheck {
 public:
  // Intervals below this many seconds are raised to it, so a server sending 0 or a
  // negative value cannot make the players ask frame after frame.
  static constexpr int kMinimumInterval = 10;
  // Real seconds before each repeat of a request that failed on the way; one repeat per
  // entry, so a request is sent at most three times.
  static constexpr double kRetryDelays[] = {5, 15};

  // `owner` must register "CheckIsLogin" (forwarding to CheckIsLogin()) for the delayed call.
  explicit LoginCheck(ScreenBase& owner) : owner_(owner) {}

  // Schedules the next check when `conditionHolds` (audio playing, or the video player's
  // component exists) and none is scheduled.
  void frameStep(bool conditionHolds);
  // Sends one isLogin request and re-arms the schedule at once.
  void CheckIsLogin();
  // Sends a GET of the player's (a saveRecord record) and handles its reply by the rules
  // of the check, repeats included. The routine belongs to the owner's scene.
  void send(const std::string& url);
  // Awaits the request for `url` (and its repeats) and handles the reply: a transport
  // error that outlasts the repeats, or a status other than "1", leaves for "Login" with
  // the text; a reply of fewer than two fields changes nothing.
  engine::Routine WaitForRequest(std::string url);

  // Whether a failed attempt is worth repeating: the line or the server had a hiccup.
  // A refusal by status below 500, a certificate or handshake fault or a malformed
  // request would fail the same way again.
  static bool isTransient(const engine::HttpRequest& www);

  bool checkLogin = true;
  static int intervalOf(int checkTime) { return checkTime < kMinimumInterval ? kMinimumInterval : checkTime; }

 private:
  ScreenBase& owner_;
};

}  // namespace vorn
