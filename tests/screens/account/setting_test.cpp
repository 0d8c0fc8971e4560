// The account screen: the stored account, the forced password-change mode, the password
// rules, the change request and what a successful change does to the remembered password.
#include "screens/account/Setting.h"

#include <gtest/gtest.h>

#include "core/md5.h"
#include "core/profile.h"
#include "headless/test_host.h"

namespace vorn {
namespace {

using headless::TestHost;
using platform::Key;

// Drives the account screen headlessly: a fixture writes a profile to the host's in-memory files,
// starts the "Setting" scene, types into the three password inputs and reads back nodes, requests,
// log and files. Replies are scripted by a piece of the request's URL or handed in by index, and
// they arrive some frames after the tap, so tests step frames before checking. Shared state and
// the stored profile have to be in place before the scene starts. Table tests build a new host per
// row, so no row inherits state from the one before.
constexpr const char* kDeviceId = "0123456789abcdef0123456789abcdef";

// Appends whole strings, so with a multi-byte character n counts characters and not bytes:
// repeat("学", 20) is 20 characters in 60 bytes.
std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// The expiry fields cover the three forms the screen tells apart: a date (A, E), "-" for a course
// that stays covered (B, D, F) and "" for an uncovered course with no date (C). Changing one of
// them changes the rows expected in ShowsTheStoredAccountAndItsCourses.
playerState storedAccount() {
  playerState p;
  p.uid = "amy";
  p.islogin = 1;
  p.pwd = "oldpass1";
  p.name = "王小明";
  p.english_name = "Tommy";
  p.school_name = "Sunny Bay School";
  p.type = "n";
  p.a_expiry = "2025-08-31";
  p.b_expiry = "-";
  p.c_expiry = "";
  p.d_expiry = "-";
  p.e_expiry = "2026-01-31";
  p.f_expiry = "-";
  p.pa_expiry = "2027-01-31";
  p.aa_expiry = "-";
  p.device_id = kDeviceId;
  p.language = "cn";
  return p;
}

// Shared state and storedAccount() name the same account and password. The rewrite of the stored
// password depends on that match, so change both together.
struct SettingScreen : ::testing::Test {
  TestHost host;
  void SetUp() override {
    host.state.app.language = "cn";
    host.state.app.deviceId = kDeviceId;
    host.state.app.isCardCover = 0;
    host.state.player.uid = "amy";
    host.state.player.pwd = "oldpass1";
  }
  // Builds a new store over the host's files on every call, so what a test reads or writes goes
  // through the file contents and not through an object kept from earlier.
  ProfileStore store() { return ProfileStore(host.files, host.keys, host.log); }
  // Writes the profile first and starts the scene second, because the screen shows what is stored
  // when it opens. A failed ASSERT_TRUE returns from open() alone; the calling test carries on
  // with a scene that was not started.
  void open(const std::optional<playerState>& profile = storedAccount()) {
    if (profile) {
      ASSERT_TRUE(store().write(*profile));
    }
    host.start("Setting");
    host.frame();
  }
  void fill(const std::string& old, const std::string& pw, const std::string& pw1) {
    host.setText("inputOldPW", old);
    host.setText("inputPW", pw);
    host.setText("inputPW1", pw1);
  }
  // The single frame is enough for the request to go out but leaves the reply pending, so callers
  // step more frames before looking at the result.
  void submit() {
    host.tap("m_btn_submit");
    host.frame();
  }
  bool shown(const std::string& name) { return host.node(name).activeInHierarchy(); }
  std::string text(const std::string& name) { return host.node(name).text(); }
};

TEST_F(SettingScreen, ShowsTheStoredAccountAndItsCourses) {
  open();
  EXPECT_EQ(text("textUid"), "账户名：amy");
  EXPECT_EQ(text("textName"), "姓名：王小明");
  EXPECT_EQ(text("textEnglishName"), "英文名：Tommy");
  EXPECT_EQ(text("textSchoolName"), "Sunny Bay School");
  EXPECT_EQ(text("textVersion"), "v 1.4.1");
  EXPECT_EQ(text("textOutVersion"), "V 1.4.1");
  struct Row {
    const char* letter;
    bool covered;
    const char* date;
  } rows[] = {{"A", false, "有效期：2025-08-31"}, {"B", true, ""}, {"C", false, "有效期："},
              {"D", true, ""},                {"E", false, "有效期：2026-01-31"}, {"F", true, ""}};
  // The cover and the date text go together: "-" gives a cover and an empty date text, anything
  // else removes the cover and puts the value after the label. C, with "", therefore shows the
  // bare label "有效期：".
  for (const auto& r : rows) {
    const std::string x = r.letter;
    EXPECT_EQ(text("textCourse" + x), x + "级课程");
    EXPECT_EQ(shown("m_book" + x), r.covered) << x;
    EXPECT_EQ(text("textDate" + x), r.date) << x;
  }
  EXPECT_EQ(text("modifyPassword"), "修改密码");
  EXPECT_EQ(text("submitPassword"), "修改密码");
  EXPECT_EQ(text("cancelPassword"), "返回");
  EXPECT_EQ(text("oldPassword"), "当前密码：");
  EXPECT_EQ(text("newPassword"), "新密码：");
  EXPECT_EQ(text("newPasswordConf"), "确认新密码：");
  EXPECT_EQ(text("newPasswordText"), "长度为6-20个字符，区分大小写");
  EXPECT_EQ(host.screen.sleepNever, std::nullopt) << "this screen leaves the sleep setting alone";
}

TEST_F(SettingScreen, TraditionalEditionTexts) {
  host.state.app.language = "tw";
  open();
  EXPECT_EQ(text("textUid"), "帳號：amy");
  EXPECT_EQ(text("textCourseA"), "A級課程");
  EXPECT_EQ(text("oldPassword"), "原密碼：");
  EXPECT_EQ(text("cancelPassword"), "取消");
  EXPECT_EQ(text("newPasswordText"), "長度為6-20個字母，區分大小寫");
  EXPECT_EQ(host.node("m_bg").image(), "setting/bg_tw.png");
}

TEST_F(SettingScreen, AMissingOrDamagedProfileShowsEmptyDetails) {
  // The empty string stands for no file at all, "not json" fails to parse, and "[1,2]" parses but
  // is an array where an object is expected. All three have to end in the same empty details and
  // not in an error.
  for (const char* file : {"", "not json", "[1,2]"}) {
    TestHost h;
    h.state.app.language = "cn";
    h.state.app.isCardCover = 0;
    if (*file) h.files.files()["myPlayer"] = file;
    h.start("Setting");
    h.frame();
    EXPECT_EQ(h.node("textUid").text(), "账户名：") << file;
    EXPECT_EQ(h.node("textName").text(), "姓名：") << file;
    // Every expiry is "" (not "-"): the covers go and the date texts are bare.
    EXPECT_FALSE(h.node("m_bookA").activeSelf()) << file;
    EXPECT_EQ(h.node("textDateF").text(), "有效期：") << file;
  }
}

TEST_F(SettingScreen, TheCardFlagDecidesTheForcedPasswordMode) {
  // The flags are the expected activeSelf() of m_img_card, m_password, m_btn_cancel and m_btn_pwd.
  // With 1 the panel is open and neither the cancel nor the open button is there, so the user has
  // no way to close it; 0 is the exact reverse.
  struct Case {
    int card;
    bool img, panel, cancel, open;
  } cases[] = {{1, true, true, false, false}, {0, false, false, true, true}};
  for (const auto& c : cases) {
    TestHost h;
    h.state.app.language = "cn";
    h.state.app.isCardCover = c.card;
    h.start("Setting");
    h.frame();
    EXPECT_EQ(h.node("m_img_card").activeSelf(), c.img) << c.card;
    EXPECT_EQ(h.node("m_password").activeSelf(), c.panel) << c.card;
    EXPECT_EQ(h.node("m_btn_cancel").activeSelf(), c.cancel) << c.card;
    EXPECT_EQ(h.node("m_btn_pwd").activeSelf(), c.open) << c.card;
  }
  // Any other value leaves the four objects as laid out.
  TestHost h;
  h.state.app.isCardCover = 2;
  h.start("Setting");
  h.frame();
  EXPECT_FALSE(h.node("m_img_card").activeSelf());
  EXPECT_FALSE(h.node("m_password").activeSelf());
  EXPECT_TRUE(h.node("m_btn_cancel").activeSelf());
  EXPECT_TRUE(h.node("m_btn_pwd").activeSelf());
}

TEST_F(SettingScreen, PasswordButtonsOpenAndCloseThePanelAndTabCyclesTheInputs) {
  open();
  host.tap("m_btn_pwd");
  host.frame();
  EXPECT_TRUE(shown("m_password"));
  // The first Tab lands on inputPW, so the cycle starts as if inputOldPW had the focus. The fourth
  // press repeats the first target and proves that the cycle wraps.
  for (const char* want : {"inputPW", "inputPW1", "inputOldPW", "inputPW"}) {
    host.press(Key::Tab);
    host.frame();
    EXPECT_TRUE(host.scene().focused() == &host.node(want)) << want;
  }
  host.tap("m_btn_cancel");
  host.frame();
  EXPECT_FALSE(shown("m_password"));
}

// The order shows where two rules are broken at once: with a differing confirmation and an empty
// current password the mismatch text wins. Three empty inputs agree with each other, so they pass
// that comparison and fail on length. Length counts characters: five Chinese characters are 15
// bytes, inside 6 to 20 as bytes, and are still refused.
TEST_F(SettingScreen, PasswordRulesInTheirOrder) {
  const std::string lengthRule = "长度为6-20个字符，区分大小写";
  const std::string mismatch = "密码和确认密码不一致";
  struct Case {
    const char* what;
    std::string old, pw, pw1;
    std::string error;  // "" = the request is sent
  } cases[] = {
      {"six characters", "any", "abcdef", "abcdef", ""},
      {"twenty characters", "any", repeat("a", 20), repeat("a", 20), ""},
      {"five characters", "any", "abcde", "abcde", lengthRule},
      {"twenty-one characters", "any", repeat("a", 21), repeat("a", 21), lengthRule},
      {"confirmation differs, current empty", "", "abcdef", "abcdeg", mismatch},
      {"comparison is case-sensitive", "any", "Abcdef", "abcdef", mismatch},
      {"all three empty", "", "", "", lengthRule},
      {"current password empty", "", "abcdef", "abcdef", lengthRule},
      {"twenty Chinese characters (60 bytes)", "any", repeat("学", 20), repeat("学", 20), ""},
      {"twenty-one Chinese characters", "any", repeat("学", 21), repeat("学", 21), lengthRule},
      {"six Chinese characters", "any", repeat("密", 6), repeat("密", 6), ""},
      {"five Chinese characters (15 bytes)", "any", repeat("密", 5), repeat("密", 5), lengthRule},
  };
  // Forced mode opens the panel with the scene, so the rows need no tap on m_btn_pwd.
  for (const auto& c : cases) {
    TestHost h;
    h.state.app.language = "cn";
    h.state.app.isCardCover = 1;
    h.state.player.uid = "amy";
    h.start("Setting");
    h.frame();
    // Without this text a passing row would find the error empty whether or not submit clears it.
    // With it, an accepted input has to wipe the older message.
    h.node("newPasswordError").setText("an earlier message");
    h.setText("inputOldPW", c.old);
    h.setText("inputPW", c.pw);
    h.setText("inputPW1", c.pw1);
    h.tap("m_btn_submit");
    h.frame();
    EXPECT_EQ(h.node("newPasswordError").text(), c.error) << c.what;
    // Checks both directions: an accepted input sends one request, and a refused one sends nothing
    // to the server.
    EXPECT_EQ(h.http.countContaining("action=updateUserPassword"), c.error.empty() ? 1u : 0u) << c.what;
  }
}

// The passwords contain a space, "+" and "&" because those characters would break or change a
// query string if they went out unescaped.
TEST_F(SettingScreen, TheRequestSendsTheNewPasswordAndOnlyADigestOfTheCurrentOne) {
  host.state.app.language = "tw";
  open();
  host.tap("m_btn_pwd");
  host.frame();
  fill("old pw&1", "new pass+1", "new pass+1");
  submit();
  // A count of one also proves that opening the screen sends nothing by itself.
  ASSERT_EQ(host.http.urls().size(), 1u);
  // The new password travels percent-encoded, "new pass+1" as new%20pass%2B1, while the safekey
  // digest is taken over the plain text: shared key, account, new password, device id, in that
  // order. The current password appears only as the digest of shared key plus password. Encoding
  // before hashing would give another safekey.
  EXPECT_EQ(host.http.urls()[0],
            "https://tw.example.test/api/api_video_android_141.php?action=updateUserPassword&os=android&account=amy"
            "&password=new%20pass%2B1&deviceid=0123456789abcdef0123456789abcdef&safekey=" +
                Md5Sum(host.settings.sharedKey + "amy" + "new pass+1" + kDeviceId) +
                "&old=" + Md5Sum(host.settings.sharedKey + "old pw&1"));
  EXPECT_EQ(host.http.urls()[0].find("old%20pw"), std::string::npos);
  const std::string log = host.log.all();
  // The list holds the plain and the encoded form of the new password, the action name and the
  // digest, so a log line that prints the request URL fails here even if it leaves out the plain
  // passwords.
  for (const std::string& secret : std::vector<std::string>{"new pass+1", "new%20pass", "old pw&1", "updateUserPassword",
                                   Md5Sum(host.settings.sharedKey + "old pw&1")})
    EXPECT_EQ(log.find(secret), std::string::npos) << secret;
}

TEST_F(SettingScreen, ASuccessClosesThePanelClearsTheInputsAndShowsTheMessageForThreeSeconds) {
  open();
  host.tap("m_btn_pwd");
  host.frame();
  // The text after "1|" differs from the message expected below: on success the screen shows its
  // own sentence, and the server's wording is used only for a refusal.
  host.http.scriptBody("updateUserPassword", "1|密码已修改", 2);
  fill("oldpass1", "newpass2", "newpass2");
  submit();
  host.frames(3);
  EXPECT_FALSE(shown("m_password"));
  EXPECT_EQ(text("inputOldPW"), "");
  EXPECT_EQ(text("inputPW"), "");
  EXPECT_EQ(text("inputPW1"), "");
  EXPECT_TRUE(shown("m_message"));
  EXPECT_EQ(text("okMessage"), "你的密码修改成功，请牢记新密码");
  // 2.9 s and then 0.2 s bracket the three-second limit: still shown at 2.9, gone by 3.1.
  host.seconds(2.9);
  EXPECT_TRUE(shown("m_message"));
  host.seconds(0.2);
  EXPECT_FALSE(shown("m_message"));
  EXPECT_FALSE(host.log.contains("newpass2"));
}

TEST_F(SettingScreen, InForcedModeThePanelStaysAfterASuccess) {
  host.state.app.isCardCover = 1;
  // The panel is already open in this mode, so the inputs are filled without tapping m_btn_pwd.
  // After the success the panel and the card are expected to stay, and there is still no cancel
  // button.
  open();
  host.http.scriptBody("updateUserPassword", "1|ok");
  fill("oldpass1", "newpass2", "newpass2");
  submit();
  host.frames(2);
  EXPECT_TRUE(shown("m_password"));
  EXPECT_TRUE(shown("m_img_card"));
  EXPECT_FALSE(shown("m_btn_cancel"));
  EXPECT_EQ(text("okMessage"), "你的密码修改成功，请牢记新密码");
}

TEST_F(SettingScreen, ARefusalShowsTheServersTextAndKeepsTheInputs) {
  open();
  host.tap("m_btn_pwd");
  host.frame();
  host.http.scriptBody("updateUserPassword", "0|当前密码错误");
  fill("wrong", "newpass2", "newpass2");
  submit();
  host.frames(2);
  EXPECT_EQ(host.sceneName(), "Setting");
  EXPECT_TRUE(shown("m_password"));
  EXPECT_EQ(text("inputOldPW"), "wrong");
  EXPECT_EQ(text("inputPW"), "newpass2");
  EXPECT_EQ(text("okMessage"), "当前密码错误");
  // The password held in shared state may change only after a success; a refusal leaves it as it
  // was.
  EXPECT_EQ(host.state.player.pwd, "oldpass1");

  // A newer message gets its own three seconds.
  host.seconds(2.0);
  // The second submit reuses the inputs that the refusal left filled in. It comes 2 s into the
  // first message, so a timer left over from that message would hide the new one after about 1 s.
  // The check 2 s later catches that, and 1.2 s more passes the new message's own limit.
  host.http.scriptBody("updateUserPassword", "0|再试一次");
  submit();
  host.frames(2);
  EXPECT_EQ(text("okMessage"), "再试一次");
  host.seconds(2.0);
  EXPECT_TRUE(shown("m_message")) << "4 s after the first message, 2 s after the second";
  host.seconds(1.2);
  EXPECT_FALSE(shown("m_message"));
}

TEST_F(SettingScreen, ATransportErrorLeavesForLoginWithItsText) {
  open();
  host.tap("m_btn_pwd");
  host.frame();
  // The login text follows from the failure kind, CannotConnect, and not from the raw error text.
  // The calendar tests pass the same raw text with the kind Other and get a different sentence.
  host.http.scriptFailure("updateUserPassword", platform::HttpFailure::CannotConnect,
                          "Failed to connect to 127.0.0.1 port 1");
  fill("oldpass1", "newpass2", "newpass2");
  submit();
  host.frames(3);
  EXPECT_EQ(host.sceneName(), "Login");
  EXPECT_EQ(host.node("TextMsg").text(), "无法连接服务器");
  EXPECT_FALSE(host.log.contains("newpass2"));
}

// No reply is scripted, so the request stays out until reply(0, ...) answers it. That holds the
// screen in its waiting state for as long as the test needs.
TEST_F(SettingScreen, ASecondSubmitWhileWaitingIsIgnored) {
  open();
  host.tap("m_btn_pwd");
  host.frame();
  fill("oldpass1", "newpass2", "newpass2");
  // The tap gives the input the focus; Return submits from a focused input.
  host.tap("inputPW1");
  host.frame();
  host.press(Key::Return);
  host.frame();
  EXPECT_EQ(host.http.countContaining("action=updateUserPassword"), 1u);
  EXPECT_FALSE(host.node("m_btn_submit").interactable());
  EXPECT_TRUE(shown("m_submitBusy"));
  // The waiting state is guarded twice: the button stops taking taps, and Return, which does not
  // go through the button, must be ignored as well. The request count after the second Return
  // checks the latter.
  EXPECT_THROW(host.tap("m_btn_submit"), std::runtime_error) << "the busy button takes no tap";
  host.press(Key::Return);
  host.frame();
  EXPECT_EQ(host.http.countContaining("action=updateUserPassword"), 1u);
  host.http.reply(0, {"1|ok", {}, 1});
  host.frames(2);
  EXPECT_TRUE(host.node("m_btn_submit").interactable());
  EXPECT_FALSE(shown("m_submitBusy"));
  EXPECT_EQ(text("okMessage"), "你的密码修改成功，请牢记新密码");
}

TEST_F(SettingScreen, ReturnInAnInputSubmits) {
  open();
  host.tap("m_btn_pwd");
  host.frame();
  fill("oldpass1", "newpass2", "newpass2");
  host.tap("inputPW1");
  host.frame();
  host.press(Key::Return);
  host.frame();
  EXPECT_EQ(host.http.countContaining("action=updateUserPassword"), 1u);
}

// The file is rewritten only when the stored profile has islogin 1 and belongs to the account that
// is signed in. In all three rows the password in shared state still becomes the new one, because
// later requests in this session depend on it.
TEST_F(SettingScreen, ASuccessfulChangeIsTheRememberedPasswordFromNowOn) {
  struct Case {
    const char* what;
    int islogin;
    std::string uid;
    bool rewritten;
  } cases[] = {
      {"remember on", 1, "amy", true},
      {"remember off", 0, "amy", false},
      {"profile of another account", 1, "bob", false},
  };
  for (const auto& c : cases) {
    TestHost h;
    h.state.app.language = "cn";
    h.state.app.isCardCover = 1;
    h.state.app.deviceId = kDeviceId;
    h.state.player.uid = "amy";
    h.state.player.pwd = "oldpass1";
    playerState before = storedAccount();
    before.islogin = c.islogin;
    before.uid = c.uid;
    // A profile that does not remember its password holds an empty one, so this row also shows
    // that a change does not start storing it.
    if (c.islogin == 0) before.pwd = "";
    ProfileStore s(h.files, h.keys, h.log);
    ASSERT_TRUE(s.write(before));
    // Keeps the raw file text, so the rows without a rewrite are compared byte for byte and not
    // just by their parsed fields.
    const std::string fileBefore = h.files.files()["myPlayer"];
    h.start("Setting");
    h.frame();
    h.http.scriptBody("updateUserPassword", "1|ok");
    h.setText("inputOldPW", "oldpass1");
    h.setText("inputPW", "newpass2");
    h.setText("inputPW1", "newpass2");
    h.tap("m_btn_submit");
    h.frames(3);
    EXPECT_EQ(h.state.player.pwd, "newpass2") << c.what;
    const std::string fileAfter = h.files.files()["myPlayer"];
    if (c.rewritten) {
      playerState want = before;
      want.pwd = "newpass2";
      // Reads through a new store, so the expected value has to come from the file. Comparing the
      // whole record catches a rewrite that drops or resets another field.
      EXPECT_EQ(ProfileStore(h.files, h.keys, h.log).read(), want) << c.what << ": every other key unchanged";
      EXPECT_EQ(fileAfter.find("newpass2"), std::string::npos) << c.what << ": stored protected";
      // Parses the raw file without going through the store: islogin stays readable there while
      // the password is not found in plain text.
      EXPECT_EQ(parseProfile(fileAfter).islogin, 1);
    } else {
      EXPECT_EQ(fileAfter, fileBefore) << c.what;
    }
  }
}

TEST_F(SettingScreen, AFailedProfileWriteKeepsTheOlderFile) {
  open();
  const std::string fileBefore = host.files.files()["myPlayer"];
  // Set after open(), because open() writes the profile itself and asserts that the write
  // succeeded.
  host.files.failWrites = true;
  host.tap("m_btn_pwd");
  host.frame();
  host.http.scriptBody("updateUserPassword", "1|ok");
  fill("oldpass1", "newpass2", "newpass2");
  submit();
  host.frames(2);
  EXPECT_EQ(host.files.files()["myPlayer"], fileBefore);
  // The server has accepted the new password by now, so shared state has to follow even though the
  // file still holds the old one.
  EXPECT_EQ(host.state.player.pwd, "newpass2");
  EXPECT_EQ(text("okMessage"), "你的密码修改成功，请牢记新密码") << "the change itself succeeded";
}

TEST_F(SettingScreen, TypeSHidesTheCalendarButton) {
  // storedAccount() keeps type "n", so the button is hidden by the type in shared state and not by
  // the one in the profile file.
  host.state.player.type = "s";
  open();
  EXPECT_FALSE(shown("m_img_calendar"));
}

// The comparisons are strict, so rectangles that only share an edge do not overlap. One that
// begins at y = 516, where a message at 444 with height 72 ends, is still clear of it.
bool overlaps(const engine::Rect& a, const engine::Rect& b) {
  return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

TEST_F(SettingScreen, TheResultMessageCoversNoButtonInputOrAccountText) {
  // Both modes: the open button (normal) and the card (forced) sit where the message is not.
  for (const int cover : {0, 1}) {
    // One host is reused: open() writes the profile again and restarts the scene, which makes it
    // take up the new mode.
    host.state.app.isCardCover = cover;
    open();
    const engine::Vec2 canvas = host.runtime().canvasSize();
    const engine::Rect msg = engine::worldRect(host.node("m_message"), canvas);
    EXPECT_FLOAT_EQ(msg.x, 40);
    EXPECT_FLOAT_EQ(msg.y, 444);
    EXPECT_FLOAT_EQ(msg.w, 420);
    EXPECT_FLOAT_EQ(msg.h, 72);
    // Positions are compared whether or not a node is active, so the list can hold m_btn_pwd and
    // m_img_card together although the two modes show one or the other.
    for (const char* name : {"textName", "textEnglishName", "textUid", "textSchoolName", "m_btn_pwd", "m_img_card",
                             "inputOldPW", "inputPW", "inputPW1", "newPasswordText", "newPasswordError", "m_btn_submit",
                             "m_btn_cancel"})
      EXPECT_FALSE(overlaps(msg, engine::worldRect(host.node(name), canvas))) << "the message covers " << name << " (mode " << cover << ")";
  }
}

TEST_F(SettingScreen, TheHeaderButtonsWithoutLabelsAreIconButtons) {
  open();
  const engine::Vec2 canvas = host.runtime().canvasSize();
  struct Case {
    const char* button;
    const char* icon;
    float x;  // left edge on the canvas
  };
  // The buttons are 80 wide and 96 apart, 887, 983, 1079, 1175, which leaves gaps of 16 between
  // them.
  for (const Case c : {Case{"m_img_calendar", "CalendarIcon", 887}, Case{"BookButton", "BookIcon", 983},
                       Case{"SettingButton", "SettingIcon", 1079}, Case{"LogoutButton", "LogoutIcon", 1175}}) {
    const engine::Rect b = engine::worldRect(host.node(c.button), canvas);
    EXPECT_FLOAT_EQ(b.x, c.x) << c.button;
    EXPECT_FLOAT_EQ(b.y, 14) << c.button;
    EXPECT_FLOAT_EQ(b.w, 80) << c.button;
    EXPECT_FLOAT_EQ(b.h, 64) << c.button;
    const engine::Rect i = engine::worldRect(*host.node(c.button).child(c.icon), canvas);
    // An offset of 20 centres an icon 40 wide in a button of 80: (80 - 40) / 2. Changing the size
    // of either moves this number.
    EXPECT_FLOAT_EQ(i.x, c.x + 20) << c.icon << " is centred in its button";
    EXPECT_FLOAT_EQ(i.y, 26) << c.icon;
  }
  // The label nodes stay in the layout with empty text, so a lookup by name still finds them.
  EXPECT_EQ(text("buttonCalendar"), "");
  EXPECT_EQ(text("buttonLogout"), "");
}

}  // namespace
}  // namespace vorn
