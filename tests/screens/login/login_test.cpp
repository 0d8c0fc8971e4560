/*
 * Drives the login scene without a window: a test plants files, device values or server replies in
 * a TestHost, starts the scene, types and taps, runs frames, then reads node texts, shared state,
 * files, requests and the log. Order matters, since the edition, the stored profile, the window
 * size and a waiting error are put in place before the scene starts. A scripted reply is likewise
 * registered before the tap that submits. Single-scenario tests share the fixture's helpers, while
 * tests with a Case table build a new host for each row, so that no state carries over from one
 * row to the next.
 */
#include "screens/login/Login.h"

#include <gtest/gtest.h>

#include "core/md5.h"
#include "core/profile.h"
#include "headless/test_host.h"
#include "screens/login/login_test_support.h"

namespace vorn {
namespace {

using headless::TestHost;
using platform::Key;

constexpr const char* kDeviceId = "aaefafbe94b25347c666392d9105ae79";  // Md5Sum(key + "1741939200" + "12345678")

// GoogleTest makes a new fixture for each test, so host starts unused every time. Tests that build
// their own TestHost do not get the random number set in SetUp and must set it themselves if they
// compare the device identifier.
struct LoginScreen : ::testing::Test {
  TestHost host;
  void SetUp() override { host.device.randoms = {12345678}; }
  // The edition has to be in the file before the scene starts, because the start-up code picks the
  // language from it. An empty string leaves the file unwritten.
  void start(const std::string& edition = "cn") {
    if (!edition.empty()) host.files.files()["myLanguage"] = edition;
    host.start("Login");
  }
  // Runs a single frame after the tap, so most callers need at least one more frame before a
  // scripted reply has taken effect. The typed values replace what the inputs held, which lets a
  // test sign in again on the same screen.
  void signIn(const std::string& uid, const std::string& pwd) {
    host.setText("inputUid", uid);
    host.setText("inputPwd", pwd);
    host.tap("m_submit");
    host.frame();
  }
  std::string msg() { return host.node("TextMsg").text(); }
};

// The sum spells out the time shift: 1741910400 + 8 * 3600 = 1741910400 + 28800 = 1741939200, the
// number hashed between the key and the random value. Checking the literal as well catches a
// change to the key or to Md5Sum that would alter both sides of the second comparison alike.
TEST_F(LoginScreen, NewDeviceIdentifierFromKeyUtcPlus8AndRandom) {
  start();
  EXPECT_EQ(host.state.app.deviceId, kDeviceId);
  EXPECT_EQ(host.state.app.deviceId,
            Md5Sum(host.settings.sharedKey + std::to_string(1741910400 + 8 * 3600) + "12345678"));
}

TEST_F(LoginScreen, RequestUrlOfBothEditionsByteForByte) {
  // Both editions share this part of the query, so a change in parameter order or escaping fails
  // both rows. The typed "Tom & Jerry" is lower-cased and then escaped to tom%20%26%20jerry; an
  // unescaped ampersand would end the account parameter early.
  const std::string tail =
      "ver=141&os=android&osver=HeadlessOS%201.0%20%28x86_64%29&account=tom%20%26%20jerry"
      "&password=431b4f37ad515a10eef54cce681c68aa&deviceid=aaefafbe94b25347c666392d9105ae79"
      "&safekey=53449d89962006a1bc4812a0f7e0ccc9";
  // The tw address is expected with two ampersands after userLogin and the cn address with one.
  // The comparison is on the exact text, so tidying the separator in the screen breaks the tw row.
  struct Case {
    std::string edition, url;
  } cases[] = {
      {"cn", "https://cn.example.test/vorn/api_video_android_141.php?action=userLogin&" + tail},
      {"tw", "https://tw.example.test/api/api_video_android_141.php?action=userLogin&&" + tail},
  };
  for (const auto& c : cases) {
    TestHost h;
    h.device.randoms = {12345678};
    h.files.files()["myLanguage"] = c.edition;
    h.start("Login");
    h.setText("inputUid", "Tom & Jerry");
    h.setText("inputPwd", "pa ss+#");
    h.tap("m_submit");
    h.frame();
    // Stops the test here if the request was not sent, since indexing an empty list on the next
    // line would be undefined behaviour.
    ASSERT_EQ(h.http.urls().size(), 1u);
    EXPECT_EQ(h.http.urls()[0], c.url);
    // The lower-cased account is written back to the input as well as to the player state, so the
    // student sees the name that was sent.
    EXPECT_EQ(h.node("inputUid").text(), "tom & jerry");
    EXPECT_EQ(h.state.player.uid, "tom & jerry");
  }
}

TEST_F(LoginScreen, GoodLoginWritesTheProfileAndOpensTheMenu) {
  start("tw");
  host.tap("m_remember");
  // The last argument holds the reply back. With the frame inside signIn and the two that follow,
  // three frames pass with the loading cover still up, and the fourth opens the menu.
  host.http.scriptBody("userLogin", testing::successReply(), 3);
  signIn("Amy", "secret1");
  host.frames(2);
  EXPECT_TRUE(host.node("m_loading").activeSelf());
  EXPECT_EQ(host.sceneName(), "Login");
  host.frame();
  EXPECT_EQ(host.sceneName(), "SelectMain");

  const std::string text = host.files.files()["myPlayer"];
  // parseProfile yields the password as it stands in the file, while ProfileStore further down
  // turns it back into plain text with the host's keys. Both are needed: one shows the file is
  // protected, the other that the password can be recovered.
  const playerState raw = parseProfile(text);
  EXPECT_NE(raw.pwd, "secret1");
  EXPECT_TRUE(raw.pwd.starts_with("v1:")) << "the password is kept protected";
  // The protected password is spliced in from the file itself, so this comparison fixes the
  // remaining values, the field names and their order. Renaming or moving a field in the profile
  // fails here.
  EXPECT_EQ(text, R"({"uid":"amy","pwd":")" + raw.pwd +
                      R"(","islogin":1,"name":"王小明","english_name":"Tommy","school_name":"Sunny Bay School","type":"n",)"
                      R"("a_expiry":"2026-08-31","b_expiry":"2026-09-30","c_expiry":"-","d_expiry":"-","e_expiry":"-",)"
                      R"("f_expiry":"-","pa_expiry":"2027-01-31","aa_expiry":"-","device_id":"aaefafbe94b25347c666392d9105ae79",)"
                      R"("language":"tw"})");
  EXPECT_EQ(ProfileStore(host.files, host.keys, host.log).read().pwd, "secret1");
}

TEST_F(LoginScreen, RefusalShowsTheServerMessageAndFocusesTheAccount) {
  start();
  // Fields are separated by a bar: the status first, then the message for the student, then a
  // version. Status 0 is a refusal, so the account input gets the focus again and no profile is
  // written.
  host.http.scriptBody("userLogin", "0|密码错误|1.4.1");
  signIn("amy", "bad");
  host.frame();
  EXPECT_EQ(msg(), "密码错误");
  EXPECT_FALSE(host.node("m_btnUpdate").activeSelf());
  EXPECT_FALSE(host.node("m_loading").activeSelf());
  EXPECT_TRUE(host.scene().focused() == &host.node("inputUid"));
  EXPECT_EQ(host.sceneName(), "Login");
  EXPECT_FALSE(host.files.exists("myPlayer"));
}

TEST_F(LoginScreen, VersionRefusedOffersTheDownloadPage) {
  start();
  // Status 14 is the refusal that can carry a download page. Two addresses follow the empty
  // fields; the first one is the page, and the second is there to catch a reader that is one field
  // off.
  host.http.scriptBody("userLogin", "14|版本过旧|1.5.0||||||||https://dl.example.test/a|https://wrong");
  signIn("amy", "pw");
  host.frame();
  // For status 14 the screen adds two ideographic spaces to the server's message; a status 0
  // message is shown unchanged, as the later "no" shows.
  EXPECT_EQ(msg(), "版本过旧\u3000\u3000");
  ASSERT_TRUE(host.node("m_btnUpdate").activeSelf());
  host.tap("m_btnUpdate");
  host.frame();
  ASSERT_EQ(host.device.openedUrls.size(), 1u);
  // The query naming the device is added by the screen; the reply carries only the bare address.
  EXPECT_EQ(host.device.openedUrls[0], "https://dl.example.test/a?device=android");
  // A later plain refusal hides the button again.
  host.http.scriptBody("userLogin", "0|no|1.5.0");
  signIn("amy", "pw");
  host.frame();
  EXPECT_EQ(msg(), "no");
  EXPECT_FALSE(host.node("m_btnUpdate").activeSelf());
}

TEST_F(LoginScreen, TransportErrorShowsTheErrorPanel) {
  start("tw");
  host.http.scriptFailure("userLogin", platform::HttpFailure::CannotConnect,
                          "Failed to connect to 127.0.0.1 port 1 after 0 ms: Couldn't connect to server");
  signIn("amy", "pw");
  host.frame();
  // The general network text appears twice, in the message line and as the second line of the
  // panel. The panel's first line names the kind of failure.
  EXPECT_EQ(msg(), "網路錯誤，請嘗試重新連接網路");
  ASSERT_TRUE(host.node("m_errormsg").activeSelf());
  EXPECT_EQ(host.node("textErrorMsg").text(), "無法連接伺服器");
  EXPECT_EQ(host.node("textErrorMsg1").text(), "網路錯誤，請嘗試重新連接網路");
  EXPECT_FALSE(host.node("m_loading").activeSelf());
  // The transport's own text is in the log, and only there.
  EXPECT_TRUE(host.log.contains("WWW Error: Failed to connect to 127.0.0.1 port 1 after 0 ms")) << host.log.all();
  host.tap("ErrorClose");
  host.frame();
  EXPECT_FALSE(host.node("m_errormsg").activeSelf());
}

TEST_F(LoginScreen, TheErrorPanelNamesTheKindOfFailureInTheEdition) {
  using F = platform::HttpFailure;
  // One row gives a failure, the transport's own words for it and the text expected in either
  // edition. Eight rows in two editions make sixteen runs, each with its own host.
  struct Case {
    F failure;
    int status;  // of an HTTP status failure, else 0
    std::string raw, cn, tw;
  };
  const Case cases[] = {
      {F::CannotConnect, 0, "Could not resolve host: api.example.test", "无法连接服务器", "無法連接伺服器"},
      {F::TimedOut, 0, "Operation too slow. Less than 1 bytes/sec transferred the last 20 seconds", "连接超时",
       "連線逾時"},
      {F::Certificate, 0, "SSL certificate problem: unable to get local issuer certificate", "证书不受信任",
       "憑證不受信任"},
      // A device clock far off: the certificate's dates, not the network, are at fault.
      {F::CertificateDate, 0, "SSL certificate problem: certificate has expired",
       "设备的日期和时间可能不正确（证书尚未生效或已过期）", "裝置的日期和時間可能不正確（憑證尚未生效或已過期）"},
      {F::CertificateDate, 0, "SSL certificate problem: certificate is not yet valid",
       "设备的日期和时间可能不正确（证书尚未生效或已过期）", "裝置的日期和時間可能不正確（憑證尚未生效或已過期）"},
      {F::HttpStatus, 500, "", "服务器错误 500", "伺服器錯誤 500"},
      {F::ConnectionLost, 0, "Recv failure: Connection reset by peer", "连接中断", "連線中斷"},
      {F::Other, 0, "URL using bad/illegal format or missing URL", "网络请求失败", "網路請求失敗"},
  };
  for (const Case& c : cases) {
    for (const std::string edition : {"cn", "tw"}) {
      TestHost h;
      h.files.files()["myLanguage"] = edition;
      h.start("Login");
      if (c.failure == F::HttpStatus) {
        // The body looks like the start of a success, so this row also shows that the HTTP status
        // decides and the body is not taken for a login.
        h.http.scriptStatus("userLogin", c.status, "1|ok");
      } else {
        h.http.scriptFailure("userLogin", c.failure, c.raw);
      }
      h.setText("inputUid", "amy");
      h.setText("inputPwd", "pw");
      h.tap("m_submit");
      // One frame handles the tap and the next one the reply; a single frame would look at the
      // panel too early.
      h.frames(2);
      const std::string& want = edition == "tw" ? c.tw : c.cn;
      ASSERT_TRUE(h.node("m_errormsg").activeSelf()) << want;
      EXPECT_EQ(h.node("textErrorMsg").text(), want);
      EXPECT_EQ(h.node("textErrorMsg1").text(),
                edition == "tw" ? "網路錯誤，請嘗試重新連接網路" : "网络错误，请尝试重新连接网络");
      EXPECT_EQ(h.node("TextMsg").text(), h.node("textErrorMsg1").text());
      // A status failure has no transport text, so its row leaves raw empty and the log is
      // expected to hold "HTTP error 500" instead. The number is fixed here, so a row with another
      // status needs its own log text.
      const std::string raw = c.raw.empty() ? "HTTP error 500" : c.raw;
      EXPECT_TRUE(h.log.contains("WWW Error: " + raw)) << h.log.all();
      EXPECT_FALSE(h.files.exists("myPlayer"));
    }
  }
}

TEST_F(LoginScreen, BrokenReplyTellsOfANetworkErrorAndStaysUsable) {
  start();
  // Status 1 means success, but the reply stops after five fields. It must be rejected as a whole:
  // bookA still has its initial "0" and no profile exists, so nothing was taken over from the
  // fields that did arrive.
  host.http.scriptBody("userLogin", "1|ok|1.4.1|1|1");
  signIn("amy", "pw");
  host.frame();
  EXPECT_EQ(msg(), message.errorNet);
  EXPECT_FALSE(host.node("m_loading").activeSelf());
  EXPECT_EQ(host.state.books.bookA, "0");
  EXPECT_FALSE(host.files.exists("myPlayer"));
  host.http.scriptBody("userLogin", testing::successReply());
  signIn("amy", "pw");
  host.frame();
  EXPECT_EQ(host.sceneName(), "SelectMain");
}

TEST_F(LoginScreen, EmptyInputsSendNothing) {
  start();
  // The three pairs run on one host, so the single check after the loop covers them together:
  // neither a missing account, a missing password nor both may reach the network.
  for (auto [uid, pwd] : {std::pair{"", "pw"}, std::pair{"amy", ""}, std::pair{"", ""}}) {
    host.node("TextMsg").setText("");  // each refusal shows the message anew
    signIn(uid, pwd);
    EXPECT_EQ(msg(), "账号或密码错误") << "'" << uid << "' '" << pwd << "'";
  }
  EXPECT_TRUE(host.http.requests().empty());
}

TEST_F(LoginScreen, SecondTapWhileWaitingIsIgnored) {
  start();
  // No reply is scripted, so the request stays open and the loading cover stays up until the test
  // answers it by its index further down.
  signIn("amy", "pw");
  // The loading cover is modal: the button behind it cannot be tapped, nor clicked directly.
  EXPECT_THROW(host.tap("m_submit"), std::runtime_error);
  // A click posted by node path does not go through tap, which throws for a covered button. The
  // screen must still not send a second request.
  host.runtime().post({engine::UiEvent::Kind::Click, 0, 0, 0, host.node("m_submit").path()});
  host.frame();
  EXPECT_EQ(host.http.requests().size(), 1u);
  // The refusal ends the wait. The sign-in after it has to send request number two, which shows
  // that the block on repeated taps is lifted again.
  host.http.reply(0, {"0|no|1.4.1"});
  host.frames(2);
  signIn("amy", "pw");
  EXPECT_EQ(host.http.requests().size(), 2u);
}

TEST_F(LoginScreen, UpdateOfferCancelledOpensTheCalendar) {
  start();
  // Replaces field 2 of the good reply, the version, with a newer one. The login itself counts as
  // done: the profile is on disk while the offer is still open, and cancelling leads to Calendar,
  // not to the SelectMain scene of a plain good login.
  host.http.scriptBody("userLogin", testing::successReply({{2, "1.9.0"}}));
  signIn("amy", "pw");
  host.frame();
  EXPECT_EQ(host.sceneName(), "Login");
  ASSERT_TRUE(host.node("m_update").activeSelf());
  EXPECT_TRUE(host.files.exists("myPlayer"));
  host.tap("CancelButton");
  host.frame();
  EXPECT_EQ(host.sceneName(), "Calendar");
}

TEST_F(LoginScreen, RememberedPasswordRules) {
  // A password of up to 20 characters is filled in again; a longer one leaves the input blank
  // while the switch stays on. Two Chinese characters plus 18 letters make 20 and are shown; one
  // more letter makes 21 and they are not. With islogin 0 the password is not shown even if one is
  // stored.
  struct Case {
    int islogin;
    std::string pwd;
    std::string shown;
    const char* image;
  } cases[] = {
      {1, std::string(20, 'p'), std::string(20, 'p'), "common/switch_on.png"},
      {1, std::string(21, 'p'), "", "common/switch_on.png"},
      {0, "secret", "", "common/switch_off.png"},
      // The limit counts characters, not bytes: 20 Chinese characters are 60 bytes.
      {1, "学学学学学学学学学学学学学学学学学学学学", "学学学学学学学学学学学学学学学学学学学学", "common/switch_on.png"},
      {1, "学学学学学学学学学学学学学学学学学学学学学", "", "common/switch_on.png"},
      {1, "密码" "abcdefghijklmnopqr", "密码" "abcdefghijklmnopqr", "common/switch_on.png"},
      {1, "密码" "abcdefghijklmnopqrs", "", "common/switch_on.png"},
      // Full-width letters and digits (U+FF21..) as an input method types them.
      {1, "ＡＡＡＡＡＡＡＡＡＡＡＡＡＡＡＡＡＡＡＡ", "ＡＡＡＡＡＡＡＡＡＡＡＡＡＡＡＡＡＡＡＡ", "common/switch_on.png"},
      {1, "１１１１１１１１１１１１１１１１１１１１１", "", "common/switch_on.png"},
  };
  for (const auto& c : cases) {
    TestHost h;
    playerState p;
    p.uid = "amy";
    p.pwd = c.pwd;
    p.islogin = c.islogin;
    p.device_id = "kept-id";
    // Writing through ProfileStore with the host's own keys stores the password in protected form,
    // so the screen can read it back. Plain text put straight into the file would be refused, as
    // the next test shows.
    ProfileStore(h.files, h.keys, h.log).write(p);
    h.start("Login");
    EXPECT_EQ(h.node("inputUid").text(), "amy");
    EXPECT_EQ(h.node("inputPwd").text(), c.shown) << c.pwd;
    EXPECT_EQ(h.state.app.isRemember, c.islogin);
    EXPECT_EQ(h.node("m_remember").image(), c.image);
    // A stored identifier is kept; a new one is not made over it.
    EXPECT_EQ(h.state.app.deviceId, "kept-id");
  }
}

TEST_F(LoginScreen, ARememberedPasswordThatDoesNotDecryptIsNeitherShownNorSent) {
  // Plain text written by a version before protection, or a value planted in the file.
  for (const std::string stored : {"oldpass", "v1:b2xkcGFzcw=="}) {
    SCOPED_TRACE(stored);
    TestHost h;
    h.files.files()["myPlayer"] = R"({"uid":"amy","pwd":")" + stored + R"(","islogin":1,"device_id":"dev9"})";
    h.start("Login");
    EXPECT_EQ(h.node("inputUid").text(), "amy");
    EXPECT_EQ(h.node("inputPwd").text(), "");
    EXPECT_EQ(h.state.app.isRemember, 1);
    h.tap("m_submit");
    h.frames(2);
    // The undecryptable value counts as no password, so submitting takes the same path as an empty
    // input and stops before the request.
    EXPECT_TRUE(h.http.requests().empty()) << "nothing is sent without a password";
    EXPECT_FALSE(h.log.contains(stored)) << h.log.all();
    // The student types it again; the next good login remembers it protected.
    h.setText("inputPwd", "newpass");
    h.http.scriptBody("userLogin", testing::successReply());
    h.tap("m_submit");
    h.frames(2);
    ASSERT_EQ(h.http.countContaining("action=userLogin"), 1u);
    const std::string text = h.files.files()["myPlayer"];
    // The file must not contain the retyped password as plain text, yet reading it with the same
    // keys must return it.
    EXPECT_EQ(text.find("newpass"), std::string::npos);
    EXPECT_EQ(ProfileStore(h.files, h.keys, h.log).read().pwd, "newpass");
  }
}

// The third press shows that the inputs form a ring: from the account, Tab leads back to the
// password.
TEST_F(LoginScreen, TabMovesBetweenTheTwoInputs) {
  start();
  host.press(Key::Tab);
  host.frame();
  EXPECT_EQ(host.scene().focused(), &host.node("inputPwd"));
  host.press(Key::Tab);
  host.frame();
  EXPECT_EQ(host.scene().focused(), &host.node("inputUid"));
  host.press(Key::Tab);
  host.frame();
  EXPECT_EQ(host.scene().focused(), &host.node("inputPwd"));
}

TEST_F(LoginScreen, BackKeyQuits) {
  start();
  host.press(Key::Back);
  host.frame();
  EXPECT_EQ(host.device.quits, 1);
}

TEST_F(LoginScreen, StartUpEditionStoredChoiceElseSystemLanguage) {
  // A missing file is nullopt and an empty one is "", and both fall back to the system language,
  // as does the unknown "xx". From the system language, zh-TW, zh_HK and zh-Hant give tw, with
  // either separator, while zh-CN and en-GB give cn.
  struct Case {
    std::optional<std::string> file;
    std::string system;
    std::string edition;
  } cases[] = {
      {"cn", "zh-TW", "cn"},       {"tw", "en-US", "tw"},      {std::nullopt, "zh-TW", "tw"},
      {std::nullopt, "zh_HK", "tw"}, {std::nullopt, "zh-Hant", "tw"}, {std::nullopt, "zh-CN", "cn"},
      {std::nullopt, "en-GB", "cn"}, {"xx", "zh-TW", "tw"},       {"", "zh-CN", "cn"},
  };
  for (const auto& c : cases) {
    TestHost h;
    if (c.file) h.files.files()["myLanguage"] = *c.file;
    h.device.language = c.system;
    h.start("Login");
    EXPECT_EQ(h.state.app.language, c.edition) << c.system;
    // The edition in use is written back at start-up, so a missing or unknown value is replaced
    // and the next start no longer depends on the system language.
    EXPECT_EQ(h.files.files()["myLanguage"], c.edition);
    const TextTable& t = c.edition == "tw" ? messageTW : message;
    EXPECT_EQ(h.node("textUid").text(), t.userid);
    EXPECT_EQ(h.node("m_bg").image(), c.edition == "tw" ? "login/bg_tw.png" : "login/bg_cn.png");
    EXPECT_EQ(h.node("m_selectTW").image(), c.edition == "tw" ? "common/switch_on.png" : "common/switch_off.png");
    if (c.file) {
      // The log holds the value as it was read, before any fallback, for example "xx" where the
      // edition became tw.
      EXPECT_TRUE(h.log.contains("myLanguage: " + *c.file));
    }
  }
}

TEST_F(LoginScreen, SelectLanguageRewritesTextsAndTheFileEvenWhenUnchanged) {
  start("cn");
  host.setText("inputUid", "amy");
  host.tap("m_btnLang");
  host.frame();
  ASSERT_TRUE(host.node("m_lang").activeSelf());
  host.tap("m_selectTW");
  host.frame();
  EXPECT_FALSE(host.node("m_lang").activeSelf());
  EXPECT_EQ(host.state.app.language, "tw");
  EXPECT_EQ(host.node("textRemember").text(), messageTW.isRemember);
  EXPECT_EQ(host.node("m_submit").image(), "login/submit_tw.png");
  EXPECT_EQ(host.files.files()["myLanguage"], "tw");
  EXPECT_EQ(host.node("inputUid").text(), "amy");

  // The tw edition is already active, so choosing it again changes nothing by itself. The planted
  // "stale" text and the write count prove that the screen still runs the whole update, with
  // exactly one write.
  const int writes = host.files.writes;
  host.node("textRemember").setText("stale");
  host.tap("m_btnLang");
  host.frame();
  host.tap("m_selectTW");
  host.frame();
  EXPECT_EQ(host.files.writes, writes + 1);
  EXPECT_EQ(host.node("textRemember").text(), messageTW.isRemember);
}

TEST_F(LoginScreen, AnEditionsLabelAndItsSwitchAreOneControl) {
  // Where on the panel a tap lands, by the rect of the object it is aimed at.
  enum class At { LabelCentre, LabelStart, LabelEnd, Gap, Switch };
  struct Case {
    std::string from, to;
    At at;
  };
  const Case cases[] = {
      {"cn", "tw", At::LabelCentre}, {"tw", "cn", At::LabelCentre}, {"cn", "tw", At::LabelStart},
      {"tw", "cn", At::LabelEnd},    {"cn", "tw", At::Gap},         {"tw", "cn", At::Gap},
      {"cn", "tw", At::Switch},      {"tw", "cn", At::Switch},
  };
  for (const Case& c : cases) {
    // Node names end in the edition's capitals, so "tw" addresses LabelTW and m_selectTW.
    const std::string suffix = c.to == "tw" ? "TW" : "CN";
    TestHost h;
    h.files.files()["myLanguage"] = c.from;
    h.start("Login");
    h.tap("m_btnLang");
    h.frame();
    ASSERT_TRUE(h.node("m_lang").activeSelf());
    const engine::Vec2 canvas = h.runtime().canvasSize();
    const engine::Rect label = engine::worldRect(h.node("Label" + suffix), canvas);
    const engine::Rect sw = engine::worldRect(h.node("m_select" + suffix), canvas);
    const float y = label.y + label.h / 2;
    float x = 0;
    switch (c.at) {
      case At::LabelCentre: x = label.x + label.w / 2; break;
      case At::LabelStart: x = label.x + 2; break;
      case At::LabelEnd: x = label.x + label.w - 2; break;
      // The switch lies left of its label, and this is the midpoint between its right edge and the
      // label's left edge. With a switch at 100 that is 60 wide and a label at 200, x is (100 + 60
      // + 200) / 2 = 180, which is inside neither.
      case At::Gap: x = (sw.x + sw.w + label.x) / 2; break;
      case At::Switch: x = sw.x + sw.w / 2; break;
    }
    // Posting raw pointer events at a point leaves it to the scene to find what lies there; a tap
    // by node name would not test the space between the two objects. Down and up share one point
    // so that they count as a click.
    h.runtime().post({engine::UiEvent::Kind::PointerDown, x, y});
    h.runtime().post({engine::UiEvent::Kind::PointerUp, x, y});
    h.frame();
    // The place is printed as its number in the enum, from 0 for LabelCentre to 4 for Switch.
    const std::string what = c.from + " -> " + c.to + " at " + std::to_string(static_cast<int>(c.at));
    EXPECT_EQ(h.state.app.language, c.to) << what;
    EXPECT_EQ(h.files.files()["myLanguage"], c.to) << what;
    EXPECT_FALSE(h.node("m_lang").activeSelf()) << what;
    EXPECT_EQ(h.node("m_select" + suffix).image(), "common/switch_on.png") << what;
    EXPECT_EQ(h.node(c.to == "tw" ? "m_selectCN" : "m_selectTW").image(), "common/switch_off.png") << what;
    EXPECT_EQ(h.node("textUid").text(), (c.to == "tw" ? messageTW : message).userid) << what;
  }
}

TEST_F(LoginScreen, TheRememberLabelAndItsSwitchAreOneControl) {
  // Taps aimed at the label's text, its far end and the switch each turn "remember" over once.
  enum class At { LabelCentre, LabelEnd, Gap, Switch };
  for (const At at : {At::LabelCentre, At::LabelEnd, At::Gap, At::Switch}) {
    TestHost h;
    h.start("Login");
    ASSERT_EQ(h.state.app.isRemember, 0);
    const engine::Vec2 canvas = h.runtime().canvasSize();
    const engine::Rect label = engine::worldRect(h.node("textRemember"), canvas);
    const engine::Rect sw = engine::worldRect(h.node("m_remember"), canvas);
    const float y = label.y + label.h / 2;
    float x = 0;
    switch (at) {
      case At::LabelCentre: x = label.x + 40; break;  // inside the four characters of the label
      // Two units inside the right edge: the label reacts over its full width, not only where
      // characters are drawn.
      case At::LabelEnd: x = label.x + label.w - 2; break;
      case At::Gap: x = (sw.x + sw.w + label.x) / 2; break;
      case At::Switch: x = sw.x + sw.w / 2; break;
    }
    const std::string what = "tap " + std::to_string(static_cast<int>(at));
    // Two taps on one host: the first turns the switch on and the second off. A tap handled by
    // both label and switch would toggle twice and leave the value at 0 after the first.
    for (const int expected : {1, 0}) {
      h.runtime().post({engine::UiEvent::Kind::PointerDown, x, y});
      h.runtime().post({engine::UiEvent::Kind::PointerUp, x, y});
      h.frame();
      EXPECT_EQ(h.state.app.isRemember, expected) << what;
      EXPECT_EQ(h.node("m_remember").image(), expected ? "common/switch_on.png" : "common/switch_off.png") << what;
    }
  }
}

TEST_F(LoginScreen, ErrorLeftByAnotherScreenIsShownOnce) {
  // Set before the scene starts, because the message is picked up at start-up. Both fields are
  // cleared afterwards, so a later visit does not show it again.
  host.state.app.isError = 1;
  host.state.app.isErrorMsg = "已在其他设备登录";
  start();
  EXPECT_EQ(msg(), "已在其他设备登录");
  EXPECT_EQ(host.state.app.isError, 0);
  EXPECT_EQ(host.state.app.isErrorMsg, "");
}

TEST_F(LoginScreen, LanguageButtonSitsBelowTheTopOfAnyWindowShape) {
  // The canvas is 1280 units wide; the button's centre goes 160 units below half its height.
  struct Case {
    int w, h;
    float y;
  } cases[] = {
      {1600, 1200, 320.0f},  // 4:3, the canvas is 960 high
      {1280, 720, 200.0f},   {1920, 1080, 200.0f}, {1600, 1000, 240.0f},
      {1000, 1000, 480.0f},  {720, 1280, 977.7778f},  // portrait: 2275.6 high
  };
  for (const auto& c : cases) {
    TestHost h;
    h.screen.widthPx = c.w;
    h.screen.heightPx = c.h;
    h.start("Login");
    EXPECT_NEAR(h.node("m_btnLang").position().y, c.y, 0.001f) << c.w << "x" << c.h;
    EXPECT_EQ(h.node("m_btnLang").position().x, 560.0f) << "the other coordinate stays as laid out";
  }
}

TEST_F(LoginScreen, ReplyArrivingAfterTheSceneWasLeftIsNotHandled) {
  start();
  signIn("amy", "pw");
  host.runtime().loadScene("Calendar");
  host.frame();
  ASSERT_EQ(host.sceneName(), "Calendar");
  EXPECT_TRUE(host.http.requests()[0].cancelled);
  // The reply is delivered although the request was cancelled, and three frames give it time to
  // act. Books, profile and scene must stay as they were.
  host.http.reply(0, {testing::successReply()});
  host.frames(3);
  EXPECT_EQ(host.state.books.bookA, "0");
  EXPECT_FALSE(host.files.exists("myPlayer"));
  EXPECT_EQ(host.sceneName(), "Calendar");
}

TEST_F(LoginScreen, TheLogNeverCarriesThePasswordItsDigestTheUrlOrTheProfile) {
  const std::string password = "Zq7!unique pw";
  start("tw");
  host.tap("m_remember");
  host.http.scriptBody("userLogin", testing::successReply());
  signIn("Amy", password);
  host.frame();
  // The login must really have gone through; otherwise the secrets would be absent from the log
  // simply because nothing had happened.
  ASSERT_EQ(host.sceneName(), "SelectMain");
  const std::string url = host.http.urls()[0];
  const std::string all = host.log.all();
  // The stored, protected form of the password is on the list too, not just the typed one. An
  // empty entry could not slip through, since find reports an empty string at position 0 and the
  // check would fail.
  for (const std::string& secret :
       {password, Md5Sum(password), url, std::string("safekey"), std::string("password="),
        host.files.files()["myPlayer"], parseProfile(host.files.files()["myPlayer"]).pwd, std::string("王小明"),
        std::string("Tommy"), std::string("Sunny Bay School"), std::string("2026-08-31")}) {
    EXPECT_EQ(all.find(secret), std::string::npos) << secret;
  }
}

TEST_F(LoginScreen, RefusalWithOnlyStatusAndMessageShowsTheMessage) {
  // versionNow stays "0.0.0" when the reply has no third field. The button depends on the download
  // address, not on status 14 alone. The error panel stays closed in each row, even for the bare
  // status that shows the network text, unlike a transport failure.
  struct Case {
    std::string reply, shown;
    bool updateButton;
    std::string versionNow, updateUrl;
  } cases[] = {
      {"0|账号不存在", "账号不存在", false, "0.0.0", ""},
      {"3|密码错误|1.4.1", "密码错误", false, "1.4.1", ""},
      // A version refusal without its download page offers nothing to download.
      {"14|请更新", "请更新\u3000\u3000", false, "0.0.0", ""},
      {"14|请更新|1.5.0|x", "请更新\u3000\u3000", false, "1.5.0", ""},
      {"14|请更新|1.5.0||||||||https://dl.example.test/a", "请更新\u3000\u3000", true, "1.5.0",
       "https://dl.example.test/a?device=android"},
      // A bare status carries no message: the student is told of a network error.
      {"0", "网络错误，请尝试重新连接网络", false, "0.0.0", ""},
  };
  for (const auto& c : cases) {
    TestHost h;
    h.files.files()["myLanguage"] = "cn";
    h.start("Login");
    h.http.scriptBody("userLogin", c.reply);
    h.setText("inputUid", "amy");
    h.setText("inputPwd", "pw");
    h.tap("m_submit");
    h.frames(2);
    EXPECT_EQ(h.node("TextMsg").text(), c.shown) << c.reply;
    EXPECT_EQ(h.node("m_btnUpdate").activeSelf(), c.updateButton) << c.reply;
    EXPECT_FALSE(h.node("m_loading").activeSelf()) << c.reply;
    EXPECT_FALSE(h.node("m_errormsg").activeSelf()) << c.reply;
    EXPECT_EQ(h.state.app.versionNowName, c.versionNow) << c.reply;
    EXPECT_EQ(h.state.books.updateUrl, c.updateUrl) << c.reply;
    EXPECT_FALSE(h.files.exists("myPlayer")) << c.reply;
  }
}

TEST_F(LoginScreen, ReturnInEitherInputSubmitsTheForm) {
  for (const char* field : {"inputUid", "inputPwd"}) {
    TestHost h;
    h.start("Login");
    h.setText("inputUid", "Amy");
    h.setText("inputPwd", "pw");
    // Tapping the input gives it the focus, and Return submits only from a focused input; the next
    // test leaves this tap out and expects no request.
    h.tap(field);
    h.frame();
    h.press(Key::Return);
    h.frame();
    ASSERT_EQ(h.http.urls().size(), 1u) << field;
    EXPECT_NE(h.http.urls()[0].find("action=userLogin"), std::string::npos);
    EXPECT_EQ(h.node("inputUid").text(), "amy");
    EXPECT_TRUE(h.node("m_loading").activeSelf());
  }
}

TEST_F(LoginScreen, ReturnWithNoInputFocusedSendsNothing) {
  start();
  host.setText("inputUid", "amy");
  host.setText("inputPwd", "pw");
  host.press(Key::Return);
  host.frame();
  EXPECT_TRUE(host.http.urls().empty());
  EXPECT_FALSE(host.node("m_loading").activeSelf());
}

}  // namespace
}  // namespace vorn
