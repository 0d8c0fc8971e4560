// The replies as the real screens take them, on the headless host: the sign-in reply on
// the login screen (and the course pages that then show what it brought), the calendar
// reply on the calendar and the password-change reply on the account screen. Any reply
// leaves the app on a screen, with no crash.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "headless/test_host.h"

using vorn::headless::TestHost;

namespace {

void prepare(TestHost& host, FuzzedDataProvider& in) {
  host.state.app.language = in.ConsumeBool() ? "tw" : "cn";
  host.state.app.deviceId = "0123456789abcdef0123456789abcdef";
  host.state.player.uid = "amy";
  host.state.player.name = "王小明";
  host.state.player.expiry = "2026-08-31";
  host.state.books.bookA = "1";
}

// A tap on what is hidden now is refused by the host; that is no fault.
void tapIfShown(TestHost& host, const std::string& name) {
  if (!host.node(name).activeInHierarchy()) return;
  host.tap(name);
  host.frame();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  TestHost host;
  prepare(host, in);
  const int which = in.ConsumeIntegralInRange(0, 2);
  const int efl = in.ConsumeIntegralInRange(1, 6);
  const std::string body = in.ConsumeRemainingBytesAsString();
  switch (which) {
    case 0: {
      host.files.files()["myLanguage"] = host.state.app.language;
      host.http.scriptBody("userLogin", body);
      host.start("Login");
      host.setText("inputUid", "amy");
      host.setText("inputPwd", "secret1");
      host.tap("m_submit");
      host.frames(3);
      if (host.sceneName() == "SelectMain") {
        // The everyday-English pages list what the reply brought.
        host.runtime().loadScene("SelectEFLA");
        host.frames(2);
        host.state.books.bookEFLno = efl;
        host.runtime().loadScene("SelectEFLB");
        host.frames(2);
      }
      break;
    }
    case 1:
      host.state.calendars.year = 2026;
      host.state.calendars.month = 1 + efl;
      host.state.calendars.day = 1;
      host.http.scriptBody("getCalendar", body);
      host.start("Calendar");
      host.frames(3);
      if (host.sceneName() == "Calendar") {
        for (int d = 0; d < 42; d += 7) {
          tapIfShown(host, "ButtonDay (" + std::to_string(d + efl) + ")");
        }
      }
      break;
    default:
      host.start("Setting");
      host.frame();
      // A forced change opens the panel by itself.
      if (!host.node("m_password").activeInHierarchy()) tapIfShown(host, "m_btn_pwd");
      host.http.scriptBody("updateUserPassword", body);
      host.setText("inputOldPW", "oldpass1");
      host.setText("inputPW", "newpass2");
      host.setText("inputPW1", "newpass2");
      host.tap("m_btn_submit");
      host.frames(3);
  }
  FUZZ_CHECK(!host.sceneName().empty());
  return 0;
}
