// The account screen end to end against the reference school server: the stored account,
// and a password change that the next sign-in (and a remembered password) must follow.
#include <gtest/gtest.h>

#include "core/profile.h"
#include "e2e/driver_harness.h"
#include "e2e/reference_server.h"
#include "tls_fixture.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace e2e;

// Runs the app through scripts of taps, typing, waits and dumps against a reference server, then
// checks the dumped account screen. The fixture's small builders return script text, which a test
// joins into one script and gives to `run`; the results come back as an exit code, JSON dumps and
// a log. Server state lasts for a whole test, so a password changed in one run is the one the
// following runs must use. App state lasts only where two runs name the same data folder, which
// the remembered-password check depends on.
constexpr const char* kNewPassword = "Neu-pass22";

class AccountEndToEnd : public ::testing::Test {
 protected:
  // A fatal failure here makes gtest skip the test body, so no driver is started against a server
  // that did not come up.
  void SetUp() override { ASSERT_TRUE(server.ok()) << server.log(); }
  // `data` names the app's data folder, so that a later run can start where one ended.
  DriverRun run(const std::string& script, const std::string& data) {
    // The log lies beside the data folder, not inside it: "first" gives the folder `first` and the
    // file `first.log`. Two runs with the same name share both.
    return runDriver({"--api-host", server.url(), "--shared-key", kSharedKey, "--extra-ca", (tmp / "ca.pem").string(),
                      "--data-dir", (tmp / data).string(), "--log", (tmp / (data + ".log")).string()},
                     script, tmp.path());
  }
  // The script ends at the tap on submit and does not wait for the outcome. The caller adds the
  // wait, because a refused sign-in and an accepted one end in different scenes. Any edition other
  // than "tw" selects CN.
  static std::string signIn(const std::string& edition, const std::string& account, const std::string& password,
                            bool remember = false) {
    return "tap m_btnLang\ntap m_select" + std::string(edition == "tw" ? "TW" : "CN") + "\ntap inputUid\ntype " + account +
           "\ntap inputPwd\ntype " + password + "\n" + (remember ? "tap m_remember\n" : "") + "tap m_submit\n";
  }
  // The editions land on different scenes after sign-in, SelectMain for "tw" and SelectA
  // otherwise, so the wait has to match the edition used in `signIn`.
  static std::string toSetting(const std::string& edition) {
    return "wait-scene " + std::string(edition == "tw" ? "SelectMain" : "SelectA") +
           " 20\nsleep 0.3\ntap-bound SettingApp\nwait-scene Setting 10\nframes 2\n";
  }
  // Opens the password panel itself, so it suits an account whose panel starts closed. It ends
  // once the message shows, so a dump placed next sees the result of the change.
  static std::string change(const std::string& from, const std::string& to) {
    return "tap-bound showPasssword\ntap inputOldPW\ntype " + from + "\ntap inputPW\ntype " + to + "\ntap inputPW1\ntype " + to +
           "\ntap-bound submitPasssword\nwait-visible m_message 10\nframes 2\n";
  }
  std::string dumpTo(const std::string& name) const { return "dump " + (tmp / name).string() + "\n"; }
  // Gives an empty text when the run left no log file.
  std::string logOf(const std::string& data) const {
    return fs::exists(tmp / (data + ".log")) ? testing::readFile(tmp / (data + ".log")) : "";
  }

  // Must be declared before `server`, whose initializer calls `tmp.path()`. Members are destroyed
  // in reverse order, so the server also goes before its folder does.
  testing::TempFolder tmp;
  ReferenceServer server{tmp.path(), kSharedKey, kDemoPassword};
};

TEST_F(AccountEndToEnd, ShowsTheStoredAccountInBothEditions) {
  const fs::path shots = VORN_SCREENSHOT_DIR;
  fs::create_directories(shots);
  // Each edition gets its own data folder, `show_tw` or `show_cn`, so the second pass starts
  // without anything the first one stored.
  for (const std::string edition : {"tw", "cn"}) {
    // demo_one holds picture book A only.
    const DriverRun r = run(signIn(edition, "demo_one", kDemoPassword) + toSetting(edition) + "dump " +
                                (tmp / "dump.json").string() + "\nscreenshot " +
                                (shots / ("setting_" + edition + ".png")).string() + "\ntap-bound showPasssword\nframes 2\n" +
                                "screenshot " + (shots / ("setting_" + edition + "_password.png")).string() + "\n",
                            "show_" + edition);
    // Fatal, because the checks below read the dump of a run that must have finished its script.
    ASSERT_EQ(r.exitCode, 0) << r.err << server.log();
    const bool tw = edition == "tw";
    EXPECT_EQ(at(obj(r, "textUid"), "text"), tw ? "帳號：demo_one" : "账户名：demo_one");
    EXPECT_EQ(at(obj(r, "textName"), "text"), "姓名：陈小美");
    EXPECT_EQ(at(obj(r, "textEnglishName"), "text"), "英文名：Lily");
    EXPECT_EQ(at(obj(r, "textSchoolName"), "text"), "Vorn English Demo School");
    EXPECT_EQ(at(obj(r, "textCourseA"), "text"), tw ? "A級課程" : "A级课程");
    // The cover of a held book is hidden. This account holds A alone, so A's cover is gone and
    // those of B to F remain.
    EXPECT_EQ(at(obj(r, "m_bookA"), "visible"), false);
    // `rfind(text, 0) == 0` tests for a prefix. Only the label and the first two digits of the
    // year are compared, so the test does not depend on the exact expiry date.
    EXPECT_EQ(at(obj(r, "textDateA"), "text").get<std::string>().rfind("有效期：20", 0), 0u);
    for (const char* cover : {"m_bookB", "m_bookC", "m_bookD", "m_bookE", "m_bookF"})
      EXPECT_EQ(at(obj(r, cover), "visible"), true) << cover;
    EXPECT_EQ(at(obj(r, "m_password"), "visible"), false) << "the demo accounts do not force a new password";
    EXPECT_EQ(at(obj(r, "m_btn_pwd"), "visible"), true);
  }
}

TEST_F(AccountEndToEnd, AnAccountAskedForANewPasswordFindsThePanelOpenAndItStaysOpen) {
  // Set before the driver starts, so the sign-in already meets the changed account.
  ASSERT_TRUE(server.admin({"account-set", "demo_one", "--card-cover", "1"}));
  const fs::path shots = VORN_SCREENSHOT_DIR;
  fs::create_directories(shots);
  // Types the change step by step instead of calling `change`, which would first tap
  // `showPasssword`; here the panel must be open without that tap. The first dump records the
  // untouched panel, the second the state after the change.
  const DriverRun r = run(signIn("tw", "demo_one", kDemoPassword) + toSetting("tw") + dumpTo("forced.json") + "screenshot " +
                              (shots / "setting_tw_forced.png").string() +
                              "\ntap inputOldPW\ntype " + kDemoPassword + "\ntap inputPW\ntype " + kNewPassword +
                              "\ntap inputPW1\ntype " + kNewPassword +
                              "\ntap-bound submitPasssword\nwait-visible m_message 10\nframes 2\n" + dumpTo("dump.json"),
                          "forced");
  ASSERT_EQ(r.exitCode, 0) << r.err << server.log();
  const json before = readDump(tmp / "forced.json");
  EXPECT_EQ(stateField(before, "app.isCardCover"), 1);
  // `obj` takes a run, not a bare dump, so the earlier dump is wrapped in a `DriverRun` with exit
  // code 0. With both the cancel and the open button hidden, the panel offers neither of its usual
  // controls.
  for (const auto& [name, visible] : std::vector<std::pair<std::string, bool>>{
           {"m_password", true}, {"m_img_card", true}, {"m_btn_cancel", false}, {"m_btn_pwd", false}})
    EXPECT_EQ(at(obj(DriverRun{0, "", before}, name), "visible"), visible) << name;
  EXPECT_EQ(at(obj(r, "okMessage"), "text"), "你的密碼修改成功，請牢記新密碼");
  EXPECT_EQ(at(obj(r, "m_password"), "visible"), true) << "the panel stays open in this mode";
  EXPECT_EQ(at(obj(r, "inputPW"), "textLength"), 0);
}

TEST_F(AccountEndToEnd, APasswordChangeIsWhatTheNextSignInAndTheRememberedPasswordUse) {
  // Signed in with "remember password" on; the change succeeds.
  const DriverRun changed =
      run(signIn("tw", "demo", kDemoPassword, true) + toSetting("tw") + change(kDemoPassword, kNewPassword) + dumpTo("changed.json") +
              "tap-bound logoutWindow\ntap-bound logoutApp\nwait-scene Login 5\n",
          "first");
  ASSERT_EQ(changed.exitCode, 0) << changed.err << server.log();
  const json after = readDump(tmp / "changed.json");
  EXPECT_EQ(at(obj(after, "okMessage"), "text"), "你的密碼修改成功，請牢記新密碼");
  EXPECT_EQ(at(obj(after, "m_password"), "visible"), false);
  // Both passwords were typed and submitted in this run, so it is the one whose log is searched
  // for them.
  const std::string log = logOf("first");
  EXPECT_EQ(log.find(kNewPassword), std::string::npos) << "the new password reached the log";
  EXPECT_EQ(log.find(kDemoPassword), std::string::npos) << "the old password reached the log";
  EXPECT_EQ(log.find("updateUserPassword"), std::string::npos) << "the request address reached the log";

  // The old password no longer signs in; the new one does.
  const DriverRun old = run(signIn("tw", "demo", kDemoPassword) + "wait-hidden m_loading 10\nframes 2\n" + dumpTo("dump.json"), "second");
  ASSERT_EQ(old.exitCode, 0) << old.err;
  EXPECT_EQ(at(old.dump, "scene"), "Login");
  const DriverRun fresh = run(signIn("tw", "demo", kNewPassword) + "wait-scene SelectMain 20\n", "third");
  ASSERT_EQ(fresh.exitCode, 0) << fresh.err << server.log();

  // A remembered password follows the change: in a second installation that remembers the
  // new password, change it back; the next start of that installation signs in with what
  // it filled in by itself, which must be the restored password.
  const DriverRun restored = run(signIn("cn", "demo", kNewPassword, true) + toSetting("cn") +
                                     change(kNewPassword, kDemoPassword) + dumpTo("restored.json"),
                                 "fourth");
  ASSERT_EQ(restored.exitCode, 0) << restored.err << server.log();
  const json back = readDump(tmp / "restored.json");
  EXPECT_EQ(at(obj(back, "okMessage"), "text"), "你的密码修改成功，请牢记新密码");
  // Reuses the folder "fourth" and types nothing. Reaching SelectA therefore shows that the
  // filled-in password is the one the server holds after the change back.
  const DriverRun again = run("frames 2\ntap m_submit\nwait-scene SelectA 20\n", "fourth");
  ASSERT_EQ(again.exitCode, 0) << again.err << server.log();
  // Read from the data folder after the last run. The user name is stored as typed, while the
  // password must differ from its plain text.
  const playerState p = parseProfile(testing::readFile(tmp / "fourth" / "myPlayer"));
  EXPECT_EQ(p.uid, "demo");
  EXPECT_EQ(p.islogin, 1);
  EXPECT_NE(p.pwd, kDemoPassword) << "the remembered password is stored protected";
}

}  // namespace
}  // namespace vorn
