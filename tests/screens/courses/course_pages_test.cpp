// The course pages between the menu and the players: picture-book units and pages, phonics
// books and units, advance books and units. Layouts are the app's own.
#include <gtest/gtest.h>

#include <map>

#include "headless/test_host.h"

namespace vorn {
namespace {

using headless::TestHost;

// The player's scene name carries its folder path, unlike the bare names such as "SelectB", and
// the page-button test compares it whole.
constexpr const char* kVideoPlayer = "MoviePlayer/Scenes/VideoPlayer";

// Maps a book letter to its flag inside the given state, so writing through the pointer changes
// the state itself. The pointers are borrowed: the map must not outlive the BooksData. The phonics
// and advance flags, bookPA and bookAA, are not part of it.
std::map<char, std::string*> bookFlags(BooksData& b) {
  return {{'A', &b.bookA}, {'B', &b.bookB}, {'C', &b.bookC}, {'D', &b.bookD}, {'E', &b.bookE}, {'F', &b.bookF}};
}

// A click where the pointer really is: the object under it takes it (a cover blocks what
// lies beneath).
void pointAt(TestHost& h, const std::string& name) {
  // The name only picks the point, the middle of the node's rectangle: x 100 with width 40 gives
  // 120. Which object reacts is left to the hit test, so a covered button does not get the click.
  const engine::Rect r = engine::worldRect(h.node(name), h.runtime().canvasSize());
  const float x = r.x + r.w / 2, y = r.y + r.h / 2;
  h.runtime().post({engine::UiEvent::Kind::PointerDown, x, y});
  h.runtime().post({engine::UiEvent::Kind::PointerUp, x, y});
  // The two events are only posted above; this frame handles them, so callers can check the state
  // straight after.
  h.frame();
}

// True for any running tween on the part, the entrance included. Tests that mean the shake after a
// tap therefore let a second pass first.
bool shaking(TestHost& h, const std::string& part) { return h.scene().tweens().isTweening(h.node(part)); }

// The second value is what playPage must hold after the start. "earlier" is put there beforehand,
// so a page that keeps it has shown that it writes nothing.
TEST(PlayerReturn, ThePagesThatOpenAPlayerRecordThemselvesAtStart) {
  const std::pair<const char*, const char*> cases[] = {
      {"Calendar", "Calendar"},   {"SelectB", "SelectB"},     {"SelectPB", "SelectPB"},   {"SelectAB", "SelectAB"},
      {"SelectA", "earlier"},     {"SelectPA", "earlier"},    {"SelectAA", "earlier"},    {"SelectTSA", "earlier"},
      {"SelectEFLA", "earlier"},  {"SelectTSB", "earlier"},   {"SelectEFLB", "earlier"},  {"Setting", "earlier"},
      {"PlayAAudio", "earlier"},  {"PlayPAudio", "earlier"},
  };
  for (auto [scene, page] : cases) {
    TestHost h;
    h.state.books.playPage = "earlier";
    // SelectB needs a valid unit; with 0 it would head back to SelectA.
    h.state.books.bookno = 1;
    h.start(scene);
    EXPECT_EQ(h.state.books.playPage, page) << scene;
  }
}

// The pages a video player opens from (book pages, the calendar's notes, the song and
// everyday-English lists) get the video device ready as they show; the others, the audio
// unit pages among them, leave it alone.
TEST(PlayerReturn, ThePagesThatListVideosWarmTheVideoDeviceUpAtStart) {
  // The number is the exact count of warm-ups after the start, so a page that warms the device
  // twice fails as well.
  const std::pair<const char*, int> cases[] = {
      {"SelectB", 1},   {"Calendar", 1},   {"SelectTSB", 1},  {"SelectEFLB", 1}, {"SelectMain", 0},
      {"SelectA", 0},   {"SelectPA", 0},   {"SelectPB", 0},   {"SelectAA", 0},   {"SelectAB", 0},
      {"SelectTSA", 0}, {"SelectEFLA", 0}, {"Setting", 0},    {"PlayAAudio", 0}, {"PlayPAudio", 0},
  };
  for (auto [scene, warmUps] : cases) {
    TestHost h;
    h.state.books.bookno = 1;
    h.start(scene);
    EXPECT_EQ(h.video.warmUps, warmUps) << scene;
  }
}

// ---- picture books: "SelectA" and "SelectB"

TEST(BookUnits, EachBookLosesItsCoverOnlyWhenItsOwnFlagIsOne) {
  // The two strings complement each other over A to F: holding "AF" leaves "BCDE" covered.
  struct Case {
    std::string held;     // books whose flag is "1"
    std::string covered;  // books whose cover stays
  } cases[] = {{"", "ABCDEF"}, {"A", "BCDEF"}, {"C", "ABDEF"}, {"AF", "BCDE"}, {"ABCDEF", ""}};
  for (const auto& c : cases) {
    for (const char* lang : {"cn", "tw"}) {
      TestHost h;
      h.state.app.language = lang;
      auto flags = bookFlags(h.state.books);
      // Books not held get "yes" instead of an empty flag, which proves that only the exact text
      // "1" lifts a cover.
      for (auto& [letter, field] : flags) *field = c.held.find(letter) != std::string::npos ? "1" : "yes";
      h.state.books.bookPA = h.state.books.bookAA = "1";  // other courses do not uncover books
      h.start("SelectA");
      for (char x : std::string("ABCDEF"))
        EXPECT_EQ(h.node(std::string("m_book") + x).activeSelf(), c.covered.find(x) != std::string::npos)
            << "held " << c.held << ", book " << x << ", " << lang;
    }
  }
}

TEST(BookUnits, AUnitButtonStoresItsNumberAndOpensThePagesAtOnce) {
  // Units count on through the books, five to each: B1 is 5 + 1 = 6, C3 is 10 + 3 = 13 and F5 is
  // 25 + 5 = 30.
  const std::pair<const char*, int> cases[] = {{"UnitA1", 1}, {"UnitA5", 5}, {"UnitB1", 6}, {"UnitC3", 13}, {"UnitF5", 30}};
  for (auto [button, unit] : cases) {
    TestHost h;
    for (auto& [letter, field] : bookFlags(h.state.books)) *field = "1";
    h.start("SelectA");
    h.tap(button);
    h.frame();
    EXPECT_EQ(h.state.books.bookno, unit) << button;
    EXPECT_EQ(h.sceneName(), "SelectB") << button;
    // Dropping the four letters of "Unit" leaves the unit code, so "UnitC3" expects the label
    // "C3-1".
    EXPECT_EQ(h.node("TextP1").text(), std::string(button).substr(4) + "-1") << "the pages of the unit tapped";
  }
}

TEST(BookUnits, ACoveredBooksUnitsCannotBeTapped) {
  TestHost h;
  h.state.books.bookA = "1";  // B stays covered
  h.start("SelectA");
  pointAt(h, "UnitB2");
  EXPECT_EQ(h.sceneName(), "SelectA");
  EXPECT_EQ(h.state.books.bookno, 0);
  // The same kind of click on an open book does arrive, so the untouched 0 above comes from B's
  // cover and not from a click that misses.
  pointAt(h, "UnitA2");
  EXPECT_EQ(h.state.books.bookno, 2);
}

// This is the way back from the running number to the code: for 13, (13 - 1) / 5 = 2 gives C and
// the remainder 2, plus one, gives 3. Units 1 and 30 are the ends of the range, and 6 is the first
// one past a book boundary.
TEST(BookPages, LabelsReadUnitCodeDashPage) {
  struct Case {
    int unit;
    const char* p1;
    const char* p7;
    const char* p20;
  } cases[] = {{1, "A1-1", "A1-7", "A1-20"}, {6, "B1-1", "B1-7", "B1-20"}, {13, "C3-1", "C3-7", "C3-20"},
               {30, "F5-1", "F5-7", "F5-20"}};
  for (const auto& c : cases) {
    TestHost h;
    h.state.books.bookno = c.unit;
    h.start("SelectB");
    EXPECT_EQ(h.node("TextP1").text(), c.p1);
    EXPECT_EQ(h.node("TextP7").text(), c.p7);
    EXPECT_EQ(h.node("TextP20").text(), c.p20);
    // A mistaken return to the units would only show after a frame, so two more go by before the
    // scene is checked.
    h.frames(2);
    EXPECT_EQ(h.sceneName(), "SelectB");
    EXPECT_EQ(h.state.books.playPage, "SelectB");
  }
}

TEST(BookPages, NoUnitOrAUnitOutsideOneToThirtyGoesBackToTheUnits) {
  // 0 is the state before any unit is chosen, and 31 is the first number past F5.
  for (int unit : {0, 31, 49, 50, -4}) {
    TestHost h;
    h.state.books.bookno = unit;
    // The year starts away from zero, so a 0 after the start shows that SelectB cleared it even
    // though the unit is bad.
    h.state.calendars = {2025, 3, 9, 2025, 3, 1};
    h.start("SelectB");
    EXPECT_EQ(h.sceneName(), "SelectB") << "the switch takes effect at the end of the frame";
    EXPECT_EQ(h.state.calendars.year, 0) << "the remaining set-up still ran";
    h.frame();
    EXPECT_EQ(h.sceneName(), "SelectA") << unit;
  }
}

TEST(BookPages, OneRandomLookForAllTwentyButtonsPickedAnewEachVisit) {
  TestHost h;
  h.state.books.bookno = 13;
  // Each visit uses up one value, and the image number is that value plus one: 2 gives page_btn3,
  // then 4 gives page_btn5. A draw per button would already give the second button the 4.
  h.device.randoms = {2, 4};
  h.start("SelectB");
  for (int p = 1; p <= 20; ++p) EXPECT_EQ(h.node("ButtonP" + std::to_string(p)).image(), "menu/page_btn3.png") << p;
  // Back from the player: the same unit, a new pick.
  h.runtime().loadScene("SelectB");
  // The load takes effect with this frame; before it the nodes would still be those of the first
  // visit.
  h.frame();
  EXPECT_EQ(h.node("TextP12").text(), "C3-12");
  for (int p = 1; p <= 20; ++p) EXPECT_EQ(h.node("ButtonP" + std::to_string(p)).image(), "menu/page_btn5.png") << p;
}

TEST(BookPages, EveryLookIsAsLikely) {
  TestHost h;
  h.state.books.bookno = 1;
  h.start("SelectB");
  std::map<std::string, int> seen;
  // Five looks over 500 visits average 100 each. The floor of 60 lies more than four standard
  // deviations (about 9) below that, so chance alone hardly ever fails it.
  for (int i = 0; i < 500; ++i) {
    h.runtime().loadScene("SelectB");
    h.frame();
    ++seen[h.node("ButtonP1").image()];
  }
  // A look that is not drawn at all has no entry in the map and the loop below would miss it, so
  // the count of looks is checked first.
  ASSERT_EQ(seen.size(), 5u);
  for (auto& [image, n] : seen) EXPECT_GT(n, 60) << image;
}

// Unit and page are stored apart: page 7 of C3 is bookno 13 with bookpage 7, and choosing the page
// must leave the unit as it was.
TEST(BookPages, APageButtonStoresThePageAndOpensThePlayer) {
  for (int page : {1, 7, 20}) {
    TestHost h;
    h.state.books.bookno = 13;
    h.start("SelectB");
    h.tap("ButtonP" + std::to_string(page));
    h.frame();
    EXPECT_EQ(h.state.books.bookpage, page);
    EXPECT_EQ(h.state.books.bookno, 13);
    EXPECT_EQ(h.state.books.playPage, "SelectB");
    EXPECT_EQ(h.sceneName(), kVideoPlayer);
  }
}

// ---- phonics: "SelectPA" and "SelectPB"

TEST(PhonicsBooks, OnlyBookOnesCoverFollowsThePhonicsFlag) {
  struct Case {
    const char* bookPA;
    bool coverA;
  } cases[] = {{"1", false}, {"0", true}, {"", true}, {"yes", true}};
  for (const auto& c : cases) {
    TestHost h;
    h.state.books.bookPA = c.bookPA;
    // With all the picture-book flags at "1", a page that read bookA in place of bookPA would lose
    // its cover in the wrong cases.
    for (auto& [letter, field] : bookFlags(h.state.books)) *field = "1";
    h.start("SelectPA");
    EXPECT_EQ(h.node("m_bookA").activeSelf(), c.coverA) << c.bookPA;
    // The other covers keep their laid-out state, whatever the flags.
    for (const char* other : {"m_bookB", "m_bookC", "m_bookD", "m_bookE", "m_bookF"})
      EXPECT_FALSE(h.node(other).activeSelf()) << other;
    // The check waits until the entrance is over, so an entrance that switched buttons 5 and 6 on
    // would be caught.
    h.seconds(1.0);
    EXPECT_FALSE(h.node("btnBook5").activeSelf());
    EXPECT_FALSE(h.node("btnBook6").activeSelf());
  }
}

TEST(PhonicsBooks, ABookStoresItsNumberShakesAndOpensItsUnitsAfterSevenTenths) {
  struct Case {
    int n;
    bool shakes;
    const char* opens;
  } cases[] = {{1, true, "SelectPB"},  {2, true, "SelectPB"},  {3, true, "SelectPB"}, {4, true, "SelectPB"},
               {0, false, "SelectPA"}, {5, false, "SelectPA"}, {6, false, "SelectPA"}};
  for (const auto& c : cases) {
    TestHost h;
    h.state.books.bookPA = "1";
    h.start("SelectPA");
    h.seconds(1.0);  // entrance over
    // The handler is called directly because buttons 5 and 6 are inactive on this page and 0 lies
    // outside the books.
    h.scene().controller()->call("startSelectB", c.n);
    EXPECT_EQ(h.state.books.bookPno, c.n) << "stored before the shake";
    h.frames(2);
    // The parts looked up are numbered 1 to 6, so 0 has none to ask about.
    if (c.n >= 1 && c.n <= 6) {
      EXPECT_EQ(shaking(h, "btnTransform" + std::to_string(c.n)), c.shakes) << c.n;
    }
    // Two frames and 0.6 seconds stay short of the 0.7 second wait; the further 0.15 carries the
    // clock past it. For 0, 5 and 6 the scene must be the same on both sides.
    h.seconds(0.6);
    EXPECT_EQ(h.sceneName(), "SelectPA") << c.n;
    h.seconds(0.15);
    EXPECT_EQ(h.sceneName(), c.opens) << c.n;
  }
}

// Complements the test above, which passes the number by hand: here it has to come from the
// button's own wiring.
TEST(PhonicsBooks, TheBookButtonsPassTheirNumbers) {
  for (int n = 1; n <= 4; ++n) {
    TestHost h;
    h.state.books.bookPA = "1";
    h.start("SelectPA");
    h.seconds(1.0);
    h.tap("btnBook" + std::to_string(n));
    h.frame();
    EXPECT_EQ(h.state.books.bookPno, n);
  }
}

TEST(PhonicsBooks, ASecondTapWithinTheWaitDecidesTheBook) {
  TestHost h;
  h.state.books.bookPA = "1";
  h.start("SelectPA");
  h.seconds(1.0);
  h.tap("btnBook1");
  h.frame();
  h.seconds(0.3);
  h.tap("btnBook3");
  h.frame();
  // 0.3 + 0.42 is 0.72 seconds after the first tap but only 0.42 after the second. The page
  // therefore opens on the first tap's wait, while the number is the one the second tap stored.
  h.seconds(0.42);  // the first wait is over
  EXPECT_EQ(h.sceneName(), "SelectPB");
  EXPECT_EQ(h.state.books.bookPno, 3);
}

TEST(PhonicsUnits, AUnitStoresItsNumberAndOpensThePlayerAtOnce) {
  const std::pair<const char*, int> cases[] = {{"btnUnit1", 1}, {"btnUnit18", 18}, {"btnUnit19", 19}, {"btnUnit20", 20}};
  for (auto [button, unit] : cases) {
    TestHost h;
    // The book has to be one of 1 to 4, since the others open no player.
    h.state.books.bookPno = 2;
    h.start("SelectPB");
    EXPECT_EQ(h.state.books.playPage, "SelectPB");
    h.tap(button);
    h.frame();
    EXPECT_EQ(h.state.books.bookpage, unit) << button;
    EXPECT_EQ(h.state.books.bookPno, 2);
    EXPECT_EQ(h.sceneName(), "PlayPAudio") << button;
  }
}

// Only the label changes for the last two: they still store 19 and 20 as their unit numbers.
TEST(PhonicsUnits, TheTwoReviewsAreLabelledAsReviews) {
  TestHost h;
  h.state.books.bookPno = 1;
  h.start("SelectPB");
  EXPECT_EQ(h.node("TextUnit1").text(), "Unit 1");
  EXPECT_EQ(h.node("TextUnit18").text(), "Unit 18");
  EXPECT_EQ(h.node("TextUnit19").text(), "Review 1");
  EXPECT_EQ(h.node("TextUnit20").text(), "Review 2");
}

TEST(PhonicsUnits, TheHeaderNamesTheBook) {
  for (int book : {0, 1, 2, 3, 4, 5}) {
    TestHost h;
    h.state.books.bookPno = book;
    h.start("SelectPB");
    // For 0 and 5 no number matches, so all four headers must be off.
    for (int n = 1; n <= 4; ++n) EXPECT_EQ(h.node("Header" + std::to_string(n)).activeSelf(), n == book) << book;
  }
}

TEST(PhonicsUnits, ABookWithoutTracksOpensNoPlayer) {
  for (int book : {0, 5, 6, -1}) {
    TestHost h;
    h.state.books.bookPno = book;
    h.start("SelectPB");
    h.tap("btnUnit3");
    h.frames(2);
    // The unit number is stored even when no player follows.
    EXPECT_EQ(h.state.books.bookpage, 3);
    EXPECT_EQ(h.sceneName(), "SelectPB") << book;
  }
}

// ---- advance: "SelectAA" and "SelectAB"

TEST(AdvanceBooks, ABookStoresItsNumberShakesAndOpensItsUnitsAfterSevenTenths) {
  for (int n = 1; n <= 6; ++n) {
    TestHost h;
    h.start("SelectAA");
    h.seconds(1.0);
    h.tap("btnBook" + std::to_string(n));
    h.frame();
    EXPECT_EQ(h.state.books.bookAno, n);
    h.frames(2);
    EXPECT_TRUE(shaking(h, "btnTransform" + std::to_string(n))) << n;
    h.seconds(0.6);
    EXPECT_EQ(h.sceneName(), "SelectAA");
    h.seconds(0.15);
    EXPECT_EQ(h.sceneName(), "SelectAB");
    // The number tapped reaches the next page through bookAno: 4 gives "advance/B4/cover.png".
    EXPECT_EQ(h.node("m_btnBook").image(), "advance/B" + std::to_string(n) + "/cover.png");
  }
}

TEST(AdvanceBooks, ASecondTapWithinTheWaitDecidesTheBookTheUnitsShow) {
  TestHost h;
  h.start("SelectAA");
  h.seconds(1.0);
  h.tap("btnBook2");
  h.frame();
  h.seconds(0.3);
  h.tap("btnBook6");
  h.frame();
  h.seconds(0.42);
  ASSERT_EQ(h.sceneName(), "SelectAB");
  EXPECT_EQ(h.state.books.bookAno, 6);
  EXPECT_EQ(h.node("m_btnBook").image(), "advance/B6/cover.png");
  // The seventh button tells the books apart: book 6 shows seven buttons, book 2 only six.
  EXPECT_TRUE(h.node("m_btnUnit7").activeSelf());
}

TEST(AdvanceUnits, UnitRowsAndImagesPerBook) {
  // The full row of nine, with a review after units 3 and 6 and the workbook last. The shorter
  // rows leave the reviews out, so their later images move up: button 4 shows review1 here but
  // unit4 in the others.
  const std::vector<std::string> laidOut = {"advance/img/unit1.png",   "advance/img/unit2.png", "advance/img/unit3.png",
                                            "advance/img/review1.png", "advance/img/unit4.png", "advance/img/unit5.png",
                                            "advance/img/unit6.png",   "advance/img/review2.png",
                                            "advance/img/workbook.png"};
  const std::vector<std::string> five = {"advance/img/unit1.png", "advance/img/unit2.png", "advance/img/unit3.png",
                                         "advance/img/unit4.png", "advance/img/unit5.png", "advance/img/workbook.png"};
  const std::vector<std::string> six = {"advance/img/unit1.png", "advance/img/unit2.png", "advance/img/unit3.png",
                                        "advance/img/unit4.png", "advance/img/unit5.png", "advance/img/unit6.png",
                                        "advance/img/workbook.png"};
  // Numbers below 1 share the row of books 1 and 2, while 7 gets the full row.
  struct Case {
    int book;
    const std::vector<std::string>* shown;
  } cases[] = {{1, &five}, {2, &five}, {0, &five}, {-3, &five}, {3, &laidOut}, {4, &laidOut},
               {5, &laidOut}, {6, &six}, {7, &laidOut}};
  for (const auto& c : cases) {
    TestHost h;
    h.state.books.bookAno = c.book;
    h.start("SelectAB");
    for (size_t b = 1; b <= 9; ++b) {
      engine::Node& unit = h.node("m_btnUnit" + std::to_string(b));
      EXPECT_EQ(unit.activeSelf(), b <= c.shown->size()) << "book " << c.book << " button " << b;
      // Buttons past the end of the row are hidden and have no expected image; without this guard
      // the index would run off the list. For book 1 that is buttons 7 to 9.
      if (b <= c.shown->size()) {
        EXPECT_EQ(unit.image(), (*c.shown)[b - 1]) << "book " << c.book << " button " << b;
      }
    }
    EXPECT_EQ(h.state.books.playPage, "SelectAB");
  }
}

TEST(AdvanceUnits, CoverAndNumberBadgeOfTheBook) {
  for (int n = 1; n <= 6; ++n) {
    TestHost h;
    h.state.books.bookAno = n;
    h.start("SelectAB");
    EXPECT_EQ(h.node("m_btnBook").image(), "advance/B" + std::to_string(n) + "/cover.png");
    EXPECT_EQ(h.node("ImageNum").image(), "advance/img/" + std::to_string(n) + ".png");
  }
}

TEST(AdvanceUnits, EntranceComesInThreeColumnsAndLeavesTheTenthOut) {
  TestHost h;
  // A step of a hundredth of a second makes the 0.1 second between columns ten frames, fine enough
  // to meet each column while it is still moving.
  h.dt = 1.0 / 100;
  h.state.books.bookAno = 3;
  h.start("SelectAB");
  h.frame();
  // The parts lie three to a row, so a column is n, n + 3 and n + 6. Book 3 is used because it
  // shows all nine.
  const std::vector<std::vector<int>> groups = {{1, 4, 7}, {2, 5, 8}, {3, 6, 9}};
  for (size_t g = 0; g < groups.size(); ++g) {
    if (g > 0) h.seconds(0.1);
    for (int n : groups[g]) EXPECT_TRUE(shaking(h, "btnTransform" + std::to_string(n))) << "group " << g << " part " << n;
  }
  EXPECT_FALSE(shaking(h, "btnTransform10"));
}

TEST(AdvanceUnits, AUnitShakesAndOpensThePlayerButTheTenthOpensNothing) {
  struct Case {
    const char* button;
    int stored;
    // The book's cover button acts as unit 10: it stores its number and shakes like the others,
    // but the scene stays.
    const char* opens;
  } cases[] = {{"m_btnUnit1", 1, "PlayAAudio"}, {"m_btnUnit4", 4, "PlayAAudio"}, {"m_btnUnit9", 9, "PlayAAudio"},
               {"m_btnBook", 10, "SelectAB"}};
  for (const auto& c : cases) {
    TestHost h;
    h.state.books.bookAno = 4;
    h.start("SelectAB");
    h.seconds(1.0);
    h.tap(c.button);
    h.frame();
    EXPECT_EQ(h.state.books.bookpage, c.stored) << c.button;
    h.frames(2);
    EXPECT_TRUE(shaking(h, "btnTransform" + std::to_string(c.stored))) << c.button;
    h.seconds(0.6);
    EXPECT_EQ(h.sceneName(), "SelectAB") << c.button;
    h.seconds(0.15);
    EXPECT_EQ(h.sceneName(), c.opens) << c.button;
  }
}

TEST(AdvanceUnits, ATenthTapWithinTheWaitKeepsThePlayerShut) {
  TestHost h;
  h.state.books.bookAno = 4;
  h.start("SelectAB");
  h.seconds(1.0);
  h.tap("m_btnUnit2");
  h.frame();
  h.seconds(0.2);
  h.tap("m_btnBook");
  h.frame();
  // Long enough for both waits to end. Unit 2's wait runs out 0.5 seconds in, yet opens nothing
  // because the stored unit is 10 by then.
  h.seconds(1.5);
  EXPECT_EQ(h.state.books.bookpage, 10);
  EXPECT_EQ(h.sceneName(), "SelectAB") << "no player for unit 10";
}

TEST(AdvanceUnits, AUnitTappedAfterTheTenthWaitsItsOwnSevenTenths) {
  TestHost h;
  h.state.books.bookAno = 4;
  h.start("SelectAB");
  h.seconds(1.0);
  h.tap("m_btnBook");  // 10: shakes and opens nothing
  h.frame();
  h.seconds(0.3);
  h.tap("m_btnUnit2");
  h.frame();
  // 0.8 seconds have passed since the tenth's tap and 0.5 since the unit's. If the tenth's wait
  // could still open a player, it would have found unit 2 stored and opened it 0.2 seconds ahead
  // of its time.
  h.seconds(0.5);  // the tenth's wait is over, the unit's is not
  EXPECT_EQ(h.sceneName(), "SelectAB") << "the unit's shake and wait run to their end";
  EXPECT_TRUE(shaking(h, "btnTransform2"));
  // That makes 0.75 seconds since the unit's tap, just past its own wait.
  h.seconds(0.25);
  EXPECT_EQ(h.sceneName(), "PlayAAudio");
  EXPECT_EQ(h.state.books.bookpage, 2);
}

}  // namespace
}  // namespace vorn
