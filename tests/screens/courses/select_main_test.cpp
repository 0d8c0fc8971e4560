/*
 * Plays the course menu on a headless host: a test writes its flags and language into the host's
 * state, starts the scene, steps frames and then reads the nodes, the stored number and the name
 * of the scene. The state has to be complete before the start, since the tests read the covers
 * straight after it. Most tap tests first let a second pass, so that the entrance's own scaling
 * cannot be taken for the shake of a tap. The last test runs the same steps twice over, first to
 * measure the wait and then to place a log-out on its final frame.
 */
#include "screens/courses/SelectMain.h"

#include <gtest/gtest.h>

#include "headless/test_host.h"

namespace vorn {
namespace {

using headless::TestHost;

// Tests that loop over cases build a fresh TestHost for each one, so that flags, scene and running
// animations do not carry over; the fixture's host serves the single runs.
struct Menu : ::testing::Test {
  TestHost host;
  // Sets "tw" before the start, because with "cn" the menu hands over to "SelectA" at the end of
  // the first frame.
  void start(std::initializer_list<std::pair<std::string*, const char*>> flags = {}) {
    for (auto [field, value] : flags) *field = value;
    host.state.app.language = "tw";
    host.start("SelectMain");
  }
  bool covered(const char* cover) { return host.node(cover).activeSelf(); }
  engine::Vec3 scaleOf(int n) { return host.node("btnTransform" + std::to_string(n)).scale(); }
};

// One of the books A to F is enough to lift the T, TS and EFL covers together, as bookC alone does
// in the second case; bookPA and bookAA each lift just their own.
TEST_F(Menu, CoversFollowTheEntitlementFlags) {
  struct Case {
    std::vector<std::string> held;  // flags set to "1"
    bool t, p, a, ts, efl;          // covers still shown
  } cases[] = {
      {{}, true, true, true, true, true},
      {{"bookC"}, false, true, true, false, false},
      {{"bookPA"}, true, false, true, true, false},
      {{"bookAA"}, true, true, false, true, false},
      {{"bookF", "bookAA"}, false, true, false, false, false},
      {{"bookA", "bookB", "bookC", "bookD", "bookE", "bookF", "bookPA", "bookAA"}, false, false, false, false, false},
  };
  for (const auto& c : cases) {
    TestHost h;
    auto& b = h.state.books;
    std::map<std::string, std::string*> fields = {{"bookA", &b.bookA}, {"bookB", &b.bookB}, {"bookC", &b.bookC},
                                                 {"bookD", &b.bookD}, {"bookE", &b.bookE}, {"bookF", &b.bookF},
                                                 {"bookPA", &b.bookPA}, {"bookAA", &b.bookAA}};
    for (auto& f : c.held) *fields.at(f) = "1";
    // In the cases that do not hold bookB it becomes "yes", so the first case, with five covers
    // still shown, also proves that a filled flag is not enough.
    b.bookB = b.bookB == "1" ? "1" : "yes";  // only "1" counts
    h.start("SelectMain");
    EXPECT_EQ(h.node("m_bookT").activeSelf(), c.t);
    EXPECT_EQ(h.node("m_bookP").activeSelf(), c.p);
    EXPECT_EQ(h.node("m_bookA").activeSelf(), c.a);
    EXPECT_EQ(h.node("m_bookTS").activeSelf(), c.ts);
    EXPECT_EQ(h.node("m_bookEFL").activeSelf(), c.efl);
  }
}

TEST_F(Menu, SimplifiedEditionPassesStraightOnToTheUnitsPage) {
  host.state.app.language = "cn";
  // Starts from a filled date, so that the year 0 read after the start shows a reset and not a
  // value that was there before.
  host.state.calendars = {2025, 3, 9, 2025, 3, 1};
  host.start("SelectMain");
  EXPECT_EQ(host.sceneName(), "SelectMain");  // the switch takes effect at the end of the frame
  EXPECT_EQ(host.state.calendars.year, 0);    // the remaining set-up still ran
  EXPECT_FALSE(host.node("m_scroll_view").activeSelf());
  host.frame();
  EXPECT_EQ(host.sceneName(), "SelectA");
}

TEST_F(Menu, EntranceShowsAndPunchesTheGroupsOneTenthOfASecondApart) {
  // At a hundredth of a second per frame the frame counts below read as time: 5 frames are 0.05 s,
  // 11 are 0.11 s and 21 are 0.21 s, each just past or short of a group's turn.
  host.dt = 1.0 / 100;
  start();
  EXPECT_TRUE(host.node("m_scroll_view").activeSelf());
  EXPECT_TRUE(host.node("btnBookT").activeSelf());
  EXPECT_TRUE(host.node("btnBookTS").activeSelf());
  EXPECT_FALSE(host.node("btnBookP").activeSelf());
  EXPECT_FALSE(host.node("btnBookEFL").activeSelf());
  EXPECT_FALSE(host.node("btnBookA").activeSelf());
  host.frames(5);
  EXPECT_NE(scaleOf(1).x, 1);  // punched at once
  EXPECT_NE(scaleOf(4).x, 1);
  EXPECT_EQ(scaleOf(2).x, 1);
  EXPECT_FALSE(host.node("btnBookP").activeSelf());
  host.frames(6);  // 0.11 s
  EXPECT_TRUE(host.node("btnBookP").activeSelf());
  EXPECT_TRUE(host.node("btnBookEFL").activeSelf());
  EXPECT_FALSE(host.node("btnBookA").activeSelf());
  host.frames(10);  // 0.21 s
  EXPECT_TRUE(host.node("btnBookA").activeSelf());
  EXPECT_EQ(scaleOf(1).z, 1);  // z is never punched
  // The scales are compared exactly, so a punch has to end on the starting scale itself and not
  // merely near it.
  host.frames(100);
  for (int n = 1; n <= 5; ++n) EXPECT_EQ(scaleOf(n), (engine::Vec3{1, 1, 1})) << n;
}

TEST_F(Menu, TapShakesTheEntryAndOpensItsFamilySevenTenthsLater) {
  struct Case {
    int n;
    const char* button;
    const char* scene;
  } cases[] = {{1, "btnBookT", "SelectA"},
               {2, "btnBookP", "SelectPA"},
               {3, "btnBookA", "SelectAA"},
               {4, "btnBookTS", "SelectTSA"},
               {5, "btnBookEFL", "SelectEFLA"}};
  for (const auto& c : cases) {
    TestHost h;
    // bookA opens entries 1, 4 and 5; entries 2 and 3 need bookPA and bookAA.
    h.state.books.bookA = h.state.books.bookPA = h.state.books.bookAA = "1";
    h.start("SelectMain");
    h.seconds(1.0);  // entrance over
    h.tap(c.button);
    h.frame();
    EXPECT_EQ(h.state.books.bookselect, c.n);
    h.frames(3);
    EXPECT_NE(h.node("btnTransform" + std::to_string(c.n)).scale().x, 1) << "shaking";
    // At 60 frames a second, 3 frames and 0.6 s come to 0.65 s after the tap's frame, still inside
    // the wait; the next 0.1 s brings it to 0.75 s, past the end.
    h.seconds(0.6);
    EXPECT_EQ(h.sceneName(), "SelectMain") << c.n;
    h.seconds(0.1);
    EXPECT_EQ(h.sceneName(), c.scene) << c.n;
  }
}

TEST_F(Menu, CoveredEntryCannotBeOpened) {
  start();
  host.seconds(1.0);
  // Raw pointer events name no button, so the cover can catch them; no flag is set, and bookselect
  // staying 0 shows that the handler did not run.
  host.runtime().post({engine::UiEvent::Kind::PointerDown, 160, 330});
  host.runtime().post({engine::UiEvent::Kind::PointerUp, 160, 330});
  host.frame();
  EXPECT_EQ(host.state.books.bookselect, 0);
}

TEST_F(Menu, SecondTapWithinTheWaitKeepsTheLaterNumberAndTheFirstSceneOpens) {
  host.state.books.bookA = "1";
  start();
  host.seconds(1.0);
  host.tap("btnBookT");
  host.frame();
  host.seconds(0.3);
  host.tap("btnBookTS");
  host.frame();
  EXPECT_EQ(host.state.books.bookselect, 4);
  // About 0.77 s after the first tap but only 0.45 s after the second, so just the first wait has
  // ended. Its scene was settled at the tap: bookselect already holds 4, yet "SelectA" opens.
  host.seconds(0.45);
  EXPECT_EQ(host.sceneName(), "SelectA");
  EXPECT_EQ(host.state.books.bookselect, 4);
}

TEST_F(Menu, NumbersOutsideOneToFiveAreStoredButShakeAndOpenNothing) {
  for (int n : {0, 6, -1}) {
    TestHost h;
    h.start("SelectMain");
    h.seconds(1.0);
    auto& menu = static_cast<SelectMain&>(*h.scene().controller());
    // Calls the handler directly and looks at the routines before any frame runs, so a wait that
    // was started would still be there to count.
    menu.startSelectB(n);
    EXPECT_EQ(h.state.books.bookselect, n);
    EXPECT_EQ(h.scene().routines().size(), 0u) << "no wait";
    h.frames(2);
    for (int k = 1; k <= 6; ++k) EXPECT_FALSE(h.scene().tweens().isTweening(h.node("btnTransform" + std::to_string(k))));
    h.seconds(2.0);
    EXPECT_EQ(h.sceneName(), "SelectMain");
  }
}

TEST_F(Menu, ShakeDuringTheEntrancePunchStaysAroundTheStartingScale) {
  host.state.books.bookA = "1";
  start();
  host.frames(6);  // the punch of entry 1 is under way
  // Makes sure the tap lands while the scale is well off 1; a shake of 0.1 around 1.06, say, would
  // reach 1.16 and break the bound below.
  ASSERT_GT(scaleOf(1).x, 1.05f);
  host.tap("btnBookT");
  host.frame();
  // These 38 frames last about 0.63 s, which keeps the whole loop inside the selection wait.
  for (int i = 0; i < 38; ++i) {
    host.frame();
    EXPECT_LE(std::abs(scaleOf(1).x - 1.0f), 0.1001f) << i;
  }
  EXPECT_EQ(host.sceneName(), "SelectMain");
}

// The 0.7 s selection wait ends in the very frame in which the student confirms the log-out:
// the log-out (a tap, handled before the routines of the frame) wins, the cleared profile
// stays written and "Login" opens, never "SelectA".
TEST_F(Menu, LogOutConfirmedInTheFrameTheSelectionWaitEndsIsNotUndone) {
  // Compared as text with the stored file, so the order of the keys counts too, and islogin has to
  // be the number 0.
  const std::string cleared = R"({"uid":"","pwd":"","islogin":0,"name":"","english_name":"","school_name":"","type":"",)"
                              R"("a_expiry":"","b_expiry":"","c_expiry":"","d_expiry":"","e_expiry":"","f_expiry":"",)"
                              R"("pa_expiry":"","aa_expiry":"","device_id":"","language":""})";
  // Both the measuring run and the log-out runs begin here, which is what lets a frame number
  // found in one be used in the other.
  auto prepare = [](TestHost& h) {
    h.state.app.language = "tw";
    h.state.books.bookA = "1";
    h.state.player.uid = "amy";
    h.state.player.pwd = "pw";
    h.files.files()["myPlayer"] = R"({"uid":"amy","pwd":"x","islogin":1,"device_id":"d"})";
    h.start("SelectMain");
    h.seconds(1.0);  // entrance over
    h.tap("btnBookT");
    h.frame();  // frame 0: the selection starts its wait
  };

  // Without a log-out the wait ends, and "SelectA" opens, at the end of frame `last`.
  int last = 0;
  {
    TestHost h;
    prepare(h);
    // The limit of 120 frames ends the loop if the scene does not change.
    while (h.sceneName() == "SelectMain" && last < 120) {
      h.frame();
      ++last;
    }
    ASSERT_EQ(h.sceneName(), "SelectA");
    ASSERT_GT(last, 40);  // 0.7 s at 60 frames a second
  }

  // The confirmation handled in that frame, and in the frame before it.
  for (int confirmIn : {last, last - 1}) {
    TestHost h;
    prepare(h);
    h.press(platform::Key::Back);  // opens the logout panel
    h.frame();
    ASSERT_TRUE(h.node("m_logout").activeInHierarchy());
    // Back used frame 1, so this runs frames 2 to confirmIn - 1 and leaves the tap for frame
    // confirmIn itself; for 43 that is 41 frames here.
    for (int f = 2; f < confirmIn; ++f) h.frame();
    ASSERT_EQ(h.sceneName(), "SelectMain") << confirmIn;
    h.tap("LogoutConfirmButton");
    h.frame();  // frame `confirmIn`
    EXPECT_EQ(h.sceneName(), "Login") << confirmIn;
    // Gives a selection wait that outlived the log-out time to fire; the history below would also
    // show a scene opened only briefly.
    h.seconds(1.0);
    EXPECT_EQ(h.sceneName(), "Login") << confirmIn;
    EXPECT_EQ(h.runtime().sceneHistory(), (std::vector<std::string>{"SelectMain", "Login"})) << confirmIn;
    EXPECT_EQ(h.files.files()["myPlayer"], cleared) << confirmIn;
    EXPECT_EQ(h.state.player.uid, "") << confirmIn;
    EXPECT_EQ(h.state.player.pwd, "") << confirmIn;
    EXPECT_EQ(h.node("inputUid").text(), "") << confirmIn;
  }
}

}  // namespace
}  // namespace vorn
