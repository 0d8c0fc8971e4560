#pragma once
// The course pages between the menu and the players, as rows of one table (course_pages.cpp):
// the handler a page's numbered buttons call, what a tap stores in `books`, the scene it
// opens, whether the page is a member of the button animation family and the lock covers the
// entitlement flags lift. CoursePage is the one implementation; a page's class adds only
// what the table does not say (labels, images, lists).

#include <string>
#include <vector>

#include "screens/frame/button_animations.h"

namespace vorn {

enum class Entrance {
  AtOnce,    // no entrance; a tap opens its scene at once
  Animated,  // the button animation family: punches in, shake and 0.7 s wait on a tap
};

// A lock cover and the entitlement flags any one of which ("1") lifts it; a cover without
// flags stays as laid out.
struct CoursePageCover {
  const char* name;
  std::vector<std::string BooksData::*> flags;
};

struct CoursePageRow {
  const char* scene;
  const char* tapHandler;    // bound to the buttons that pass their number
  int BooksData::*stores;    // where the tapped number goes, before anything moves
  std::vector<std::string> opens;  // the scene a tap opens; with several, that of number n
                                   // (1 based), and other numbers open nothing
  Entrance entrance;
  // The scene opens only while the field holds a number in [opensFrom, opensTo] when the
  // page opens it (a later tap may have replaced the stored number); null: always.
  int BooksData::*opensWhile = nullptr;
  int opensFrom = 0, opensTo = 0;
  bool tapInRangeToo = false;  // ... and the number of the tap itself is in that range
  const char* tapLog = "";     // a log line's label written with the tapped number
  std::vector<CoursePageCover> covers = {};
  // The video lists: the folder of their videos under the list base, and the series name
  // put before a video's title.
  const char* listFolder = "";
  const char* listPrefix = "";
};

// The row of a course page; throws for any other scene.
const CoursePageRow& coursePageOf(const std::string& scene);

class CoursePage : public AnimatedScreen {
 public:
  CoursePage(engine::Scene& scene, AppContext& ctx);
  // The frame, the covers, then the entrance.
  void setup() override;
  // A numbered button: stores the number, then opens the next scene at once or after the
  // selection animation.
  void choose(int n);

  static constexpr int kPhonicsBooks = 4;       // the phonics books that have units and tracks
  static constexpr int kAdvanceUnitButtons = 9;  // unit buttons of an advance book

 protected:
  const CoursePageRow& page() const { return page_; }
  // Hides the covers whose flags the account holds.
  void liftCovers();
  void openSelected(int n) override;

 private:
  CoursePage(engine::Scene& scene, AppContext& ctx, const CoursePageRow& row);
  const CoursePageRow& page_;
  std::vector<engine::Node*> covers_;  // in the order of the row's covers
};

}  // namespace vorn
