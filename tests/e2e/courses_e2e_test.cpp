// Every course page end to end, in both editions: the driver signs in to the reference
// server, opens each page and chooses an entry on it; the scene reached and the state it
// was handed are read from the driver's dumps. Screenshots of every page are written as
// courses_*.png to the end-to-end screenshot folder (driver_harness.h).
#include <gtest/gtest.h>

#include "e2e/driver_harness.h"
#include "e2e/reference_server.h"
#include "tls_fixture.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace e2e;

// Each test loops over both editions against one server and plays a separate script for each, so a
// failure message carries the edition to tell the two apart.
constexpr const char* kEditions[] = {"tw", "cn"};

// The object `name` of a dump file.
json objIn(const json& dump, const std::string& name) {
  // The lookup used here works on a run, so the JSON of a named dump is wrapped in an otherwise
  // empty one. This lets dumps taken in mid-script be searched in the same way as a final one.
  DriverRun r;
  r.dump = dump;
  return obj(r, name);
}

// The list button's title.
std::string listTitle(const json& dump, int i) {
  // The button's own object does not carry the title; it is in the child named "Text". The numbers
  // in the names start at 1.
  const json b = objIn(dump, "ButtonTS (" + std::to_string(i) + ")");
  // A button without children gives an empty array here, so the loop is skipped and the failure
  // below is reported.
  for (const auto& c : b.value("children", json::array()))
    if (at(c, "name") == "Text") return at(c, "text");
  // A fatal assertion cannot be used in a function that returns a value. The failure is recorded
  // and the empty title lets the test go on.
  ADD_FAILURE() << "no Text in list button " << i;
  return "";
}

// The fixture holds one server per test and starts the app anew for each script. A test normally
// calls `reach` to sign in and arrive at a course page, adds its own taps and dumps, and compares
// the dumps after the run.
class CoursesEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.ok()) << server.log();
  }
  std::vector<std::string> args() {
    // The counter gives every run an unused data folder, so the second edition does not start with
    // what the app stored for the first.
    const fs::path data = tmp / ("data" + std::to_string(++runs));
    return {"--api-host", server.url(), "--shared-key", kSharedKey, "--extra-ca", (tmp / "ca.pem").string(), "--data-dir",
            data.string()};
  }
  std::string dumpTo(const std::string& name) const { return "dump " + (tmp / name).string() + "\n"; }
  json read(const std::string& name) const { return readDump(tmp / name); }
  static std::string shot(const std::string& name) {
    return "screenshot " + (screenshotDir() / ("courses_" + name + ".png")).string() + "\n";
  }
  // Signed in, on the first page of a course family. The Traditional menu leads there; the
  // Simplified edition's menu is the book-video units page, so the driver opens the others.
  static std::string reach(const std::string& edition, int entry, const std::string& scene) {
    // Every script begins with the sign-in, and the edition decides where it leads: "tw" to
    // SelectMain, "cn" straight to SelectA.
    std::string s = signInScript(edition);
    if (edition == "tw") {
      // `entry` is the number given to the menu's startSelectB, and only this branch uses it. The
      // pause lets the menu settle before the tap.
      s += "wait-scene SelectMain 20\nsleep 0.5\ntap-bound startSelectB " + std::to_string(entry) + "\n";
    } else {
      s += "wait-scene SelectA 20\n";
      // SelectA is already open at this point, so opening it again is left out. The wait below
      // then finds the scene in place.
      if (scene != "SelectA") s += "open-scene " + scene + "\n";
    }
    return s + "wait-scene " + scene + " 5\nsleep 0.6\n";  // the entrance is over
  }
  DriverRun run(const std::string& script) { return runDriver(args(), script, tmp.path()); }
  // The list videos' base: the lesson-video address without its "mp4/" folder.
  static std::string listBase(const json& dump) {
    const std::string url = stateField(dump, "books.videoUrl");
    // The cut below relies on this ending. "mp4/" has 4 characters, so ".../content/mp4/" becomes
    // ".../content/", to which the tests add the list video's folder and file.
    EXPECT_TRUE(url.ends_with("/content/mp4/")) << url;
    return url.substr(0, url.size() - 4);
  }

  // The folder must be declared before the server, which is built from its path and is destroyed
  // first.
  testing::TempFolder tmp;
  ReferenceServer server{tmp.path(), kSharedKey, kDemoPassword};
  int runs = 0;
};

TEST_F(CoursesEndToEnd, BookVideosUnitThenPageThenThePlayer) {
  for (const std::string ed : kEditions) {
    // Units are numbered through all the books, five to a book: 6 is B1, and 13 comes after the
    // ten units of A and B, which makes it C3. Button 7 on the next page is then C3-7.
    const DriverRun r = run(reach(ed, 1, "SelectA") + dumpTo("units.json") + shot("SelectA_" + ed) +
                            "tap-bound startSelectB 13\nwait-scene SelectB 5\nframes 2\n" + dumpTo("pages.json") +
                            shot("SelectB_" + ed) + "tap-bound startVideo 7\nwait-scene MoviePlayer/Scenes/VideoPlayer 5\n" +
                            dumpTo("player.json"));
    ASSERT_EQ(r.exitCode, 0) << ed << "\n" << r.err << server.log();
    const json units = read("units.json");
    // These objects are covers, so a hidden one means that the book can be opened.
    for (const char* cover : {"m_bookA", "m_bookB", "m_bookC", "m_bookD", "m_bookE", "m_bookF"})
      EXPECT_EQ(at(objIn(units, cover), "visible"), false) << ed << " " << cover << ": demo holds every book";
    const json pages = read("pages.json");
    EXPECT_EQ(stateField(pages, "books.bookno"), 13) << ed;
    // The page of choice enters itself as playPage when it opens, and the player dump below must
    // still carry the same value.
    EXPECT_EQ(stateField(pages, "books.playPage"), "SelectB") << ed;
    // First, middle and last button are checked, which shows that the labels count from 1 to 20
    // under the unit's name.
    EXPECT_EQ(at(objIn(pages, "TextP1"), "text"), "C3-1") << ed;
    EXPECT_EQ(at(objIn(pages, "TextP7"), "text"), "C3-7") << ed;
    EXPECT_EQ(at(objIn(pages, "TextP20"), "text"), "C3-20") << ed;
    EXPECT_EQ(at(objIn(pages, "Title"), "text"), ed == "tw" ? "Kalo英語" : "Kalo英语");
    const json player = read("player.json");
    EXPECT_EQ(at(player, "scene"), "MoviePlayer/Scenes/VideoPlayer");
    EXPECT_EQ(stateField(player, "books.bookno"), 13) << ed;
    EXPECT_EQ(stateField(player, "books.bookpage"), 7) << ed;
    EXPECT_EQ(stateField(player, "books.playPage"), "SelectB") << ed;
  }
}

TEST_F(CoursesEndToEnd, BooksTheAccountDoesNotHoldStayCovered) {
  for (const std::string ed : kEditions) {
    // demo_one holds picture book A only.
    std::string script = signInScript(ed, "demo_one");
    // Only the Traditional edition passes through a menu; the other is already on its way to
    // SelectA after the sign-in.
    script += ed == "tw" ? "wait-scene SelectMain 20\nsleep 0.5\ntap-bound startSelectB 1\n" : "";
    // Dump and screenshot come before the tap because the script is meant to fail at its last
    // command.
    script += "wait-scene SelectA 20\nframes 2\n" + dumpTo("units.json") + shot("SelectA_covered_" + ed) +
              "tap-bound startSelectB 6\n";
    const DriverRun r = run(script);
    // The driver does not tap a button that lies under another object, so exit code 1 is the
    // wanted result here. The next check makes sure that it was this tap that failed and not an
    // earlier step.
    EXPECT_EQ(r.exitCode, 1) << "unit B1 lies under its cover: " << r.err;
    EXPECT_NE(r.err.find("startSelectB(6)"), std::string::npos) << r.err;
    const json units = read("units.json");
    EXPECT_EQ(at(objIn(units, "m_bookA"), "visible"), false) << ed;
    for (const char* cover : {"m_bookB", "m_bookC", "m_bookD", "m_bookE", "m_bookF"})
      EXPECT_EQ(at(objIn(units, cover), "visible"), true) << ed << " " << cover;
  }
}

TEST_F(CoursesEndToEnd, PhonicsBookThenUnitThenThePlayer) {
  for (const std::string ed : kEditions) {
    // tapped.json is written directly after the tap, with no frames or wait between, to catch the
    // page before it changes.
    const DriverRun r = run(reach(ed, 2, "SelectPA") + dumpTo("books.json") + shot("SelectPA_" + ed) +
                            "tap-bound startSelectB 3\n" + dumpTo("tapped.json") +
                            "wait-scene SelectPB 5\nframes 2\n" + dumpTo("units.json") + shot("SelectPB_" + ed) +
                            "tap-bound startVideo 19\nwait-scene PlayPAudio 5\n" + dumpTo("player.json"));
    ASSERT_EQ(r.exitCode, 0) << ed << "\n" << r.err << server.log();
    const json books = read("books.json");
    // This page has a single cover for the whole course, so one check stands for all four books.
    EXPECT_EQ(at(objIn(books, "m_bookA"), "visible"), false) << "demo holds the phonics course";
    for (const char* b : {"btnBook1", "btnBook2", "btnBook3", "btnBook4"}) EXPECT_EQ(at(objIn(books, b), "visible"), true) << b;
    const json tapped = read("tapped.json");
    EXPECT_EQ(at(tapped, "scene"), "SelectPA") << ed << ": the book shakes first";
    // The book number is set at the tap, before the shaking ends and the next scene opens.
    EXPECT_EQ(stateField(tapped, "books.bookPno"), 3);
    const json units = read("units.json");
    EXPECT_EQ(stateField(units, "books.playPage"), "SelectPB");
    EXPECT_EQ(at(objIn(units, "TextUnit19"), "text"), "Review 1");
    const json player = read("player.json");
    EXPECT_EQ(at(player, "scene"), "PlayPAudio");
    // Book and unit are kept in separate fields, and both have to survive the change to the
    // player.
    EXPECT_EQ(stateField(player, "books.bookPno"), 3) << ed;
    EXPECT_EQ(stateField(player, "books.bookpage"), 19) << ed;
    EXPECT_EQ(stateField(player, "books.playPage"), "SelectPB") << ed;
  }
}

TEST_F(CoursesEndToEnd, AdvanceBookThenUnitThenThePlayer) {
  for (const std::string ed : kEditions) {
    // Book 6 has seven buttons, book 3 nine.
    const int book = ed == "tw" ? 6 : 3;
    // After the tenth button the script sleeps, which gives a wrong scene change time to show in
    // the dump. The seventh is then tapped on the same page to prove that it still works.
    const DriverRun r = run(reach(ed, 3, "SelectAA") + shot("SelectAA_" + ed) + "tap-bound startSelectB " +
                            std::to_string(book) + "\nwait-scene SelectAB 5\nsleep 0.6\n" + dumpTo("units.json") +
                            shot("SelectAB_" + ed) + "tap-bound startVideo 10\nsleep 1\n" + dumpTo("tenth.json") +
                            "tap-bound startVideo 7\nwait-scene PlayAAudio 5\n" + dumpTo("player.json"));
    ASSERT_EQ(r.exitCode, 0) << ed << "\n" << r.err << server.log();
    const json units = read("units.json");
    EXPECT_EQ(stateField(units, "books.bookAno"), book);
    EXPECT_EQ(stateField(units, "books.playPage"), "SelectAB");
    EXPECT_EQ(at(objIn(units, "m_btnBook"), "image"), "advance/B" + std::to_string(book) + "/cover.png");
    EXPECT_EQ(at(objIn(units, "ImageNum"), "image"), "advance/img/" + std::to_string(book) + ".png");
    EXPECT_EQ(at(objIn(units, "m_btnUnit7"), "visible"), true);
    // Button 8 tells the layouts apart: book 3 shows it, while book 6 ends at button 7.
    EXPECT_EQ(at(objIn(units, "m_btnUnit8"), "visible"), book == 3);
    // Button number and unit number are not the same: in book 3 the seventh button shows unit 6,
    // and in book 6 it shows the workbook.
    EXPECT_EQ(at(objIn(units, "m_btnUnit7"), "image"), book == 6 ? "advance/img/workbook.png" : "advance/img/unit6.png");
    const json tenth = read("tenth.json");
    EXPECT_EQ(at(tenth, "scene"), "SelectAB") << "the tenth button opens nothing";
    // The tap is recorded although nothing opens, so bookpage can hold a number without a unit.
    // The next valid choice overwrites it with 7.
    EXPECT_EQ(stateField(tenth, "books.bookpage"), 10);
    const json player = read("player.json");
    EXPECT_EQ(stateField(player, "books.bookpage"), 7) << ed;
    EXPECT_EQ(stateField(player, "books.bookAno"), book) << ed;
  }
}

TEST_F(CoursesEndToEnd, SongBookThenSongThenThePlayerAndBack) {
  for (const std::string ed : kEditions) {
    // The wheel turns far enough to reach the end of the list before song 12 is chosen, so the
    // return can be checked for its scroll position too.
    const DriverRun r = run(reach(ed, 4, "SelectTSA") + shot("SelectTSA_" + ed) +
                            "tap-bound startSelectB 3\nwait-scene SelectTSB 5\nframes 2\n" + dumpTo("list.json") +
                            shot("SelectTSB_" + ed) + "wheel m_scroll_view -10\nframes 2\n" + dumpTo("scrolled.json") +
                            "tap-bound startVideoPlay 12\nwait-scene VideoT 5\n" +
                            dumpTo("player.json") + "key Back\nwait-scene SelectTSB 5\nframes 2\n" + dumpTo("back.json"));
    ASSERT_EQ(r.exitCode, 0) << ed << "\n" << r.err << server.log();
    const json list = read("list.json");
    EXPECT_EQ(stateField(list, "books.bookTSno"), 3);
    // The titles carry a numbering of their own: entry 12 is called C5.
    EXPECT_EQ(listTitle(list, 1), "C1-Doctor");
    EXPECT_EQ(listTitle(list, 12), "C5-What Do You See?");
    EXPECT_EQ(at(objIn(list, "ButtonTS (12)"), "visible"), true);
    EXPECT_EQ(at(objIn(list, "ButtonTS (13)"), "visible"), false) << "book C has 12 songs";
    EXPECT_EQ(at(objIn(list, "HeaderC"), "visible"), true);
    const json player = read("player.json");
    EXPECT_EQ(stateField(player, "books.playPage"), "SelectTSB") << ed;
    // The file is named after the book's letter and the position in the list, not after the title:
    // book 3 with song 12 gives C12.mp4.
    EXPECT_EQ(stateField(player, "books.tsVideoUrl"), listBase(player) + "zuppysongs/C12.mp4") << ed;
    EXPECT_EQ(stateField(player, "books.tsVideoName"), "Zuppy Songs:C5-What Do You See?") << ed;
    // The scroll value runs from 1 at the top to 0 at the end.
    EXPECT_EQ(at(objIn(read("scrolled.json"), "m_scroll_view"), "scroll"), 0) << "scrolled to the end";
    const json back = read("back.json");
    EXPECT_EQ(listTitle(back, 12), "C5-What Do You See?") << "the same list again";
    // The list was left at its end, so a value of 1 shows that the page is built anew on return
    // and does not keep its position.
    EXPECT_EQ(at(objIn(back, "m_scroll_view"), "scroll"), 1) << "at the top";
  }
}

TEST_F(CoursesEndToEnd, EverydayEnglishCategoryThenVideoThenThePlayer) {
  // The keys must cover every edition in kEditions, because `at` throws for one that is missing.
  const std::map<std::string, std::vector<std::string>> names = {
      {"tw", {"問候", "家庭", "學校", "購物", "交通", "天氣"}}, {"cn", {"问候", "家庭", "学校", "购物", "交通", "天气"}}};
  for (const std::string ed : kEditions) {
    const DriverRun r = run(reach(ed, 5, "SelectEFLA") + dumpTo("chooser.json") + shot("SelectEFLA_" + ed) +
                            "tap-bound startSelectB 2\nwait-scene SelectEFLB 5\nframes 2\n" + dumpTo("list.json") +
                            shot("SelectEFLB_" + ed) + "tap-bound startVideoPlay 3\nwait-scene VideoT 5\n" +
                            dumpTo("player.json"));
    ASSERT_EQ(r.exitCode, 0) << ed << "\n" << r.err << server.log();
    const json chooser = read("chooser.json");
    for (int k = 1; k <= 6; ++k)
      EXPECT_EQ(at(objIn(chooser, "typeName" + std::to_string(k)), "text"), names.at(ed)[k - 1]) << ed << " " << k;
    const json list = read("list.json");
    EXPECT_EQ(stateField(list, "books.bookEFLno"), 2);
    // This name is written alike in both editions, so one expected text serves for the two.
    EXPECT_EQ(at(objIn(list, "bookName"), "text"), "家庭");
    EXPECT_EQ(listTitle(list, 1), "My family");
    EXPECT_EQ(listTitle(list, 3), "At grandma's house");
    // The button after the last video exists in the dump but is hidden, which marks the end of the
    // list.
    EXPECT_EQ(at(objIn(list, "ButtonTS (4)"), "visible"), false) << "category 2 has three videos";
    const json player = read("player.json");
    EXPECT_EQ(stateField(player, "books.playPage"), "SelectEFLB") << ed;
    // The file number joins the category and a two-digit position: category 2, video 3 gives
    // 203.mp4.
    EXPECT_EQ(stateField(player, "books.tsVideoUrl"), listBase(player) + "zarozivevodada/203.mp4") << ed;
    // The player is handed a course name in front of the list title, separated by a colon.
    EXPECT_EQ(stateField(player, "books.tsVideoName"), "Zaroziv evo Dada:At grandma's house") << ed;
  }
}

}  // namespace
}  // namespace vorn
