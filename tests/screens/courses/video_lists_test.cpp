// The song and everyday-English choosers and lists, and what they hand to the single-video
// player.
#include <gtest/gtest.h>

#include "headless/test_host.h"

namespace vorn {
namespace {

using headless::TestHost;
using platform::Orientation;

// Ends in two folders below "vorn/". The song addresses expected further down keep the part up to
// "vorn/" and have the songs' folder in place of both.
constexpr const char* kBase = "https://cdn.example/vorn/mp4stream/720p300k1/";

// The song list and the everyday-English list name their rows alike, so these helpers serve both.
std::string button(int i) { return "ButtonTS (" + std::to_string(i) + ")"; }
std::string title(TestHost& h, int i) { return h.node(button(i)).child("Text")->text(); }
bool listed(TestHost& h, int i) { return h.node(button(i)).activeSelf(); }
// Looks at all 19 rows a list has. It counts the active ones wherever they stand, so tests that
// care about the end of the list also ask for a certain row.
int shownEntries(TestHost& h) {
  int n = 0;
  for (int i = 1; i <= 19; ++i) n += listed(h, i) ? 1 : 0;
  return n;
}

// ---- choosers

TEST(Choosers, ASongBookOrCategoryIsStoredAndItsListOpensAfterSevenTenths) {
  struct Case {
    const char* scene;
    int n;
    const char* list;
  } cases[] = {{"SelectTSA", 1, "SelectTSB"}, {"SelectTSA", 6, "SelectTSB"},   {"SelectEFLA", 2, "SelectEFLB"},
               {"SelectEFLA", 5, "SelectEFLB"}};
  for (const auto& c : cases) {
    TestHost h;
    h.start(c.scene);
    h.seconds(1.0);
    h.tap("btnBook" + std::to_string(c.n));
    h.frame();
    // The two choosers store into different fields, bookTSno for songs and bookEFLno for everyday
    // English, and the scene decides which one is read.
    EXPECT_EQ(std::string(c.scene) == "SelectTSA" ? h.state.books.bookTSno : h.state.books.bookEFLno, c.n) << c.scene;
    h.frames(2);
    EXPECT_TRUE(h.scene().tweens().isTweening(h.node("btnTransform" + std::to_string(c.n))));
    // Two frames and 0.6 s make about 0.63 s after the tap's frame, so the chooser is still up;
    // the further 0.15 s leads to about 0.78 s, past the wait.
    h.seconds(0.6);
    EXPECT_EQ(h.sceneName(), c.scene);
    h.seconds(0.15);
    EXPECT_EQ(h.sceneName(), c.list);
  }
}

// The names arrive as one string parted by "&" and fill six labels by position. An empty piece
// keeps its place, so "a&&c" leaves the second label blank and puts "c" in the third; labels
// without a piece stay blank and a seventh piece is dropped.
TEST(Choosers, CategoryNamesComeFromTheLoginReply) {
  struct Case {
    const char* names;
    std::vector<std::string> shown;
  } cases[] = {
      {"问候&家庭&学校&购物&交通&天气", {"问候", "家庭", "学校", "购物", "交通", "天气"}},
      {"Greetings&Family", {"Greetings", "Family", "", "", "", ""}},
      {"", {"", "", "", "", "", ""}},
      {"a&&c&d&e&f&g", {"a", "", "c", "d", "e", "f"}},
  };
  for (const auto& c : cases) {
    TestHost h;
    h.state.books.eflTypeName = c.names;
    h.start("SelectEFLA");
    for (int k = 1; k <= 6; ++k) EXPECT_EQ(h.node("typeName" + std::to_string(k)).text(), c.shown[k - 1]) << c.names;
    // The log holds the string as it came, before it is split, with no space after the colon.
    EXPECT_TRUE(h.log.contains(std::string("books.eflTypeName:") + c.names));
  }
}

// ---- lists: both

TEST(Lists, StartInLandscapeLeftWithRotationOffAtTheTopOfTheList) {
  for (const char* scene : {"SelectTSB", "SelectEFLB"}) {
    TestHost h;
    // Starts from the opposite of what the list needs, so the checks below can pass only if the
    // start itself sets orientation and rotation.
    h.screen.current = Orientation::Portrait;  // as the single-video player may leave it
    h.screen.autoRotation = true;
    h.state.books.bookTSno = 1;
    h.start(scene);
    EXPECT_EQ(h.screen.current, Orientation::LandscapeLeft) << scene;
    EXPECT_FALSE(h.screen.autoRotation) << scene;
    // A y of 1 is the top of the scroll view.
    EXPECT_EQ(h.node("m_scroll_view").normalizedPosition().y, 1) << scene;
    EXPECT_EQ(h.screen.sleepNever, true);
  }
  // The other pages leave the orientation alone.
  for (const char* scene : {"SelectA", "SelectTSA", "SelectEFLA", "SelectAB"}) {
    TestHost h;
    h.screen.current = Orientation::Portrait;
    h.start(scene);
    EXPECT_EQ(h.screen.current, Orientation::Portrait) << scene;
    EXPECT_TRUE(h.screen.autoRotation) << scene;
  }
}

TEST(Lists, AShortListDoesNotScrollALongOneScrollsToItsLastEntry) {
  TestHost shortList;  // three videos in two rows
  shortList.state.books.bookEFLno = 2;
  shortList.state.books.eflType2Num = 3;
  shortList.state.books.eflType2Name = "a&b&c";
  shortList.start("SelectEFLB");
  engine::Node& view = shortList.node("m_scroll_view");
  // Content exactly as tall as the view leaves nothing to scroll.
  EXPECT_EQ(view.contentHeight(), view.size().y);
  auto longList = std::make_unique<TestHost>();  // 14 songs in seven rows
  longList->state.books.bookTSno = 1;
  longList->start("SelectTSB");
  engine::Node& longView = longList->node("m_scroll_view");
  const engine::Node& last = longList->node(button(14));
  EXPECT_GT(longView.contentHeight(), longView.size().y);
  // Positions run downwards as negative y, so minus y plus half the height is the lower edge of
  // the last row. The content must reach that edge, or song 14 could not be scrolled fully into
  // view, and may go less than 84 beyond it.
  EXPECT_GE(longView.contentHeight(), -last.position().y + last.size().y / 2);
  EXPECT_LT(longView.contentHeight(), -last.position().y + last.size().y / 2 + 84) << "no empty row below";
}

// Starting a list must not write its own name into playPage; the tap tests below expect that name
// only once a video has opened.
TEST(Lists, TheRecordedPageIsLeftAloneUntilAVideoIsChosen) {
  for (const char* scene : {"SelectTSB", "SelectEFLB"}) {
    TestHost h;
    h.state.books.playPage = "SelectB";
    h.state.books.bookTSno = 3;
    h.start(scene);
    EXPECT_EQ(h.state.books.playPage, "SelectB") << scene;
  }
}

// ---- songs

TEST(Songs, SongCountPerBook) {
  // Books 1 to 6 have their own fixed counts; any other number, here 0, 7 and -1, gives an empty
  // list with no header shown.
  const std::pair<int, int> cases[] = {{1, 14}, {2, 13}, {3, 12}, {4, 13}, {5, 12}, {6, 12}, {0, 0}, {7, 0}, {-1, 0}};
  for (auto [book, songs] : cases) {
    TestHost h;
    h.state.books.bookTSno = book;
    h.start("SelectTSB");
    EXPECT_EQ(shownEntries(h), songs) << book;
    // Turns the header's letter into a book number: 'C' - 'A' + 1 is 3, so HeaderC belongs to book
    // 3 and the other five stay hidden.
    for (char x = 'A'; x <= 'F'; ++x)
      EXPECT_EQ(h.node(std::string("Header") + x).activeSelf(), book == x - 'A' + 1) << book << " header " << x;
  }
}

// The file name is the book's letter and the row number in two digits, so book 5, row 8 gives
// "E08.mp4". It does not follow the number in the title: row 3 of book 1 is "A1-Hello" but plays
// "A03.mp4". Titles are passed on character for character, including the space that ends
// "D5-Breakfast ".
TEST(Songs, TitlesAndFilesHandedToThePlayer) {
  struct Case {
    int book, entry;
    const char* file;
    const char* title;
  } cases[] = {
      {1, 1, "A01.mp4", "A1-Choo Choo Choo"},
      {1, 3, "A03.mp4", "A1-Hello"},
      {1, 14, "A14.mp4", "A5-Old MacDonald had a farm"},
      {2, 13, "B13.mp4", "B5-Wiggle your eyebrows"},
      {3, 12, "C12.mp4", "C5-What Do You See?"},
      {4, 11, "D11.mp4", "D5-Breakfast "},
      {5, 8, "E08.mp4", "E4-Snowman,oh!"},
      {6, 5, "F05.mp4", "F3-I'm from korea"},
  };
  for (const auto& c : cases) {
    TestHost h;
    h.state.books.videoUrl = kBase;
    h.state.books.bookTSno = c.book;
    h.start("SelectTSB");
    EXPECT_EQ(title(h, c.entry), c.title);
    EXPECT_EQ(h.node(button(c.entry)).child("Image")->image(), "list/play.png");
    h.tap(button(c.entry));
    // One frame is enough here: a row opens the player without the 0.7 s wait of the choosers.
    h.frame();
    EXPECT_EQ(h.sceneName(), "VideoT");
    EXPECT_EQ(h.state.books.playPage, "SelectTSB");
    EXPECT_EQ(h.state.books.tsVideoUrl, std::string("https://cdn.example/vorn/zuppysongs/") + c.file);
    EXPECT_EQ(h.state.books.tsVideoName, std::string("Zuppy Songs:") + c.title);
    EXPECT_TRUE(h.log.contains(std::string("books.tsVideoUrl: https://cdn.example/vorn/zuppysongs/") + c.file));
  }
}

TEST(Songs, AButtonPastTheListDoesNothing) {
  TestHost h;
  h.state.books.videoUrl = kBase;
  h.state.books.bookTSno = 3;
  h.start("SelectTSB");
  EXPECT_FALSE(listed(h, 13));
  // Book 3 has 12 songs, so 13 is the first hidden row and 19 the last, while 20, 0 and -1 have no
  // row at all. The handler is called directly because a hidden row cannot be tapped, and it must
  // return before it writes the address or playPage.
  for (int i : {13, 19, 20, 0, -1}) {
    h.scene().controller()->call("startVideoPlay", i);
    h.frame();
    EXPECT_EQ(h.sceneName(), "SelectTSB") << i;
    EXPECT_EQ(h.state.books.tsVideoUrl, "") << i;
    EXPECT_EQ(h.state.books.playPage, "") << i;
  }
}

TEST(Songs, BackFromThePlayerRebuildsTheSameListAtTheTop) {
  TestHost h;
  h.state.books.bookTSno = 2;
  h.start("SelectTSB");
  h.tap(button(4));
  h.frame();
  ASSERT_EQ(h.sceneName(), "VideoT");
  // Stands in for what the player may do to the screen, so that the list has something to put back
  // when it starts again.
  h.screen.current = Orientation::Portrait;
  h.screen.autoRotation = true;
  h.press(platform::Key::Back);
  h.frame();
  ASSERT_EQ(h.sceneName(), "SelectTSB");
  // Book 2 has 13 songs; the list is rebuilt from bookTSno, which the visit to the player leaves
  // unchanged.
  EXPECT_EQ(shownEntries(h), 13);
  EXPECT_EQ(title(h, 4), "B2-Big and small");
  EXPECT_EQ(h.screen.current, Orientation::LandscapeLeft);
  EXPECT_FALSE(h.screen.autoRotation);
}

// ---- everyday English

struct Efl : ::testing::Test {
  TestHost h;
  // Fills what the login reply would bring, with titles for categories 2 and 6. bookEFLno is left
  // to each test, which has to set it before the list starts.
  void SetUp() override {
    auto& b = h.state.books;
    b.videoUrl = "https://cdn.example/vorn/mp4/";
    b.eflTypeName = "问候&家庭&学校&购物&交通&天气";
    b.eflType2Num = 3;
    b.eflType2Name = "My family&This is my brother&At grandma's house";
    b.eflType6Num = 12;
    b.eflType6Name = "a&b&c&d&e&f&g&h&i&j&k&l";
  }
};

// A file number is the category's digit followed by the row in two digits: category 2, row 1 gives
// 201. The heading is the piece of eflTypeName at the category's position, here the second.
TEST_F(Efl, CategoryTwoWithThreeTitlesPlaysFiles201To203) {
  h.state.books.bookEFLno = 2;
  h.start("SelectEFLB");
  EXPECT_EQ(shownEntries(h), 3);
  EXPECT_EQ(title(h, 1), "My family");
  EXPECT_EQ(title(h, 3), "At grandma's house");
  EXPECT_EQ(h.node("bookName").text(), "家庭");
  EXPECT_TRUE(h.node("Header2").activeSelf());
  EXPECT_FALSE(h.node("Header1").activeSelf());
  const char* files[] = {"201.mp4", "202.mp4", "203.mp4"};
  for (int i = 1; i <= 3; ++i) {
    TestHost t;  // each choice from a fresh list
    // A tap leaves the list, so each row gets its own host with a copy of the prepared state.
    t.state = h.state;
    t.start("SelectEFLB");
    t.tap(button(i));
    t.frame();
    EXPECT_EQ(t.sceneName(), "VideoT");
    EXPECT_EQ(t.state.books.tsVideoUrl, std::string("https://cdn.example/vorn/zarozivevodada/") + files[i - 1]);
    EXPECT_EQ(t.state.books.playPage, "SelectEFLB");
    EXPECT_TRUE(t.log.contains("books.playPage: SelectEFLB"));
  }
  h.tap(button(1));
  h.frame();
  EXPECT_EQ(h.state.books.tsVideoName, "Zaroziv evo Dada:My family");
}

// Row 12 already has two digits and gets no zero in front: 6 and 12 make 612.
TEST_F(Efl, TwoDigitVideoNumbers) {
  h.state.books.bookEFLno = 6;
  h.start("SelectEFLB");
  EXPECT_EQ(shownEntries(h), 12);
  h.tap(button(12));
  h.frame();
  EXPECT_EQ(h.state.books.tsVideoUrl, "https://cdn.example/vorn/zarozivevodada/612.mp4");
  EXPECT_EQ(h.state.books.tsVideoName, "Zaroziv evo Dada:l");
}

// The rows shown are the smallest of the count, the number of titles and 19, and never fewer than
// 0: a count of 5 with two titles shows 2, 25 with 25 titles shows 19, and -2 shows none. An empty
// title string counts as no titles, not as one blank title.
TEST_F(Efl, ServerDataIsClampedToWhatExists) {
  // Builds numbered titles with "&" between them and none in front: titles(3) is "t1&t2&t3".
  auto titles = [](int n) {
    std::string s;
    for (int i = 1; i <= n; ++i) s += (i > 1 ? "&t" : "t") + std::to_string(i);
    return s;
  };
  struct Case {
    int count;
    std::string titles;
    std::string names;
    int shown;
    const char* name;
  } cases[] = {
      {5, "one&two", "问候&家庭&学校", 2, "学校"},   // fewer titles than the count
      {25, titles(25), "问候&家庭&学校", 19, "学校"},  // more than the list holds
      {19, titles(19), "", 19, ""},                  // no names at all
      {3, "", "问候&家庭", 0, ""},                    // no titles, name missing
      {-2, "a&b&c", "问候&家庭&学校", 0, "学校"},     // a negative count
      {0, "a&b", "问候&家庭&学校", 0, "学校"},
  };
  for (const auto& c : cases) {
    TestHost t;
    t.state = h.state;
    t.state.books.bookEFLno = 3;
    t.state.books.eflType3Num = c.count;
    t.state.books.eflType3Name = c.titles;
    t.state.books.eflTypeName = c.names;
    t.start("SelectEFLB");
    EXPECT_EQ(shownEntries(t), c.shown) << c.count << " " << c.titles;
    EXPECT_EQ(t.node("bookName").text(), c.name);
    // The first number past the end, which is 20 for a full list. It runs before the valid tap
    // because that one leaves the scene.
    t.scene().controller()->call("startVideoPlay", c.shown + 1);
    t.frame();
    EXPECT_EQ(t.sceneName(), "SelectEFLB") << "past the last entry: nothing";
    if (c.shown > 0) {
      t.tap(button(c.shown));
      t.frame();
      EXPECT_EQ(t.sceneName(), "VideoT");
      // The zero is added below 10 only: row 2 of category 3 gives 302 and row 19 gives 319.
      EXPECT_EQ(t.state.books.tsVideoUrl, "https://cdn.example/vorn/zarozivevodada/3" +
                                              std::string(c.shown < 10 ? "0" : "") + std::to_string(c.shown) + ".mp4");
    }
  }
}

TEST_F(Efl, ACategoryOutsideOneToSixShowsAnEmptyList) {
  for (int n : {0, 7, -1}) {
    TestHost t;
    // The copied state holds six category names and two title lists, so the empty list and heading
    // come from the number being out of range and not from missing data.
    t.state = h.state;
    t.state.books.bookEFLno = n;
    t.start("SelectEFLB");
    EXPECT_EQ(shownEntries(t), 0) << n;
    EXPECT_EQ(t.node("bookName").text(), "") << n;
  }
}

}  // namespace
}  // namespace vorn
