// Every course page's numbered tap, through the handler its layout binds: the number it
// stores in `books` and the scene it opens, at once or after the 0.7 s selection wait.
#include <gtest/gtest.h>

#include "headless/test_host.h"

namespace vorn {
namespace {

using headless::TestHost;

struct Tap {
  const char* scene;
  const char* handler;
  int n;
  int BooksData::*stored;
  const char* opens;  // the scene shown once the tap has run its course
  bool atOnce;        // opened in the frame after the tap; else only after the wait
  void (*prepare)(BooksData&) = nullptr;
};

void holdEverything(BooksData& b) {
  for (std::string* flag : {&b.bookA, &b.bookB, &b.bookC, &b.bookD, &b.bookE, &b.bookF, &b.bookPA, &b.bookAA}) *flag = "1";
}

const Tap kTaps[] = {
    {"SelectMain", "startSelectB", 1, &BooksData::bookselect, "SelectA", false, holdEverything},
    {"SelectMain", "startSelectB", 3, &BooksData::bookselect, "SelectAA", false, holdEverything},
    {"SelectMain", "startSelectB", 5, &BooksData::bookselect, "SelectEFLA", false, holdEverything},
    {"SelectMain", "startSelectB", 6, &BooksData::bookselect, "SelectMain", false, holdEverything},
    {"SelectA", "startSelectB", 13, &BooksData::bookno, "SelectB", true, holdEverything},
    {"SelectB", "startVideo", 7, &BooksData::bookpage, "MoviePlayer/Scenes/VideoPlayer", true,
     [](BooksData& b) { b.bookno = 13; }},
    {"SelectPA", "startSelectB", 2, &BooksData::bookPno, "SelectPB", false},
    {"SelectPA", "startSelectB", 5, &BooksData::bookPno, "SelectPA", false},
    {"SelectPB", "startVideo", 19, &BooksData::bookpage, "PlayPAudio", true, [](BooksData& b) { b.bookPno = 2; }},
    {"SelectPB", "startVideo", 3, &BooksData::bookpage, "SelectPB", true, [](BooksData& b) { b.bookPno = 5; }},
    {"SelectAA", "startSelectB", 6, &BooksData::bookAno, "SelectAB", false},
    {"SelectAB", "startVideo", 9, &BooksData::bookpage, "PlayAAudio", false, [](BooksData& b) { b.bookAno = 3; }},
    {"SelectAB", "startVideo", 10, &BooksData::bookpage, "SelectAB", false, [](BooksData& b) { b.bookAno = 3; }},
    {"SelectTSA", "startSelectB", 3, &BooksData::bookTSno, "SelectTSB", false},
    {"SelectEFLA", "startSelectB", 4, &BooksData::bookEFLno, "SelectEFLB", false},
};

TEST(CourseRows, ATapStoresItsNumberAndOpensItsScene) {
  for (const Tap& t : kTaps) {
    SCOPED_TRACE(std::string(t.scene) + " " + t.handler + "(" + std::to_string(t.n) + ")");
    TestHost h;
    h.state.app.language = "tw";  // the Traditional menu stays the menu
    if (t.prepare) t.prepare(h.state.books);
    h.start(t.scene);
    h.seconds(1.0);  // past the entrance
    ASSERT_EQ(h.sceneName(), t.scene);
    ASSERT_TRUE(h.scene().controller()->call(t.handler, t.n));
    EXPECT_EQ(h.state.books.*t.stored, t.n) << "stored at the tap";
    h.frame();
    if (!t.atOnce) {
      EXPECT_EQ(h.sceneName(), t.scene) << "nothing opens before the wait";
      h.seconds(0.8);
    }
    EXPECT_EQ(h.sceneName(), t.opens);
    EXPECT_EQ(h.state.books.*t.stored, t.n);
  }
}

// The lists' own numbered tap stores the number as an advance book's and starts the same
// list again.
TEST(CourseRows, AListsNumberedTapReopensTheSameList) {
  for (const char* scene : {"SelectTSB", "SelectEFLB"}) {
    SCOPED_TRACE(scene);
    TestHost h;
    h.state.books.bookTSno = 3;
    h.state.books.bookEFLno = 1;
    h.state.books.eflTypeName = "a&b&c&d&e&f";
    h.state.books.eflType1Num = 2;
    h.state.books.eflType1Name = "one&two";
    h.start(scene);
    ASSERT_EQ(h.video.warmUps, 1);  // each start of a list warms the video device up
    h.log.clear();
    ASSERT_TRUE(h.scene().controller()->call("startSelectB", 4));
    EXPECT_EQ(h.state.books.bookAno, 4);
    EXPECT_TRUE(h.log.contains("books.bookno: 4"));
    h.frame();
    EXPECT_EQ(h.sceneName(), scene);
    EXPECT_EQ(h.video.warmUps, 2) << "the list was started anew";
    EXPECT_EQ(h.state.books.bookTSno, 3);
    EXPECT_EQ(h.state.books.bookEFLno, 1);
  }
}

}  // namespace
}  // namespace vorn
