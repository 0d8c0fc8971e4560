#include "screens/courses/course_pages.h"

#include <stdexcept>

#include "platform/log.h"

namespace vorn {

namespace {

using B = BooksData;

const std::vector<std::string B::*> kPictureBooks = {&B::bookA, &B::bookB, &B::bookC, &B::bookD, &B::bookE, &B::bookF};

std::vector<std::string B::*> withCourses(std::vector<std::string B::*> flags) {
  flags.push_back(&B::bookPA);
  flags.push_back(&B::bookAA);
  return flags;
}

// One row per page, kept whole on purpose: the table is read across its rows, page by page.
const std::vector<CoursePageRow>& rows() {
  static const std::vector<CoursePageRow> table = {
      {.scene = "SelectMain",
       .tapHandler = "startSelectB",
       .stores = &B::bookselect,
       .opens = {"SelectA", "SelectPA", "SelectAA", "SelectTSA", "SelectEFLA"},
       .entrance = Entrance::Animated,
       .covers = {{"m_bookT", kPictureBooks},
                  {"m_bookP", {&B::bookPA}},
                  {"m_bookA", {&B::bookAA}},
                  {"m_bookTS", kPictureBooks},
                  {"m_bookEFL", withCourses(kPictureBooks)}}},
      {.scene = "SelectA",
       .tapHandler = "startSelectB",
       .stores = &B::bookno,
       .opens = {"SelectB"},
       .entrance = Entrance::AtOnce,
       .covers = {{"m_bookA", {&B::bookA}},
                  {"m_bookB", {&B::bookB}},
                  {"m_bookC", {&B::bookC}},
                  {"m_bookD", {&B::bookD}},
                  {"m_bookE", {&B::bookE}},
                  {"m_bookF", {&B::bookF}}}},
      {.scene = "SelectB",
       .tapHandler = "startVideo",
       .stores = &B::bookpage,
       .opens = {"MoviePlayer/Scenes/VideoPlayer"},
       .entrance = Entrance::AtOnce},
      // The units page reads the stored number (a later tap may have replaced it); a book
      // without tracks opens nothing.
      {.scene = "SelectPA",
       .tapHandler = "startSelectB",
       .stores = &B::bookPno,
       .opens = {"SelectPB"},
       .entrance = Entrance::Animated,
       .opensWhile = &B::bookPno,
       .opensFrom = 1,
       .opensTo = CoursePage::kPhonicsBooks,
       .covers = {{"m_bookA", {&B::bookPA}}, {"m_bookB", {}}, {"m_bookC", {}}, {"m_bookD", {}}, {"m_bookE", {}}, {"m_bookF", {}}}},
      // The player fetches the tracks of books 1 to 4 only.
      {.scene = "SelectPB",
       .tapHandler = "startVideo",
       .stores = &B::bookpage,
       .opens = {"PlayPAudio"},
       .entrance = Entrance::AtOnce,
       .opensWhile = &B::bookPno,
       .opensFrom = 1,
       .opensTo = CoursePage::kPhonicsBooks},
      {.scene = "SelectAA",
       .tapHandler = "startSelectB",
       .stores = &B::bookAno,
       .opens = {"SelectAB"},
       .entrance = Entrance::Animated},
      // The tap's own number decides whether its wait ends in the player: after the tenth
      // button (the cover) a unit tapped later still gets its full shake and wait. The
      // player reads the stored number, which a later tap may have replaced: only a unit
      // (1 to 9) opens it.
      {.scene = "SelectAB",
       .tapHandler = "startVideo",
       .stores = &B::bookpage,
       .opens = {"PlayAAudio"},
       .entrance = Entrance::Animated,
       .opensWhile = &B::bookpage,
       .opensFrom = 1,
       .opensTo = CoursePage::kAdvanceUnitButtons,
       .tapInRangeToo = true},
      {.scene = "SelectTSA",
       .tapHandler = "startSelectB",
       .stores = &B::bookTSno,
       .opens = {"SelectTSB"},
       .entrance = Entrance::Animated},
      {.scene = "SelectEFLA",
       .tapHandler = "startSelectB",
       .stores = &B::bookEFLno,
       .opens = {"SelectEFLB"},
       .entrance = Entrance::Animated},
      // The video lists' own number tap reopens the list, which shows the same list again;
      // a video of the list is chosen by startVideoPlay (video_list.h).
      {.scene = "SelectTSB",
       .tapHandler = "startSelectB",
       .stores = &B::bookAno,
       .opens = {"SelectTSB"},
       .entrance = Entrance::AtOnce,
       .tapLog = "books.bookno: ",
       .listFolder = "zuppysongs/",
       .listPrefix = "Zuppy Songs:"},
      {.scene = "SelectEFLB",
       .tapHandler = "startSelectB",
       .stores = &B::bookAno,
       .opens = {"SelectEFLB"},
       .entrance = Entrance::AtOnce,
       .tapLog = "books.bookno: ",
       .listFolder = "zarozivevodada/",
       .listPrefix = "Zaroziv evo Dada:"},
  };
  return table;
}

}  // namespace

const CoursePageRow& coursePageOf(const std::string& scene) {
  for (const auto& row : rows())
    if (scene == row.scene) return row;
  throw std::logic_error("scene " + scene + " is no course page");
}

CoursePage::CoursePage(engine::Scene& scene, AppContext& ctx) : CoursePage(scene, ctx, coursePageOf(scene.name())) {}

CoursePage::CoursePage(engine::Scene& scene, AppContext& ctx, const CoursePageRow& row)
    : AnimatedScreen(scene, ctx, row.entrance == Entrance::Animated ? &animationRowOf(row.scene) : nullptr), page_(row) {
  for (const auto& cover : page_.covers) covers_.push_back(&need(cover.name));
  handler(page_.tapHandler, &CoursePage::choose);
}

void CoursePage::setup() {
  frameSetup();
  liftCovers();
  startEntrance();
}

void CoursePage::liftCovers() {
  for (size_t i = 0; i < covers_.size(); ++i)
    for (auto flag : page_.covers[i].flags)
      if (books.*flag == "1") covers_[i]->hide();
}

void CoursePage::choose(int n) {
  books.*page_.stores = n;
  if (*page_.tapLog) log().info(page_.tapLog + std::to_string(n));
  if (animated()) startRoutine(WaitSecSelect(n));
  else openSelected(n);
}

void CoursePage::openSelected(int n) {
  const auto& opens = page_.opens;
  const int count = static_cast<int>(opens.size());
  if (count != 1 && (n < 1 || n > count)) return;
  if (page_.opensWhile) {
    const auto inRange = [&](int v) { return v >= page_.opensFrom && v <= page_.opensTo; };
    if (!inRange(books.*page_.opensWhile)) return;
    if (page_.tapInRangeToo && !inRange(n)) return;
  }
  loadScene(count == 1 ? opens.front() : opens[static_cast<size_t>(n - 1)]);
}

}  // namespace vorn
