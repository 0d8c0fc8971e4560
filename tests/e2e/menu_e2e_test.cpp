// Sign-in to the course menu and back out again, end to end: the driver runs the real app
// against the reference school server, started by the test with a database seeded by the
// admin tool and a CA the test made.
#include <gtest/gtest.h>

#include "e2e/driver_harness.h"
#include "e2e/reference_server.h"
#include "tls_fixture.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace e2e;

class MenuEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server.ok()) << server.log(); }
  // Each run starts as a new installation (its own data folder), so remembered inputs of
  // an earlier run do not mix with what the script types.
  std::vector<std::string> args() {
    data = tmp / ("data" + std::to_string(++runs));
    return {"--api-host", server.url(), "--shared-key", kSharedKey, "--extra-ca", (tmp / "ca.pem").string(), "--data-dir",
            data.string()};
  }
  std::string dump() const { return "dump " + (tmp / "dump.json").string() + "\n"; }
  // A dump of its own, read back with readDump(tmp / name).
  std::string dumpTo(const std::string& name) const { return "dump " + (tmp / name).string() + "\n"; }
  // The form is reached by what its controls do, not by their object names.
  DriverRun run(const std::string& script) { return runDriver(args(), script, tmp.path()); }

  testing::TempFolder tmp;
  ReferenceServer server{tmp.path(), kSharedKey, kDemoPassword};
  fs::path data;
  int runs = 0;
};

TEST_F(MenuEndToEnd, HeldCoursesAreUncoveredAndTheBookEntryOpensItsUnitsPage) {
  // demo_one holds picture book A only: entries 1, 4 and 5 open, phonics and advance covered.
  const DriverRun r = run(signInScript("tw", "demo_one") + "wait-scene SelectMain 20\nsleep 1\n" + dump() + "screenshot " +
                          (tmp / "menu_tw.png").string() + "\n");
  ASSERT_EQ(r.exitCode, 0) << r.err << server.log();
  EXPECT_EQ(at(obj(r, "m_bookT"), "visible"), false);
  EXPECT_EQ(at(obj(r, "m_bookTS"), "visible"), false);
  EXPECT_EQ(at(obj(r, "m_bookEFL"), "visible"), false);
  EXPECT_EQ(at(obj(r, "m_bookP"), "visible"), true);
  EXPECT_EQ(at(obj(r, "m_bookA"), "visible"), true);
  EXPECT_EQ(at(obj(r, "btnBookA"), "visible"), true) << "the entrance has shown every entry";
  EXPECT_EQ(at(obj(r, "Title"), "text"), "Kalo英語");
  EXPECT_EQ(at(obj(r, "btnBookT"), "onClick"), json::parse(R"({"call":"startSelectB","arg":1})"));
  EXPECT_EQ(at(obj(r, "btnBookEFL"), "onClick"), json::parse(R"({"call":"startSelectB","arg":5})"));
  EXPECT_EQ(pngSize(tmp / "menu_tw.png"), std::make_pair(1280, 720));

  // What the sign-in handed to the menu: the account and its entitlements.
  EXPECT_EQ(stateField(r, "player.uid"), "demo_one");
  EXPECT_EQ(stateField(r, "player.name"), "陈小美");
  EXPECT_EQ(stateField(r, "player.type"), "n");
  EXPECT_FALSE(at(r.dump, "player").contains("pwd"));
  EXPECT_EQ(r.dump.dump().find(kDemoPassword), std::string::npos) << "the password is nowhere in the dump";
  EXPECT_EQ(stateField(r, "app.language"), "tw");
  EXPECT_EQ(stateField(r, "books.bookA"), "1");
  for (const char* flag : {"books.bookB", "books.bookC", "books.bookD", "books.bookE", "books.bookF", "books.bookPA",
                           "books.bookAA"})
    EXPECT_EQ(stateField(r, flag), "0") << flag;
  EXPECT_EQ(stateField(r, "books.bookselect"), 0) << "nothing picked yet";

  // The tap shakes the entry and commits the pick at once; the units page opens about
  // 0.7 s later, not at once, and finds the pick in books.
  const std::string toMenu = signInScript("tw", "demo_one") + "wait-scene SelectMain 20\nsleep 1\ntap-bound startSelectB 1\n";
  // The early look comes well before the 0.7 s so that a slow frame on a busy machine
  // cannot carry it past the wait.
  const DriverRun early = run(toMenu + "sleep 0.3\n" + dump() + "wait-scene SelectA 5\n");
  ASSERT_EQ(early.exitCode, 0) << early.err;
  EXPECT_EQ(at(early.dump, "scene"), "SelectMain") << "still on the menu 0.3 s after the tap";
  EXPECT_EQ(stateField(early, "books.bookselect"), 1);
  const DriverRun late = run(toMenu + "sleep 0.85\n" + dump());
  ASSERT_EQ(late.exitCode, 0) << late.err;
  EXPECT_EQ(at(late.dump, "scene"), "SelectA") << "the units page 0.85 s after the tap";
  EXPECT_EQ(stateField(late, "books.bookselect"), 1);
  EXPECT_EQ(stateField(late, "books.bookA"), "1");
}

TEST_F(MenuEndToEnd, EachEntryOpensTheFirstPageOfItsFamilyAndTheHomeButtonComesBack) {
  // demo holds every course, so no cover is in the way. Each entry is tapped by its
  // handler; every page of a family comes back through its startSelectMain.
  const struct {
    int entry;
    const char* scene;
  } entries[] = {{1, "SelectA"}, {2, "SelectPA"}, {3, "SelectAA"}, {4, "SelectTSA"}, {5, "SelectEFLA"}};
  std::string script = signInScript("tw", "demo") + "wait-scene SelectMain 20\nsleep 0.5\n";
  for (const auto& e : entries) {
    const std::string n = std::to_string(e.entry);
    script += "tap-bound startSelectB " + n + "\n" + dumpTo("tapped" + n + ".json") + "wait-scene " + e.scene +
              " 5\nframes 2\n" + dumpTo("page" + n + ".json") +
              "tap-bound startSelectMain\nwait-scene SelectMain 5\nsleep 0.5\n";
  }
  const DriverRun r = run(script + dump());
  ASSERT_EQ(r.exitCode, 0) << r.err << server.log();
  EXPECT_EQ(at(r.dump, "history"), json::array({"Login", "SelectMain", "SelectA", "SelectMain", "SelectPA", "SelectMain",
                                            "SelectAA", "SelectMain", "SelectTSA", "SelectMain", "SelectEFLA",
                                            "SelectMain"}));
  for (const auto& e : entries) {
    const std::string n = std::to_string(e.entry);
    const json tapped = readDump(tmp / ("tapped" + n + ".json"));
    EXPECT_EQ(at(tapped, "scene"), "SelectMain") << "entry " << n << " waits for its shake";
    EXPECT_EQ(stateField(tapped, "books.bookselect"), e.entry);
    const json page = readDump(tmp / ("page" + n + ".json"));
    EXPECT_EQ(at(page, "scene"), e.scene);
    EXPECT_EQ(stateField(page, "books.bookselect"), e.entry) << e.scene << " finds the pick";
  }
  EXPECT_EQ(stateField(r, "books.bookselect"), 5) << "coming back does not change the pick";
}

TEST_F(MenuEndToEnd, TapBoundFailsLikeTapAndNamesTheHandler) {
  const std::string onMenu = signInScript("tw", "demo_one") + "wait-scene SelectMain 20\nsleep 1\n";
  const struct {
    std::string script, error;
  } cases[] = {
      // Phonics is not held: its entry lies under the lock cover.
      {onMenu + "tap-bound startSelectB 2\n",
       "line 10: no object bound to startSelectB(2) can be tapped: 'btnBookP' is covered by "
       "'Canvas/m_scroll_view/Entry2/m_bookP'"},
      // Without an argument only a binding without one matches.
      {onMenu + "tap-bound startSelectB\n",
       "line 10: no object of scene SelectMain has its click bound to startSelectB() (it binds startSelectB(1), "
       "startSelectB(2), startSelectB(3), startSelectB(4), startSelectB(5))"},
      {onMenu + "tap-bound startSelectB 9\n",
       "line 10: no object of scene SelectMain has its click bound to startSelectB(9) (it binds startSelectB(1), "},
      // A quoted argument is a string; the entries pass numbers.
      {onMenu + "tap-bound startSelectB \"1\"\n",
       "line 10: no object of scene SelectMain has its click bound to startSelectB(\"1\") (it binds startSelectB(1), "},
      // Both update buttons of the login screen are hidden until the server asks for an update.
      {"tap-bound updateOpenUrl\n",
       "line 1: no object bound to updateOpenUrl() can be tapped: 'm_btnUpdate' is hidden; 'UpdateButton' is hidden"},
      {"tap-bound selectLanguage xx\n",
       "line 1: no object of scene Login has its click bound to selectLanguage(xx) (it binds selectLanguage(\"cn\"), "
       "selectLanguage(\"tw\"))"},
      // The language panel is hidden until its button is tapped: the edition's choice and
      // the switch inside it, both bound.
      {"tap-bound selectLanguage cn\n",
       "line 1: no object bound to selectLanguage(cn) can be tapped: 'ChoiceCN' is hidden; 'm_selectCN' is hidden"},
  };
  for (const auto& c : cases) {
    const DriverRun r = run(c.script);
    EXPECT_EQ(r.exitCode, 1) << c.script;
    EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
  }
}

TEST_F(MenuEndToEnd, LogOutReturnsToLoginWithTheClearedProfile) {
  const DriverRun r = run(signInScript("tw", "demo") + "wait-scene SelectMain 20\nsleep 0.5\n" + dumpTo("menu.json") +
                          "tap-bound logoutWindow\n" + dumpTo("panel.json") +
                          "tap-bound logoutApp\nwait-scene Login 5\nframes 2\n" + dump());
  ASSERT_EQ(r.exitCode, 0) << r.err << server.log();
  const json menu = readDump(tmp / "menu.json"), panel = readDump(tmp / "panel.json");
  EXPECT_EQ(stateField(menu, "player.uid"), "demo");
  EXPECT_EQ(stateField(menu, "books.cancelpage"), 0);
  EXPECT_EQ(stateField(panel, "books.cancelpage"), 1) << "the panel is open";
  EXPECT_EQ(at(obj(DriverRun{0, "", panel}, "m_logout"), "visible"), true);

  EXPECT_EQ(at(r.dump, "history"), json::array({"Login", "SelectMain", "Login"}));
  EXPECT_EQ(at(obj(r, "inputUid"), "text"), "");
  // The log-out handed an empty account and a closed panel to the login screen.
  EXPECT_EQ(stateField(r, "player.uid"), "");
  EXPECT_EQ(stateField(r, "books.cancelpage"), 0);
  for (const char* f : {"calendars.year", "calendars.month", "calendars.day", "calendars.nowYear",
                        "calendars.nowMonth", "calendars.nowDay"})
    EXPECT_EQ(stateField(r, f), 0) << f;
  for (const json* d : {&menu, &panel, &r.dump}) {
    EXPECT_FALSE(at((*d), "player").contains("pwd"));
    EXPECT_EQ(d->dump().find(kDemoPassword), std::string::npos) << "the password is nowhere in a dump";
  }
  // The menu's log-out clears every key of the profile, in the file's order.
  EXPECT_EQ(testing::readFile(data / "myPlayer"),
            R"({"uid":"","pwd":"","islogin":0,"name":"","english_name":"","school_name":"","type":"",)"
            R"("a_expiry":"","b_expiry":"","c_expiry":"","d_expiry":"","e_expiry":"","f_expiry":"",)"
            R"("pa_expiry":"","aa_expiry":"","device_id":"","language":""})");
}

TEST_F(MenuEndToEnd, SimplifiedEditionGoesThroughTheMenuToTheUnitsPage) {
  const DriverRun r = run(signInScript("cn", "demo") + "wait-scene SelectA 20\nframes 2\n" + dump() + "screenshot " +
                          (tmp / "units_cn.png").string() + "\n");
  ASSERT_EQ(r.exitCode, 0) << r.err << server.log();
  EXPECT_EQ(at(r.dump, "history"), json::array({"Login", "SelectMain", "SelectA"}));
  EXPECT_EQ(at(obj(r, "Title"), "text"), "Kalo英语");
  EXPECT_EQ(stateField(r, "app.language"), "cn");
  EXPECT_EQ(stateField(r, "books.bookselect"), 0) << "the cn edition passes the menu without a pick";
  EXPECT_EQ(pngSize(tmp / "units_cn.png"), std::make_pair(1280, 720));
}

TEST_F(MenuEndToEnd, MenuOfTheTraditionalEditionForAnAccountHoldingEverything) {
  const DriverRun r = run(signInScript("tw", "demo") + "wait-scene SelectMain 20\nsleep 1.2\n" + dump() + "screenshot " +
                          (tmp / "menu_tw_all.png").string() + "\n");
  ASSERT_EQ(r.exitCode, 0) << r.err << server.log();
  for (const char* cover : {"m_bookT", "m_bookP", "m_bookA", "m_bookTS", "m_bookEFL"})
    EXPECT_EQ(at(obj(r, cover), "visible"), false) << cover;
  for (const char* flag : {"books.bookA", "books.bookB", "books.bookC", "books.bookD", "books.bookE", "books.bookF",
                           "books.bookPA", "books.bookAA"})
    EXPECT_EQ(stateField(r, flag), "1") << flag;
  EXPECT_EQ(stateField(r, "player.name"), "王小明");
  EXPECT_EQ(pngSize(tmp / "menu_tw_all.png"), std::make_pair(1280, 720));
}

}  // namespace
}  // namespace vorn
