// The screen frame shared by the menu, course, calendar, setting and audio player screens.
#include "screens/frame/frame.h"

#include <gtest/gtest.h>

#include <set>

#include "core/profile.h"
#include "headless/test_host.h"

namespace vorn {
namespace {

using headless::TestHost;
using platform::Key;

// The same fifteen scenes as the rows of kScreens. Some tests loop over this list and others over
// the table, so a framed screen has to stand in both to be covered.
const char* const kFramed[] = {"SelectMain", "Calendar",   "Setting",    "SelectA",   "SelectB",
                               "SelectPA",   "SelectPB",   "SelectAA",   "SelectAB",  "SelectTSA",
                               "SelectTSB",  "SelectEFLA", "SelectEFLB", "PlayAAudio", "PlayPAudio"};

// The screen table of the frame, written out: the operations each screen has, its
// Traditional background, what the Back key does and where the back buttons lead.
enum class Back { Toggle, CloseOrBack, OpenPanel, Nothing };
// An empty string marks a target the row does not use, because the operation is not in `ops` or
// the Back key does not change the scene. backTarget serves two purposes: on the rows that have
// startSelectA, that operation and the Back key lead to the same book page.
struct Screen {
  const char* scene;
  // The operations of kFrameOps that the screen must have; one left out here must be absent from
  // the screen.
  std::set<std::string> ops;
  bool twBackground;
  Back back;
  const char* backTarget;   // Back key with the panel closed, and startSelectA
  // Not SelectMain on every row: SelectTSB and SelectEFLB go to SelectTSA and SelectEFLA.
  const char* home;         // startSelectMain
  const char* unitPage;     // startSelectB of a player
};
// Has to stay above kScreens: objects at namespace scope in one file are initialised in the order
// of their definitions, and the rows copy this set.
const std::set<std::string> kUnitOps = {"logoutWindow", "quitApp", "logoutApp", "cancelApp",
                                        "CalendarApp", "SettingApp", "startSelectMain"};
// Takes the set by value, so kUnitOps keeps its seven names; adding startSelectA yields a separate
// set of eight.
std::set<std::string> plus(std::set<std::string> s, std::initializer_list<const char*> more) {
  for (const char* m : more) s.insert(m);
  return s;
}
const Screen kScreens[] = {
    {"SelectMain", {"logoutWindow", "quitApp", "logoutApp", "cancelApp", "CalendarApp", "SettingApp", "setFullScreen"},
     true, Back::Toggle, "", "", ""},
    {"Calendar", {"logoutWindow", "quitApp", "logoutApp", "cancelApp", "BookApp", "SettingApp"}, true, Back::Toggle, "", "", ""},
    {"Setting", {"logoutWindow", "quitApp", "logoutApp", "cancelApp", "CalendarApp", "BookApp", "startSelectMain"},
     true, Back::OpenPanel, "", "SelectMain", ""},
    {"SelectA", kUnitOps, true, Back::Toggle, "", "SelectMain", ""},
    {"SelectB", plus(kUnitOps, {"startSelectA"}), false, Back::CloseOrBack, "SelectA", "SelectMain", ""},
    {"SelectPA", kUnitOps, true, Back::Toggle, "", "SelectMain", ""},
    {"SelectPB", plus(kUnitOps, {"startSelectA"}), true, Back::CloseOrBack, "SelectPA", "SelectMain", ""},
    {"SelectAA", kUnitOps, false, Back::Toggle, "", "SelectMain", ""},
    {"SelectAB", plus(kUnitOps, {"startSelectA", "setFullScreen"}), true, Back::CloseOrBack, "SelectAA", "SelectMain", ""},
    {"SelectTSA", plus(kUnitOps, {"setFullScreen"}), false, Back::Toggle, "", "SelectMain", ""},
    {"SelectEFLA", plus(kUnitOps, {"setFullScreen"}), false, Back::Toggle, "", "SelectMain", ""},
    {"SelectTSB", plus(kUnitOps, {"setFullScreen"}), false, Back::Toggle, "", "SelectTSA", ""},
    {"SelectEFLB", plus(kUnitOps, {"setFullScreen"}), false, Back::Toggle, "", "SelectEFLA", ""},
    // The players have no log-out of their own; their panel's log-out button clears every
    // key, as the course menu does.
    {"PlayAAudio", {"logoutWindow", "quitApp", "logoutApp", "cancelApp", "CalendarApp", "SettingApp", "startSelectB", "startSelectMain"},
     false, Back::Nothing, "", "SelectMain", "SelectAB"},
    {"PlayPAudio", {"logoutWindow", "quitApp", "logoutApp", "cancelApp", "CalendarApp", "SettingApp", "startSelectB", "startSelectMain"},
     true, Back::Nothing, "", "SelectMain", "SelectPB"},
};
// The names looked up on each screen. An operation written in a row but not here would go
// unchecked.
const char* const kFrameOps[] = {"logoutWindow", "cancelApp",       "quitApp",      "logoutApp",    "CalendarApp",  "SettingApp",
                                 "BookApp",      "startSelectMain", "startSelectA", "startSelectB", "setFullScreen"};

// The frame's texts of each edition.
struct FrameTexts {
  // Filled by position in the two rows below, so a field added or moved here needs the same change
  // in both.
  const char *calendar, *book, *logout, *outQuit, *outLogout, *outCancel, *bookTitle, *calendarTitle, *settingTitle;
};
const FrameTexts kCn{"日历", "课本", "退出", "退出Vorn应用程序", "注销当前账号", "返回", "Kalo英语", "学习行事历", "修改密码"};
const FrameTexts kTw{"日曆", "課本", "離開", "離開Vorn應用程式", "登出目前帳號", "取消", "Kalo英語", "學習行事曆", "修改密碼"};

struct Frame : ::testing::Test {
  std::unique_ptr<TestHost> host;
  // Builds a new host and destroys the previous one, so a reference from an earlier open() must
  // not be used afterwards. The language is set before start(), because the texts and the
  // background are chosen while the screen starts.
  TestHost& open(const std::string& scene, const std::string& language = "tw") {
    host = std::make_unique<TestHost>();
    host->state.app.language = language;
    host->state.books.bookno = 1;  // the unit page of book videos goes back without a unit
    host->start(scene);
    return *host;
  }
};

TEST_F(Frame, EveryScreenLoadsItsLayoutAndShowsItsFrameTexts) {
  for (const char* scene : kFramed) {
    for (const char* lang : {"cn", "tw"}) {
      TestHost& h = open(scene, lang);
      if (std::string(scene) == "SelectMain" && std::string(lang) == "cn") continue;  // passes on to SelectA
      const FrameTexts& t = std::string(lang) == "tw" ? kTw : kCn;
      const std::string s = scene;
      EXPECT_EQ(h.node("outQuit").text(), t.outQuit) << s;
      EXPECT_EQ(h.node("outLogout").text(), t.outLogout) << s;
      // The layout spells the node's name this way, and the lookup has to match it.
      EXPECT_EQ(h.node("outCencal").text(), t.outCancel) << s;
      EXPECT_EQ(h.node("Title").text(), s == "Calendar" ? t.calendarTitle : s == "Setting" ? t.settingTitle : t.bookTitle);
      if (s == "Calendar") {
        EXPECT_EQ(h.node("setVersion").text(), "V 1.4.1");
      }
      if (s == "Setting") {
        EXPECT_EQ(h.node("buttonCalendar").text(), "") << "no header button texts on Setting";
        EXPECT_EQ(h.node("textVersion").text(), "v 1.4.1");
        EXPECT_EQ(h.node("textOutVersion").text(), "V 1.4.1");
        // The value is optional: Setting leaves it unset, whereas the other screens set it to
        // true.
        EXPECT_EQ(h.screen.sleepNever, std::nullopt);
      } else {
        EXPECT_EQ(h.node("buttonCalendar").text(), t.calendar) << s;
        EXPECT_EQ(h.node("buttonBook").text(), t.book) << s;
        EXPECT_EQ(h.node("buttonLogout").text(), t.logout) << s;
        EXPECT_EQ(h.node("textVersion").text(), "V 1.4.1") << s;
        EXPECT_EQ(h.screen.sleepNever, true) << s;
      }
      EXPECT_FALSE(h.node("m_logout").activeSelf()) << s;
    }
  }
}

TEST_F(Frame, TraditionalBackgroundOnlyWhereTheScreenHasOne) {
  for (const Screen& sc : kScreens) {
    TestHost& h = open(sc.scene, "tw");
    // Tested in both directions: a row marked true must end up with the Traditional picture, and
    // one marked false must not.
    EXPECT_EQ(h.node("m_bg").image().ends_with("bg_tw.png"), sc.twBackground) << sc.scene;
    if (std::string(sc.scene) == "SelectMain") continue;  // the "cn" menu passes on to SelectA
    TestHost& cn = open(sc.scene, "cn");
    EXPECT_FALSE(cn.node("m_bg").image().ends_with("bg_tw.png")) << sc.scene;
  }
  // The seven rows marked false, named again apart from the table, so that a flag changed there by
  // mistake still shows up here.
  for (const char* scene : {"SelectB", "SelectAA", "SelectTSA", "SelectTSB", "SelectEFLA", "SelectEFLB", "PlayAAudio"}) {
    TestHost& h = open(scene, "tw");
    EXPECT_FALSE(h.node("m_bg").image().ends_with("bg_tw.png")) << scene;
  }
}

TEST_F(Frame, EachScreenHasTheFrameOperationsOfItsRow) {
  for (const Screen& sc : kScreens) {
    TestHost& h = open(sc.scene);
    const auto& methods = h.scene().controller()->methods();
    for (const char* op : kFrameOps) {
      // The menu screens' own startSelectB takes the entry number; the frame's takes none.
      auto it = methods.find(op);
      const bool has = it != methods.end() && it->second.type == engine::ArgType::None;
      // An equality, so an operation the row does not list fails the test just as a missing one
      // does.
      EXPECT_EQ(has, sc.ops.count(op) == 1) << sc.scene << " " << op;
    }
  }
}

TEST_F(Frame, BackKeyOfEveryScreen) {
  for (const Screen& sc : kScreens) {
    TestHost& h = open(sc.scene);
    const std::string s = sc.scene;
    switch (sc.back) {
      case Back::Toggle:
        // The second round shows that closing restores the panel and the flag together, so that
        // the next press opens the panel again.
        for (int round = 0; round < 2; ++round) {
          h.press(Key::Back);
          h.frame();
          EXPECT_TRUE(h.node("m_logout").activeSelf()) << s;
          EXPECT_EQ(h.state.books.cancelpage, 1) << s;
          h.press(Key::Back);
          h.frame();
          EXPECT_FALSE(h.node("m_logout").activeSelf()) << s;
          EXPECT_EQ(h.state.books.cancelpage, 0) << s;
        }
        EXPECT_EQ(h.sceneName(), s);
        break;
      case Back::CloseOrBack:
        // The panel is opened with its button, since on these pages Back with the panel closed
        // would leave the page.
        h.tap("LogoutButton");
        h.frame();
        h.press(Key::Back);
        h.frame();
        EXPECT_FALSE(h.node("m_logout").activeSelf()) << s;
        EXPECT_EQ(h.state.books.cancelpage, 0) << s;
        EXPECT_EQ(h.sceneName(), s);
        // With the panel closed and the flag back at 0, the same key now leaves the page: SelectPB
        // goes to SelectPA, for example.
        h.press(Key::Back);
        h.frame();
        EXPECT_EQ(h.sceneName(), sc.backTarget) << s;
        break;
      case Back::OpenPanel:
        // Repeated presses have to keep the panel open; a toggle would close it on the second one.
        for (int i = 0; i < 3; ++i) {
          h.press(Key::Back);
          h.frame();
          EXPECT_TRUE(h.node("m_logout").activeSelf()) << s;
          EXPECT_EQ(h.state.books.cancelpage, 1) << s;
        }
        EXPECT_EQ(h.sceneName(), s);
        break;
      case Back::Nothing:
        for (int i = 0; i < 2; ++i) {
          h.press(Key::Back);
          h.frame();
        }
        EXPECT_FALSE(h.node("m_logout").activeSelf()) << s;
        EXPECT_EQ(h.state.books.cancelpage, 0) << s;
        EXPECT_EQ(h.sceneName(), s);
        break;
    }
    // Whatever the kind of screen, the Back key must not quit the application; that is left to the
    // panel's quit button.
    EXPECT_EQ(h.device.quits, 0) << s;
  }
}

TEST_F(Frame, BackAndHomeOperationsLeadWhereTheRowSays) {
  // Pairs each operation with the column of Screen that holds its target, so `sc.*op.target` reads
  // the right field: startSelectA on SelectAB gives SelectAA, and startSelectB on PlayPAudio gives
  // SelectPB.
  struct Op {
    const char* name;
    const char* Screen::*target;
  } ops[] = {{"startSelectMain", &Screen::home}, {"startSelectA", &Screen::backTarget}, {"startSelectB", &Screen::unitPage}};
  for (const Screen& sc : kScreens) {
    for (const Op& op : ops) {
      if (!sc.ops.count(op.name)) continue;
      TestHost& h = open(sc.scene);
      // Set by hand while the panel itself is closed, to see whether the operation touches the
      // flag. For startSelectA the test makes no claim about it.
      h.state.books.cancelpage = 1;
      ASSERT_TRUE(h.scene().controller()->call(op.name)) << sc.scene << " " << op.name;
      h.frame();
      EXPECT_EQ(h.sceneName(), sc.*op.target) << sc.scene << " " << op.name;
      if (std::string(op.name) != "startSelectA") {
        EXPECT_EQ(h.state.books.cancelpage, 1) << sc.scene << " " << op.name << " leaves the panel flag alone";
      }
    }
  }
}

TEST_F(Frame, CalendarPositionClearedAtStartOnlyByTheMarkedScreens) {
  const std::set<std::string> clearing = {"SelectMain", "SelectA", "SelectB", "SelectPA", "SelectPB"};
  for (const char* scene : kFramed) {
    host = std::make_unique<TestHost>();
    // Given before start(), so a zero found afterwards comes from the start of the screen.
    host->state.calendars = {2025, 3, 9, 2025, 3, 1};
    host->start(scene);
    // Works in both directions: the five screens in `clearing` must zero the field, and the other
    // ten must keep it.
    EXPECT_EQ(host->state.calendars.year == 0, clearing.count(scene) == 1) << scene;
    EXPECT_EQ(host->state.calendars.nowMonth == 0, clearing.count(scene) == 1) << scene;
  }
}

TEST_F(Frame, TypeSHidesTheCalendarButtonEverywhereButOnTheCalendar) {
  for (const char* scene : kFramed) {
    host = std::make_unique<TestHost>();
    // Set before start(), because the button's state is checked right after it, without a further
    // frame.
    host->state.player.type = "s";
    host->start(scene);
    EXPECT_EQ(host->node("m_img_calendar").activeSelf(), std::string(scene) == "Calendar") << scene;
  }
}

// Checks the kinds of Back key again with the scenes spelled out here, so the result does not
// depend on the rows of kScreens.
TEST_F(Frame, BackKeyByKindOfScreen) {
  // Toggle: open, then close.
  TestHost& m = open("SelectMain");
  m.press(Key::Back);
  m.frame();
  EXPECT_TRUE(m.node("m_logout").activeSelf());
  EXPECT_EQ(m.state.books.cancelpage, 1);
  m.press(Key::Back);
  m.frame();
  EXPECT_FALSE(m.node("m_logout").activeSelf());
  EXPECT_EQ(m.state.books.cancelpage, 0);

  // Unit pages: back to their book page when the panel is closed, else close it.
  for (auto [page, book] : {std::pair{"SelectB", "SelectA"}, std::pair{"SelectAB", "SelectAA"}, std::pair{"SelectPB", "SelectPA"}}) {
    TestHost& b = open(page);
    b.tap("LogoutButton");
    b.frame();
    b.press(Key::Back);
    b.frame();
    EXPECT_FALSE(b.node("m_logout").activeSelf());
    EXPECT_EQ(b.sceneName(), page);
    b.press(Key::Back);
    b.frame();
    EXPECT_EQ(b.sceneName(), book);
  }

  // Setting: the panel only opens.
  TestHost& s = open("Setting");
  for (int i = 0; i < 3; ++i) {
    s.press(Key::Back);
    s.frame();
    EXPECT_TRUE(s.node("m_logout").activeSelf());
    EXPECT_EQ(s.state.books.cancelpage, 1);
  }

  // Players: nothing.
  for (const char* player : {"PlayAAudio", "PlayPAudio"}) {
    TestHost& p = open(player);
    p.press(Key::Back);
    p.frame();
    EXPECT_FALSE(p.node("m_logout").activeSelf());
    EXPECT_EQ(p.sceneName(), player);
    EXPECT_EQ(p.device.quits, 0);
  }
}

// The first Back goes by the cancelpage flag and not by what is visible. SelectA starts with the
// flag still 1 and its panel closed, so that press merely takes the flag to 0, and the second
// press opens the panel.
TEST_F(Frame, StaleOpenPanelFlagIsClearedByTheFirstBackOfTheNextScreen) {
  TestHost& h = open("SelectMain");
  // Leaving through a control that does not reset the flag: the panel covers the controls,
  // but a selection made just before it opened still opens its page behind it.
  h.tap("btnBookT");
  h.frame();
  h.tap("LogoutButton");
  h.frame();
  ASSERT_EQ(h.state.books.cancelpage, 1);
  // The selection opens its page after 0.7 s, so 0.8 s passes that point while the panel is open.
  h.seconds(0.8);
  ASSERT_EQ(h.sceneName(), "SelectA");
  EXPECT_FALSE(h.node("m_logout").activeSelf());
  h.press(Key::Back);
  h.frame();
  EXPECT_FALSE(h.node("m_logout").activeSelf());
  EXPECT_EQ(h.state.books.cancelpage, 0);
  h.press(Key::Back);
  h.frame();
  EXPECT_TRUE(h.node("m_logout").activeSelf());
}

// Logging out replaces the stored profile with a blank one whose keys depend on the screen. The
// sets grow from one to the next: account has 3 keys, names 12, courses 14 and all 17. The files
// are compared as text, so the order of the keys counts as well.
TEST_F(Frame, LogoutWritesTheKeySetOfTheScreenAndKeepsOrClearsTheCalendar) {
  const std::string account = R"({"uid":"","pwd":"","islogin":0})";
  const std::string names = R"({"uid":"","pwd":"","islogin":0,"name":"","english_name":"","school_name":"",)"
                            R"("a_expiry":"","b_expiry":"","c_expiry":"","d_expiry":"","e_expiry":"","f_expiry":""})";
  const std::string courses = R"({"uid":"","pwd":"","islogin":0,"name":"","english_name":"","school_name":"","type":"",)"
                              R"("a_expiry":"","b_expiry":"","c_expiry":"","d_expiry":"","e_expiry":"","f_expiry":"",)"
                              R"("device_id":""})";
  const std::string all = R"({"uid":"","pwd":"","islogin":0,"name":"","english_name":"","school_name":"","type":"",)"
                          R"("a_expiry":"","b_expiry":"","c_expiry":"","d_expiry":"","e_expiry":"","f_expiry":"",)"
                          R"("pa_expiry":"","aa_expiry":"","device_id":"","language":""})";
  struct Case {
    const char* scene;
    std::string file;
    // True for SelectB, SelectAB and SelectPB alone.
    bool keepsCalendar;
  } cases[] = {
      {"Calendar", account, false},  {"SelectAB", account, true},  {"SelectB", account, true},
      {"SelectPB", account, true},   {"Setting", names, false},    {"SelectA", courses, false},
      {"SelectAA", courses, false},  {"SelectEFLA", courses, false}, {"SelectEFLB", courses, false},
      {"SelectPA", courses, false},  {"SelectTSA", courses, false}, {"SelectTSB", courses, false},
      {"SelectMain", all, false},    {"PlayAAudio", all, false},   {"PlayPAudio", all, false},
  };
  for (const auto& c : cases) {
    host = std::make_unique<TestHost>();
    host->state.player.uid = "amy";
    host->state.player.pwd = "pw";
    host->state.books.bookno = 1;
    // The stored device_id shows that the file is written anew and not merged: on the screens that
    // write just the account keys it has to disappear.
    host->files.files()["myPlayer"] = R"({"uid":"amy","pwd":"x","islogin":1,"device_id":"d"})";
    host->start(c.scene);
    // Set after start(), because some screens clear the position as they start. If it were set
    // earlier, SelectB and SelectPB would seem to lose it at logout although they keep it.
    host->state.calendars = {2025, 3, 9, 2025, 3, 1};
    host->tap("LogoutButton");
    host->frame();
    host->tap("LogoutConfirmButton");
    host->frame();
    EXPECT_EQ(host->sceneName(), "Login") << c.scene;
    EXPECT_EQ(host->files.files()["myPlayer"], c.file) << c.scene;
    EXPECT_EQ(host->state.player.uid, "") << c.scene;
    EXPECT_EQ(host->state.player.pwd, "") << c.scene;
    EXPECT_EQ(host->state.books.cancelpage, 0) << c.scene;
    EXPECT_EQ(host->state.calendars.year == 2025, c.keepsCalendar) << c.scene;
    // The login screen then starts empty with a new device identifier.
    EXPECT_EQ(host->node("inputUid").text(), "") << c.scene;
    EXPECT_NE(host->state.app.deviceId, "d") << c.scene;
  }
}

TEST_F(Frame, ALogoutThatCannotWriteLeavesNoRememberedPasswordForTheNextStart) {
  TestHost& h = open("SelectMain");
  h.state.player.uid = "amy";
  h.state.player.pwd = "pw";
  // The remembered password has to be on file before writes begin to fail; otherwise the logout
  // would have nothing to remove and the test would prove nothing.
  ProfileStore(h.files, h.keys, h.log).write([] {
    playerState p;
    p.uid = "amy";
    p.pwd = "remembered";
    p.islogin = 1;
    return p;
  }());
  h.files.failWrites = true;  // the disk is full
  h.tap("LogoutButton");
  h.frame();
  h.tap("LogoutConfirmButton");
  h.frame();
  EXPECT_EQ(h.sceneName(), "Login");
  // The blank profile cannot be written, so the old file has to go altogether. If it stayed, the
  // password in it would still be there at the next start.
  EXPECT_EQ(h.files.files().count("myPlayer"), 0u);
  EXPECT_EQ(h.node("inputUid").text(), "");
  EXPECT_EQ(h.node("inputPwd").text(), "");
  EXPECT_TRUE(h.log.contains("the profile was removed instead")) << h.log.all();
}

TEST_F(Frame, HeaderButtonsFollowTheSceneGraph) {
  struct Case {
    const char* scene;
    const char* button;
    const char* opens;
  } cases[] = {
      {"SelectMain", "m_img_calendar", "Calendar"}, {"SelectMain", "SettingButton", "Setting"},
      {"Calendar", "BookButton", "SelectMain"},      {"Calendar", "SettingButton", "Setting"},
      {"Setting", "m_img_calendar", "Calendar"},     {"Setting", "BookButton", "SelectMain"},
      {"Setting", "BackButton", "SelectMain"},       {"SelectA", "BackButton", "SelectMain"},
      {"SelectB", "BackButton", "SelectA"},          {"SelectPB", "BackButton", "SelectPA"},
      {"SelectAB", "BackButton", "SelectAA"},        {"SelectTSB", "BackButton", "SelectTSA"},
      {"SelectEFLB", "BackButton", "SelectEFLA"},    {"SelectTSB", "BookButton", "SelectTSA"},
      {"PlayAAudio", "BackButton", "SelectAB"},      {"PlayPAudio", "BackButton", "SelectPB"},
      {"PlayAAudio", "BookButton", "SelectMain"},    {"PlayPAudio", "m_img_calendar", "Calendar"},
      {"SelectAA", "SettingButton", "Setting"},      {"SelectEFLA", "m_img_calendar", "Calendar"},
  };
  for (const auto& c : cases) {
    TestHost& h = open(c.scene);
    // Opening and cancelling the panel first shows that a panel once closed no longer covers the
    // header buttons.
    h.tap("LogoutButton");
    h.frame();
    h.tap("CancelButton");
    h.frame();
    EXPECT_FALSE(h.node("m_logout").activeSelf());
    // BackButton and BookButton may differ or agree: on PlayAAudio they lead to SelectAB and
    // SelectMain, while on SelectTSB both lead to SelectTSA.
    h.tap(c.button);
    h.frame();
    EXPECT_EQ(h.sceneName(), c.opens) << c.scene << " " << c.button;
  }
}

TEST_F(Frame, NavigationButtonsResetTheOpenPanelButHomeAndBackDoNot) {
  TestHost& h = open("Calendar");
  // Only the flag is set; a panel that was really open would cover the button tapped next.
  h.state.books.cancelpage = 1;
  h.tap("BookButton");
  h.frame();
  EXPECT_EQ(h.state.books.cancelpage, 0);
  TestHost& a = open("SelectA");
  a.state.books.cancelpage = 1;
  a.tap("BackButton");
  a.frame();
  EXPECT_EQ(a.sceneName(), "SelectMain");
  // The flag survives this way out, so the next screen can start with it at 1 although its own
  // panel is closed.
  EXPECT_EQ(a.state.books.cancelpage, 1);
}

TEST_F(Frame, QuitButtonQuits) {
  TestHost& h = open("SelectA");
  h.tap("LogoutButton");
  h.frame();
  h.tap("QuitButton");
  h.frame();
  EXPECT_EQ(h.device.quits, 1);
}

TEST_F(Frame, FullScreenToggleSwitchesBetweenWindowAndFullScreen) {
  TestHost& h = open("SelectMain");
  h.tap("FullScreenButton");
  h.frame();
  EXPECT_EQ(h.state.app.isFullScreen, 1);
  h.tap("FullScreenButton");
  h.frame();
  EXPECT_EQ(h.state.app.isFullScreen, 0);
  // One request per tap, kept in order: the first asks for full screen and the second for a
  // window.
  ASSERT_EQ(h.screen.resolutions.size(), 2u);
  EXPECT_TRUE(h.screen.resolutions[0].full);
  EXPECT_FALSE(h.screen.resolutions[1].full);
}

TEST_F(Frame, SingleVideoPlayerBackReturnsToItsList) {
  host = std::make_unique<TestHost>();
  // Names the list the video was opened from. VideoT goes back to whatever stands here, unlike the
  // audio players, whose Back key does nothing.
  host->state.books.playPage = "SelectEFLB";
  host->start("VideoT");
  host->press(Key::Back);
  host->frame();
  EXPECT_EQ(host->sceneName(), "SelectEFLB");
}

}  // namespace
}  // namespace vorn
