/*
 * Repeats the sign-in check while a player runs and handles the replies. checkLogin works as a
 * latch: frameStep() clears it when it schedules a check, and CheckIsLogin() sets it again after
 * sending, so a later frame can schedule the next. Checks and records share WaitForRequest(),
 * which passes a failure to "Login" through app.isError and app.isErrorMsg.
 */
#include "screens/frame/login_check.h"

#include "core/request_frame.h"
#include "core/transport_texts.h"
#include "platform/log.h"

namespace vorn {

void LoginCheck::frameStep(bool conditionHolds) {
  if (!checkLogin || !conditionHolds) return;
  // Without this, each frame until the delayed call runs would schedule another check.
  checkLogin = false;
  owner_.log().info("checkIsLogin");
  owner_.invoke("CheckIsLogin", intervalOf(owner_.app.checkTime));
}

void LoginCheck::CheckIsLogin() {
  send(owner_.endpoint() + protocol::isLoginQuery(owner_.settings.sharedKey, owner_.app.deviceOs, owner_.player.uid,
                                                  owner_.app.deviceId));
  checkLogin = true;
}

void LoginCheck::send(const std::string& url) { owner_.startRoutine(WaitForRequest(url)); }

bool LoginCheck::isTransient(const engine::HttpRequest& www) {
  switch (www.failure()) {
    case platform::HttpFailure::CannotConnect:
    case platform::HttpFailure::TimedOut:
    case platform::HttpFailure::ConnectionLost:
      return true;
    case platform::HttpFailure::HttpStatus:
      // A 503 is sent again; a 404 is not.
      return www.status() >= 500;
    default:
      return false;
  }
}

// The address is taken by value because the routine outlives its caller and needs it again for the
// repeats.
engine::Routine LoginCheck::WaitForRequest(std::string url) {
  auto& app = owner_.app;
  std::shared_ptr<engine::HttpRequest> www = owner_.http().get(url);
  co_await *www;
  for (const double delay : kRetryDelays) {
    if (www->error().empty() || !isTransient(*www)) break;
    // The query carries the safekey: the log names the failure, never the address.
    owner_.log().info("WWW Error: " + www->error() + " (sent again in " + std::to_string(static_cast<int>(delay)) +
                      " s)");
    // The failed request is released before the wait, not held through it.
    www.reset();
    co_await engine::realSeconds(delay);
    www = owner_.http().get(url);
    co_await *www;
  }
  if (!www->error().empty()) {
    owner_.log().info("WWW Error: " + www->error());
    app.isError = 1;
    app.isErrorMsg = transportErrorText(www->failure(), www->status(), app.language);
    owner_.loadScene("Login");
    co_return;
  }
  owner_.log().info("WWW Ok!: " + www->text());
  const auto f = protocol::splitReply(www->text());
  // The size test comes first because f[0] and f[1] are read only when both exist.
  if (f.size() < 2 || f[0] == "1") co_return;
  app.isErrorMsg = f[1];
  app.isError = 1;
  owner_.loadScene("Login");
}

}  // namespace vorn
