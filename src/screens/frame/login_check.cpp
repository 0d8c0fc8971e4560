#include "screens/frame/login_check.h"

#include "core/request_frame.h"
#include "core/transport_texts.h"
#include "platform/log.h"

namespace vorn {

void LoginCheck::frameStep(bool conditionHolds) {
  if (!checkLogin || !conditionHolds) return;
  checkLogin = false;
  owner_.log().info("checkIsLogin");
  owner_.invoke("CheckIsLogin", intervalOf(owner_.app.checkTime));
}

void LoginCheck::CheckIsLogin() {
  const std::string url = owner_.endpoint() + protocol::isLoginQuery(owner_.settings.sharedKey, owner_.app.deviceOs,
                                                                     owner_.player.uid, owner_.app.deviceId);
  owner_.startRoutine(WaitForRequest(owner_.http().get(url)));
  checkLogin = true;
}

engine::Routine LoginCheck::WaitForRequest(std::shared_ptr<engine::HttpRequest> www) {
  co_await *www;
  auto& app = owner_.app;
  if (!www->error().empty()) {
    owner_.log().info("WWW Error: " + www->error());
    app.isError = 1;
    app.isErrorMsg = transportErrorText(www->failure(), www->status(), app.language);
    owner_.loadScene("Login");
    co_return;
  }
  owner_.log().info("WWW Ok!: " + www->text());
  const auto f = protocol::splitReply(www->text());
  if (f.size() < 2 || f[0] == "1") co_return;
  app.isErrorMsg = f[1];
  app.isError = 1;
  owner_.loadScene("Login");
}

}  // namespace vorn
