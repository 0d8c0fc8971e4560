// The app end to end: the driver runs the real app on the real host (offscreen) against
// a loopback HTTPS server that each test starts with a CA it made itself.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "screens/login/login_test_support.h"
#include "e2e/driver_harness.h"
#include "stalling_server.h"
#include "tls_fixture.h"

extern char** environ;

namespace vorn {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::TestCa;
using testing::TestHttpsServer;
using namespace e2e;

constexpr const char* kKey = "0123456789abcdef0123456789abcdef";
// The digest and the safekey that the tests expect are literals worked out from this password,
// from kKey and from the account; change one of these and the literals must be worked out again.
constexpr const char* kPassword = "s3cret-Pass";
constexpr const char* kErrorNetCn = "网络错误，请尝试重新连接网络";  // the cn edition's network error

// Gives each test a folder, a CA of its own and the command line that makes the driver trust that
// CA. Each test starts its server with a certificate, then run() plays a script and returns the
// dump. Runs within one test share the data folder, so a later run finds what an earlier one
// stored.
class LoginEndToEnd : public ::testing::Test {
 protected:
  // The file has to exist before the first run, as args() names it in --extra-ca.
  void SetUp() override { testing::writeFile(caFile, ca.certPem()); }

  std::vector<std::string> args(const std::string& apiHost) const {
    return {"--api-host", apiHost, "--shared-key", kKey, "--extra-ca", caFile.string(), "--data-dir", data.string(),
            "--log", (tmp / "app.log").string()};
  }
  // runDriver() looks for exactly this file name in the work folder; a dump written elsewhere has
  // to be read by the test itself.
  std::string dumpCmd() const { return "dump " + (tmp / "dump.json").string() + "\n"; }

  // Chooses the cn edition, fills the form and taps the sign-in button.
  static std::string signIn(bool remember) {
    // The account is typed with a capital S, while the tests expect "student01" at the server. The
    // text "m_selectCN" occurs once, and tests for the other edition replace it there.
    return std::string("tap m_btnLang\n") + "tap m_selectCN\n" + "tap inputUid\n" + "type Student01\n" +
           "tap inputPwd\n" + "type " + kPassword + "\n" + (remember ? "tap m_remember\n" : "") + "tap m_submit\n";
  }

  DriverRun run(const std::vector<std::string>& a, const std::string& script) {
    DriverRun r = runDriver(a, script, tmp.path());
    return r;
  }

  // Declared before `data` and `caFile`, which are built from it: members are initialised in the
  // order of their declaration.
  testing::TempFolder tmp;
  fs::path data = tmp / "data";
  fs::path caFile = tmp / "ca.pem";
  TestCa ca{"Vorn E2E Root"};
};

TEST_F(LoginEndToEnd, AGoodSignInStoresTheProfileProtectedAndOpensSelectMain) {
  TestHttpsServer server(ca.issueServer("127.0.0.1"), tmp.path(),
                         [](const TestHttpsServer::Seen&) { return TestHttpsServer::Reply{200, vorn::testing::successReply()}; });
  // The scene is awaited before the dump, as the reply comes in later than the tap; a dump made at
  // once could still show the login screen.
  const DriverRun r = run(args(server.url()), signIn(true) + "wait-scene SelectMain 20\n" + dumpCmd());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(at(r.dump, "scene"), "SelectMain");
  EXPECT_EQ(at(r.dump, "history"), json::array({"Login", "SelectMain"}));

  // What reached the server.
  const auto seen = server.requests();
  // Exactly one request: a tap must not sign in twice. This is an assertion because the lines
  // below read seen[0].
  ASSERT_EQ(seen.size(), 1u);
  // MD5 of "s3cret-Pass", and of the key + "student01" + that digest (from md5sum(1)).
  const std::string digest = "864e128ce682cba790e74bf14441d992";
  // The folder in the path depends on the edition: "/vorn/" for cn here, "/api/" for tw in the
  // test of refused sign-ins.
  EXPECT_EQ(seen[0].path, "/vorn/api_video_android_141.php");
  EXPECT_EQ(seen[0].param("action"), "userLogin");
  EXPECT_EQ(seen[0].param("ver"), "141");
  EXPECT_EQ(seen[0].param("os"), "android");
  EXPECT_EQ(seen[0].param("account"), "student01");
  EXPECT_EQ(seen[0].param("password"), digest);
  // A fixed value made outside the app, so that a mistake in how the app joins or hashes the parts
  // cannot also slip into the expectation.
  EXPECT_EQ(seen[0].param("safekey"), "ab4cc5e6ddea28123cbcac20e8db5de2");
  // The value itself is not known in advance; what matters is its length and that the profile
  // below holds the same one.
  const std::string deviceId = seen[0].param("deviceid");
  EXPECT_EQ(deviceId.size(), 32u);

  // The profile: written, password protected.
  const std::string profileText = testing::readFile(data / "myPlayer");
  // Parsed without exceptions, so that a broken file fails the next assertion, which prints its
  // text.
  const json profile = json::parse(profileText, nullptr, false);
  ASSERT_TRUE(profile.is_object()) << profileText;
  EXPECT_EQ(at(profile, "uid"), "student01");
  EXPECT_EQ(at(profile, "islogin"), 1);
  EXPECT_EQ(at(profile, "name"), "王小明");
  EXPECT_EQ(at(profile, "device_id"), deviceId);
  EXPECT_EQ(at(profile, "language"), "cn");
  // Converted to a string here: if the key is missing, at() gives null and the conversion throws,
  // which ends the test.
  const std::string storedPwd = at(profile, "pwd");
  EXPECT_FALSE(storedPwd.empty());
  EXPECT_EQ(profileText.find(kPassword), std::string::npos) << "no plain password in the file";
  // The digest is looked for as well, because it is what the server accepts as the password;
  // storing it would be as bad as storing the plain text.
  EXPECT_EQ(profileText.find(digest), std::string::npos);
  EXPECT_EQ(testing::readFile(data / "myLanguage"), "cn");
  // No Secret Service for the driver: the key is a file only the user can read.
  EXPECT_EQ(modeOf(data / "keys" / "profile-password-key.key"), 0600u);

  // The log has neither the password, its digest nor the request URL.
  const std::string log = testing::readFile(tmp / "app.log");
  EXPECT_NE(log.find("WWW Ok!"), std::string::npos) << log;
  EXPECT_EQ(log.find(kPassword), std::string::npos);
  EXPECT_EQ(log.find(digest), std::string::npos);
  // Stands for the whole request URL, whose query carries this parameter.
  EXPECT_EQ(log.find("password="), std::string::npos);

  // The next start restores the remembered account from the protected profile.
  const DriverRun again = run(args(server.url()), "frames 2\n" + dumpCmd());
  ASSERT_EQ(again.exitCode, 0) << again.err;
  EXPECT_EQ(at(obj(again, "inputUid"), "text"), "student01");
  // The dump masks the text of a password input, so only its length can be compared: 11 for this
  // password.
  EXPECT_EQ(at(obj(again, "inputPwd"), "textLength"), std::string(kPassword).size());
  EXPECT_EQ(at(obj(again, "m_remember"), "image"), "common/switch_on.png");
}

TEST_F(LoginEndToEnd, ARefusedSignInShowsTheServersMessageInEitherEdition) {
  struct Case {
    std::string edition, button, path, message, label;
  };
  // Both editions run in the same data folder, one after the other, so the second also shows that
  // its choice replaces the stored language "cn".
  for (const Case& c : {Case{"cn", "m_selectCN", "/vorn/api_video_android_141.php", "账号或密码不正确", "学生账号.."},
                        Case{"tw", "m_selectTW", "/api/api_video_android_141.php", "帳號或密碼不正確", "學生帳號.."}}) {
    TestHttpsServer server(ca.issueServer("127.0.0.1"), tmp.path(), [&](const TestHttpsServer::Seen&) {
      // Sent as "0|message|1.4.1": the status, the text to show and a version.
      return TestHttpsServer::Reply{200, reply({"0", c.message, "1.4.1"})};
    });
    std::string script = signIn(false);
    // 10 is the length of "m_selectCN"; the button for the other edition takes its place and the
    // rest of the script stays.
    script.replace(script.find("m_selectCN"), 10, c.button);
    // A refusal changes no scene that could be awaited, so the script waits until the app is idle.
    const DriverRun r = run(args(server.url()), script + "wait-idle 20\n" + dumpCmd());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 1u) << c.edition;
    EXPECT_EQ(seen[0].path, c.path);
    EXPECT_EQ(seen[0].param("account"), "student01");
    EXPECT_EQ(at(r.dump, "scene"), "Login");
    EXPECT_EQ(at(obj(r, "TextMsg"), "text"), c.message);
    EXPECT_EQ(at(obj(r, "textUid"), "text"), c.label);
    EXPECT_EQ(at(obj(r, "m_btnUpdate"), "visible"), false);
    EXPECT_EQ(at(obj(r, "m_loading"), "visible"), false);
    EXPECT_EQ(at(obj(r, "m_errormsg"), "visible"), false);
    // After a refusal the focus is back in the account input, ready for another try.
    EXPECT_EQ(at(r.dump, "focused"), "Canvas/Form/inputUid");
    // A refused account must leave no profile, while the language is stored all the same, as the
    // next line checks.
    EXPECT_FALSE(fs::exists(data / "myPlayer"));
    EXPECT_EQ(testing::readFile(data / "myLanguage"), c.edition);
  }
}

TEST_F(LoginEndToEnd, ARefusalThatIsNotUtf8IsDumpedReplacedAndLoggedEscaped) {
  // A server may send any bytes: the dump still comes out as JSON, with U+FFFD where the
  // bytes were, and the log names them as escapes instead of copying them.
  TestHttpsServer server(ca.issueServer("127.0.0.1"), tmp.path(), [](const TestHttpsServer::Seen&) {
    // The bytes ff and fe occur nowhere in valid UTF-8, so each of them has to become one U+FFFD
    // in the dump, two in all.
    return TestHttpsServer::Reply{200, reply({"0", "账号\xff\xfe错误", "1.4.1"})};
  });
  const DriverRun r = run(args(server.url()), signIn(false) + "wait-idle 20\n" + dumpCmd());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // nlohmann's strict serialiser throws an exception with these words when it meets such bytes;
  // the driver must not run into it.
  EXPECT_EQ(r.err.find("invalid UTF-8"), std::string::npos) << r.err;
  EXPECT_EQ(at(r.dump, "scene"), "Login");
  EXPECT_EQ(at(obj(r, "TextMsg"), "text"), "账号\uFFFD\uFFFD错误");
  const std::string log = testing::readFile(tmp / "app.log");
  // The doubled backslashes make the test look for the visible characters \xff\xfe, not for the
  // bytes; the next two checks look for a raw byte.
  EXPECT_NE(log.find("WWW Ok!: 0|账号\\xff\\xfe错误"), std::string::npos) << log;
  EXPECT_EQ(log.find('\xff'), std::string::npos) << "a raw byte of the reply reached the log";
  EXPECT_EQ(r.err.find('\xff'), std::string::npos) << "a raw byte of the reply reached standard error";
}

TEST_F(LoginEndToEnd, Status14OffersTheUpdateWhichOpensTheDownloadPage) {
  TestHttpsServer server(ca.issueServer("127.0.0.1"), tmp.path(), [](const TestHttpsServer::Seen&) {
    // Eleven fields: the status 14 is field 0, the text field 1, the version field 2, then seven
    // empty ones, so that the download address lands in field 10.
    return TestHttpsServer::Reply{
        200, reply({"14", "请更新到新版本", "1.5.0", "", "", "", "", "", "", "", "https://dl.example.test/app"})};
  });
  const DriverRun r =
      run(args(server.url()), signIn(false) + "wait-visible m_btnUpdate 20\ntap m_btnUpdate\n" + dumpCmd());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The text is expected with two ideographic spaces behind it, which the server did not send.
  EXPECT_EQ(at(obj(r, "TextMsg"), "text"), "请更新到新版本\u3000\u3000");
  EXPECT_EQ(at(obj(r, "m_btnUpdate"), "visible"), true);
  EXPECT_EQ(at(obj(r, "m_loading"), "visible"), false);
  // The driver's dump lists the addresses the app asked to open, so the test can compare the page,
  // including the device parameter added to the server's address.
  EXPECT_EQ(at(r.dump, "openedUrls"), json::array({"https://dl.example.test/app?device=android"}));
}

TEST_F(LoginEndToEnd, AServerThatIsDownShowsTheNetworkErrorPanel) {
  // Nothing listens on this port, so the connection is refused at once and the test need not wait
  // for a time-out.
  const std::string down = "https://127.0.0.1:" + std::to_string(testing::closedPort());
  const DriverRun r = run(args(down), signIn(false) + "wait-visible m_errormsg 20\n" + dumpCmd());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(at(obj(r, "TextMsg"), "text"), kErrorNetCn);
  EXPECT_EQ(at(obj(r, "textErrorMsg1"), "text"), kErrorNetCn);
  // The panel names the failure briefly; curl's own text is in the log only.
  EXPECT_EQ(at(obj(r, "textErrorMsg"), "text"), "无法连接服务器");
  EXPECT_NE(testing::readFile(tmp / "app.log").find("WWW Error: Failed to connect"), std::string::npos);
  EXPECT_EQ(at(obj(r, "m_loading"), "visible"), false);
  EXPECT_EQ(at(r.dump, "scene"), "Login");

  // The panel covers the form: the form cannot be reached until the panel is closed.
  const DriverRun covered = run(args(down), signIn(false) + "wait-visible m_errormsg 20\ntap m_submit\n");
  EXPECT_EQ(covered.exitCode, 1);
  EXPECT_NE(covered.err.find("'m_submit' is covered by"), std::string::npos) << covered.err;
  // The third run closes the panel first and so shows that the panel can be left again.
  const DriverRun closed =
      run(args(down), signIn(false) + "wait-visible m_errormsg 20\ntap ErrorClose\n" + dumpCmd());
  ASSERT_EQ(closed.exitCode, 0) << closed.err;
  EXPECT_EQ(at(obj(closed, "m_errormsg"), "visible"), false);
}

TEST_F(LoginEndToEnd, AnUntrustedCertificateIsATransportErrorAndNothingIsSent) {
  // A second CA that is in no --extra-ca file: the certificate is well formed and names the right
  // address, and only its issuer is unknown to the driver.
  TestCa stranger("Not Our CA");
  TestHttpsServer server(stranger.issueServer("127.0.0.1"), tmp.path(), [](const TestHttpsServer::Seen&) {
    return TestHttpsServer::Reply{200, vorn::testing::successReply()};
  });
  const DriverRun r = run(args(server.url()), signIn(true) + "wait-visible m_errormsg 20\n" + dumpCmd());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The server counts no request, since the TLS handshake fails before the account and the
  // password digest could be sent.
  EXPECT_TRUE(server.requests().empty());
  EXPECT_EQ(at(r.dump, "scene"), "Login");
  EXPECT_EQ(at(obj(r, "TextMsg"), "text"), kErrorNetCn);
  EXPECT_EQ(at(obj(r, "textErrorMsg"), "text"), "证书不受信任");
  EXPECT_NE(testing::readFile(tmp / "app.log").find("WWW Error: SSL certificate problem"), std::string::npos);
  // The script had ticked the box to remember the account, and still nothing may be stored without
  // a successful sign-in.
  EXPECT_FALSE(fs::exists(data / "myPlayer"));
}

TEST_F(LoginEndToEnd, ACertificateOutsideItsDatesPointsAtTheDevicesClockInEitherEdition) {
  // In seconds, as the validity below is given: from 800 days ago to 30 days ago. The issuer is
  // the trusted CA, so the dates are the only thing wrong with the certificate.
  constexpr long kDay = 24L * 3600;
  // What a device clock two years ahead sees: the server's certificate expired long ago.
  TestHttpsServer server(ca.issueServer("127.0.0.1", "IP:127.0.0.1,DNS:localhost", {-800 * kDay, -30 * kDay}),
                         tmp.path(), [](const TestHttpsServer::Seen&) {
                           return TestHttpsServer::Reply{200, vorn::testing::successReply()};
                         });
  struct Case {
    std::string edition, button, net, date;
  };
  for (const Case& c : {Case{"cn", "m_selectCN", kErrorNetCn, "设备的日期和时间可能不正确（证书尚未生效或已过期）"},
                        Case{"tw", "m_selectTW", "網路錯誤，請嘗試重新連接網路",
                             "裝置的日期和時間可能不正確（憑證尚未生效或已過期）"}}) {
    std::string script = signIn(false);
    script.replace(script.find("m_selectCN"), 10, c.button);
    // The edition is part of the name, so that the second case does not overwrite the first one's
    // picture.
    const fs::path shot = screenshotDir() / ("login_" + c.edition + "_clock.png");
    const DriverRun r =
        run(args(server.url()), script + "wait-visible m_errormsg 20\nscreenshot " + shot.string() + "\n" + dumpCmd());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(at(r, "scene"), "Login");
    EXPECT_EQ(at(obj(r, "textErrorMsg1"), "text"), c.net) << c.edition;
    EXPECT_EQ(at(obj(r, "textErrorMsg"), "text"), c.date) << c.edition;
    EXPECT_EQ(pngSize(shot), std::make_pair(1280, 720));
    EXPECT_NE(testing::readFile(tmp / "app.log").find("WWW Error: SSL certificate problem: certificate has expired"),
              std::string::npos);
  }
  // One server serves both cases, so this check after the loop covers the two runs together.
  EXPECT_TRUE(server.requests().empty()) << "nothing is sent over a refused handshake";
  EXPECT_FALSE(fs::exists(data / "myPlayer"));
}

TEST_F(LoginEndToEnd, AnHttpErrorStatusIsATransportError) {
  // The body has the shape of a reply with fields, so the test would notice if the app read it in
  // spite of status 500.
  TestHttpsServer server(ca.issueServer("127.0.0.1"), tmp.path(),
                         [](const TestHttpsServer::Seen&) { return TestHttpsServer::Reply{500, "1|oops"}; });
  const DriverRun r = run(args(server.url()), signIn(false) + "wait-visible m_errormsg 20\n" + dumpCmd());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(at(obj(r, "textErrorMsg"), "text"), "服务器错误 500");
  EXPECT_NE(testing::readFile(tmp / "app.log").find("WWW Error: HTTP error 500"), std::string::npos);
  EXPECT_EQ(at(r.dump, "scene"), "Login");
}

TEST_F(LoginEndToEnd, AStalledServerEndsInTheTimeOutTextAndTheScreenStaysUsable) {
  using B = testing::StallingServer::Behaviour;
  // Each case pairs an edition with one way of stalling, silence after the request or one byte and
  // then nothing, so two rounds cover both texts and both stalls.
  struct Case {
    std::string button;
    B stall;
    std::string timeOut, errorNet;
  };
  for (const Case& c : {Case{"m_selectCN", B::SilentAfterRequest, "连接超时", "网络错误，请尝试重新连接网络"},
                        Case{"m_selectTW", B::OneByteThenStall, "連線逾時", "網路錯誤，請嘗試重新連接網路"}}) {
    // The first sign-in meets a server that stalls; the second one is answered.
    testing::StallingServer server(ca.issueServer("127.0.0.1"), [&](int n) { return n == 0 ? c.stall : B::Answer; },
                                   vorn::testing::successReply());
    // Two limits are needed: one bounds the connecting, the other ends a transfer that has begun
    // and no longer moves.
    std::vector<std::string> a = args(server.url());
    // Short limits for the test; 2 s, as curl measures the speed once a second.
    a.insert(a.end(), {"--connect-timeout", "2", "--low-speed-time", "2"});
    std::string script = signIn(false);
    script.replace(script.find("m_selectCN"), 10, c.button);
    // dump.json holds only the last dump, so the two states in between go to files of their own.
    const fs::path stalled = tmp / "stalled.json";
    const fs::path closed = tmp / "closed.json";
    // The second sign-in only taps the button again: it relies on the form still holding the
    // account and the password after the failure.
    script += "wait-visible m_errormsg 20\ndump " + stalled.string() + "\ntap ErrorClose\nwait-hidden m_errormsg 5\ndump " +
              closed.string() + "\ntap m_submit\nwait-scene SelectMain 20\n" + dumpCmd();
    const DriverRun r = run(a, script);
    ASSERT_EQ(r.exitCode, 0) << r.err;

    // After the stall: the edition's time-out text, the Part's texts where they were, no cover.
    DriverRun first;
    // Wrapped in a DriverRun only to use the same lookups as for the final dump; its exit code and
    // error text stay unset.
    first.dump = json::parse(testing::readFile(stalled), nullptr, false);
    EXPECT_EQ(at(first.dump, "scene"), "Login");
    EXPECT_EQ(at(obj(first, "textErrorMsg"), "text"), c.timeOut);
    EXPECT_EQ(at(obj(first, "textErrorMsg1"), "text"), c.errorNet);
    EXPECT_EQ(at(obj(first, "TextMsg"), "text"), c.errorNet);
    EXPECT_EQ(at(obj(first, "m_loading"), "visible"), false);
    // The account input gets the focus, but only once the panel over it is closed.
    EXPECT_TRUE(at(first.dump, "focused").is_null());
    // With the panel gone the same input has the focus, without a tap on it.
    EXPECT_EQ(at(json::parse(testing::readFile(closed), nullptr, false), "focused"), "Canvas/Form/inputUid");
    // Searches the whole dump as text, so that curl's wording is found in whatever object it might
    // turn up.
    EXPECT_EQ(first.dump.dump().find("too slow"), std::string::npos) << "curl's text is not shown";
    EXPECT_NE(testing::readFile(tmp / "app.log").find("WWW Error: Operation too slow"), std::string::npos);

    // The panel closed, the second sign-in went through.
    EXPECT_EQ(at(r.dump, "scene"), "SelectMain");
    EXPECT_EQ(at(r.dump, "history"), json::array({"Login", "SelectMain"}));
    // One connection for the stalled sign-in and a new one for the second: the answer callback
    // counts from 0, stalls number 0 and answers number 1.
    EXPECT_EQ(server.connections(), 2);
    EXPECT_EQ(server.requests(), 2);
  }
  // Zero, a fraction and a word: each has to be refused with the option's name in the message.
  for (const std::vector<std::string>& bad : {std::vector<std::string>{"--connect-timeout", "0"},
                                              std::vector<std::string>{"--low-speed-time", "1.5"},
                                              std::vector<std::string>{"--low-speed-time", "x"}}) {
    const DriverRun r = run(bad, "frames 1\n");
    // Exit code 2 means that the command line or the script is wrong; a step that fails while the
    // script runs gives 1.
    EXPECT_EQ(r.exitCode, 2) << bad[0] << " " << bad[1];
    EXPECT_NE(r.err.find(bad[0] + " must be whole seconds"), std::string::npos) << r.err;
  }
}

TEST_F(LoginEndToEnd, ReturnInEitherInputSignsIn) {
  for (const char* lastInput : {"inputUid", "inputPwd"}) {
    fs::remove_all(data);  // each run starts without a remembered account
    TestHttpsServer server(ca.issueServer("127.0.0.1"), tmp.path(),
                           [](const TestHttpsServer::Seen&) { return TestHttpsServer::Reply{200, vorn::testing::successReply()}; });
    // Both inputs filled, the focus left in one of them, then Return instead of the button.
    std::string script = std::string("tap inputPwd\ntype ") + kPassword + "\ntap inputUid\ntype Student01\n";
    // The script so far leaves the focus in the account input, which is the first case; one more
    // tap moves it to the password input for the second.
    if (std::string(lastInput) == "inputPwd") script += "tap inputPwd\n";
    script += "key Return\nwait-scene SelectMain 20\n" + dumpCmd();
    const DriverRun r = run(args(server.url()), script);
    ASSERT_EQ(r.exitCode, 0) << lastInput << ": " << r.err;
    EXPECT_EQ(at(r.dump, "history"), json::array({"Login", "SelectMain"})) << lastInput;
    const auto seen = server.requests();
    // Return must send one request, neither none nor a second one from the button.
    ASSERT_EQ(seen.size(), 1u) << lastInput;
    EXPECT_EQ(seen[0].param("account"), "student01");
    EXPECT_EQ(seen[0].param("password"), "864e128ce682cba790e74bf14441d992");
  }
}

TEST_F(LoginEndToEnd, KeysTypingAndBackThroughTheRealEventPath) {
  // These runs need no server, as their scripts do not sign in. "abcd" less one Backspace is
  // "abc"; the first Tab falls into the composition, the second moves to the password input, which
  // gets "xyz". The dump comes before the last Tab and Back, so it shows the state before
  // quitting.
  const DriverRun r = run(args("https://127.0.0.1:1"),
                          "tap inputUid\ntype abcd\nkey Backspace\ncompose 你\nkey Tab\ncompose \"\"\nkey Tab\ntype xyz\n" + dumpCmd() +
                              "key Tab\nkey Back\nexpect-quit\n");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The composition never became text, and the Tab pressed while composing was the
  // input method's: one Tab moved the focus.
  EXPECT_EQ(at(obj(r, "inputUid"), "text"), "abc");
  EXPECT_EQ(at(obj(r, "inputPwd"), "textLength"), 3);
  EXPECT_EQ(at(obj(r, "inputPwd"), "text"), "\u25CF\u25CF\u25CF") << "the dump shows a password as the screen does";
  EXPECT_EQ(at(r.dump, "focused"), "Canvas/Form/inputPwd");

  const DriverRun hidden = run(args("https://127.0.0.1:1"), "tap m_btnUpdate\n");
  // A tap on a hidden object is a step that fails, hence 1; the unknown command below is an error
  // in the script itself, hence 2.
  EXPECT_EQ(hidden.exitCode, 1);
  EXPECT_NE(hidden.err.find("'m_btnUpdate' is hidden"), std::string::npos) << hidden.err;
  const DriverRun typo = run(args("https://127.0.0.1:1"), "tap m_submit\nfrobnicate\n");
  EXPECT_EQ(typo.exitCode, 2);
  EXPECT_NE(typo.err.find("line 2: unknown command 'frobnicate'"), std::string::npos) << typo.err;
}

TEST_F(LoginEndToEnd, ATapOnAnEditionsNameChoosesIt) {
  const fs::path& out = screenshotDir();
  // The state after the change to tw needs a dump of its own, because the script goes back to cn
  // before the last one.
  const std::string a = (tmp / "a.json").string();
  // From each edition to the other by its name on the panel; the panel is shot open first.
  const std::string script =
      "tap m_btnLang\ntap LabelCN\nframes 2\ntap m_btnLang\nframes 2\nscreenshot " + (out / "login_cn_lang.png").string() +
      "\ntap LabelTW\nframes 2\ndump " + a + "\nscreenshot " + (out / "login_tw_after_label.png").string() +
      "\ntap m_btnLang\nframes 2\nscreenshot " + (out / "login_tw_lang.png").string() +
      "\ntap LabelCN\nframes 2\nscreenshot " + (out / "login_cn_after_label.png").string() + "\n" + dumpCmd();
  const DriverRun r = run(args("https://127.0.0.1:1"), script);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Parsed with exceptions: a missing or broken dump ends the test here, before the checks on it.
  const json tw = json::parse(testing::readFile(a));
  EXPECT_EQ(stateField(tw, "app.language"), "tw");
  EXPECT_EQ(at(obj(tw, "m_selectTW"), "image"), "common/switch_on.png");
  EXPECT_EQ(at(obj(tw, "m_selectCN"), "image"), "common/switch_off.png");
  // Choosing an edition also closes the language panel.
  EXPECT_EQ(at(obj(tw, "m_lang"), "visible"), false);
  EXPECT_EQ(at(obj(tw, "textUid"), "text"), "學生帳號..");
  EXPECT_EQ(stateField(r, "app.language"), "cn");
  EXPECT_EQ(at(obj(r, "m_selectCN"), "image"), "common/switch_on.png");
  EXPECT_EQ(at(obj(r, "textUid"), "text"), "学生账号..");
  EXPECT_EQ(testing::readFile(data / "myLanguage"), "cn");
  // The label and its switch are one control: the driver finds it by its binding too.
  const DriverRun bound = run(args("https://127.0.0.1:1"), "tap-bound showLanguage\ntap-bound selectLanguage tw\nframes 2\n" + dumpCmd());
  ASSERT_EQ(bound.exitCode, 0) << bound.err;
  EXPECT_EQ(stateField(bound, "app.language"), "tw");
}

TEST_F(LoginEndToEnd, ScreenshotsOfBothEditionsAtTwoWindowSizes) {
  const fs::path& out = screenshotDir();
  const std::string script = "tap m_btnLang\ntap m_selectCN\nframes 2\nscreenshot " + (out / "login_cn.png").string() +
                             "\ntap m_btnLang\ntap m_selectTW\ntap inputUid\ntype student01\nframes 2\nscreenshot " +
                             (out / "login_tw.png").string() + "\n" + dumpCmd();
  const DriverRun r = run(args("https://127.0.0.1:1"), script);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(pngSize(out / "login_cn.png"), std::make_pair(1280, 720));
  EXPECT_EQ(pngSize(out / "login_tw.png"), std::make_pair(1280, 720));
  // The two pictures differ in edition and in the typed account, so equal files would mean that
  // the second one shows an old frame.
  EXPECT_NE(testing::readFile(out / "login_cn.png"), testing::readFile(out / "login_tw.png"));
  EXPECT_EQ(at(obj(r, "m_selectTW"), "image"), "common/switch_on.png");

  // A bigger window: the same canvas, scaled; taps still land on their objects.
  std::vector<std::string> big = args("https://127.0.0.1:1");
  // A window of another shape: 1600 by 1000 is 1.6 to 1, while the pictures above are 16 to 9.
  big.insert(big.end(), {"--size", "1600x1000"});
  const DriverRun b = run(big, "tap m_btnLang\ntap m_selectCN\nframes 2\nscreenshot " +
                                   (out / "login_cn_1600x1000.png").string() + "\n" + dumpCmd());
  ASSERT_EQ(b.exitCode, 0) << b.err;
  EXPECT_EQ(pngSize(out / "login_cn_1600x1000.png"), std::make_pair(1600, 1000));
  // The canvas keeps its width of 1280 units and grows in height: 1600 / 1280 = 1.25 and 1000 /
  // 1.25 = 800.
  EXPECT_EQ(at(b.dump, "canvas"), json::array({1280, 800}));
  EXPECT_EQ(at(obj(b, "m_selectCN"), "image"), "common/switch_on.png");
  // The language button sits 160 units below the top edge whatever the window's shape.
  for (const DriverRun* d : {&r, &b}) {
    // Entry 1 of the rectangle plus half of entry 3 is the button's vertical centre, in canvas
    // units and not in window pixels, so both runs must give the same 160.
    const json rect = at(obj(*d, "m_btnLang"), "rect");
    EXPECT_FLOAT_EQ(at(rect, "1").get<float>() + at(rect, "3").get<float>() / 2, 160.0f) << rect;
  }
}

}  // namespace
}  // namespace vorn
