// The staff pages' stores: notes under the month cap as a school sees them, the clip
// catalogue, the play records by pupil, unit and local day, and the CSV they download.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <fstream>

#include "csv_writer.h"
#include "staff_calendar_store.h"
#include "staff_records_store.h"
#include "store.h"

namespace vorn::server {
namespace {

using ::testing::ElementsAre;

// Runs the test in a time zone with clock changes, and puts the old one back.
class BerlinTime {
 public:
  BerlinTime() {
    // The value is copied before setenv runs, because the pointer getenv returns may no longer be
    // valid once the variable changes. An unset TZ leaves old_ empty.
    if (const char* tz = std::getenv("TZ")) old_ = tz;
    ::setenv("TZ", "Europe/Berlin", 1);
    ::tzset();
  }
  // A variable that was unset is unset again, not set to an empty string, which would be a
  // different setting. The last tzset makes the C library take the old zone back for later tests
  // in the same process.
  ~BerlinTime() {
    if (old_) {
      ::setenv("TZ", old_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }

 private:
  // No value means TZ was not set at all; an empty string means it was set to nothing.
  std::optional<std::string> old_;
};

// Gives each test a database of its own, in a temporary folder named after the process and the
// test, so that neither parallel runs nor two tests of one run meet in the same file.
class StaffStore : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("vorn-staff-store-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A folder left by a broken-off run with the same process id would bring its old rows along,
    // so it goes before the migration. The migration in turn must come before the Store is opened
    // on the file.
    std::filesystem::remove_all(dir_);
    Store::migrate(dir_ / "vorn.db");
    store_ = std::make_unique<Store>(dir_ / "vorn.db", 2);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Writes the account straight through the store and returns its id, the key play records are
  // filed under. The two hashes are placeholders, as no test here signs a pupil in.
  int64_t pupil(const std::string& name, const std::string& school, const std::string& fullName = "") {
    AccountRecord a;
    a.account = name;
    a.name = fullName;
    a.school = school;
    a.loginHash = "x";
    a.changeHash = "y";
    return store_->createAccount(a, 1);
  }
  // Builds a note in memory without checking or storing it. A missing school makes it a note for
  // every school; texts not set here keep the defaults of Note.
  static Note note(std::optional<std::string> school, int year, int month, int day, const std::string& subject) {
    Note n;
    n.school = std::move(school);
    n.year = year;
    n.month = month;
    n.day = day;
    n.subject = subject;
    return n;
  }
  // Local time of the test's zone.
  static int64_t at(int y, int mo, int d, int h, int mi) {
    // The struct counts years from 1900 and months from 0, so 2026-10-25 goes in as 126, 9 and 25.
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    // With -1 mktime works out itself whether summer time applies. A fixed 0 would read 9:00 on a
    // May day as winter time, which is 10:00 on the Berlin clock.
    tm.tm_isdst = -1;
    return static_cast<int64_t>(std::mktime(&tm));
  }

  std::filesystem::path dir_;
  std::unique_ptr<Store> store_;
};

// Keeps the order of the notes, so that ElementsAre on the result checks the sorting as well as
// the selection.
std::vector<std::string> subjects(const std::vector<Note>& notes) {
  std::vector<std::string> out;
  for (const auto& n : notes) out.push_back(n.subject);
  return out;
}

TEST_F(StaffStore, ASchoolSeesItsOwnNotesAndThoseForEverySchool) {
  NoteBook book(*store_);
  book.add(note("North", 2026, 3, 9, "north"));
  book.add(note(std::nullopt, 2026, 3, 2, "everyone"));
  book.add(note("South", 2026, 3, 5, "south"));
  book.add(note("North", 2026, 4, 1, "april"));
  // The notes come back by day, not in the order they were added: the 2nd before the 9th, though
  // "north" was stored first.
  EXPECT_THAT(subjects(book.month(2026, 3, "North")), ElementsAre("everyone", "north"));
  // For the viewer a missing school means no filter, so the notes of all schools appear. In a note
  // the same missing value means that every school sees it.
  EXPECT_THAT(subjects(book.month(2026, 3, std::nullopt)), ElementsAre("everyone", "south", "north"));
  EXPECT_THAT(subjects(book.month(2026, 3, "Nowhere")), ElementsAre("everyone"));
  pupil("anna", "West");
  // The list joins the schools of notes with those of accounts: West has a pupil but no note, and
  // North appears once despite its two notes.
  EXPECT_THAT(book.schools(), ElementsAre("North", "South", "West"));
}

TEST_F(StaffStore, TheMonthCapCountsWhatOneSchoolSeesAndAMoveWithinTheMonthIsNotANewNote) {
  NoteBook book(*store_);
  // The days run from 1 to 28 and start again, i = 28 giving day 1, so every date exists in the
  // month. The loop stops one short of the cap to leave room for the shared note.
  for (int i = 0; i < kMaxNotesPerMonth - 1; ++i) book.add(note("North", 2026, 3, 1 + i % 28, "n" + std::to_string(i)));
  const int64_t shared = book.add(note(std::nullopt, 2026, 3, 1, "shared"));  // North now sees the cap
  try {
    book.add(note("North", 2026, 3, 2, "one too many"));
    FAIL() << "a 150th note for North was stored";
  } catch (const NoteLimitError& e) {
    EXPECT_EQ(e.seen, kMaxNotesPerMonth);
    EXPECT_THAT(e.what(), ::testing::HasSubstr("at most " + std::to_string(kMaxNotesPerMonth)));
  }
  // A note for every school is measured against the school that sees most. North is full, so it is
  // refused although other schools have room.
  EXPECT_THROW(book.add(note(std::nullopt, 2026, 3, 2, "shared too")), NoteLimitError) << "North would see it";
  // South sees just the one shared note so far; North's own notes do not count against it.
  EXPECT_NO_THROW(book.add(note("South", 2026, 3, 2, "south has room")));

  // Moving the shared note to another day of the same month keeps North at the cap.
  Note moved = *book.find(shared);
  // The update has to leave the note's stored row out of the count. Counting both would give the
  // cap plus one and refuse a mere change of day.
  moved.day = 28;
  EXPECT_TRUE(book.update(moved));
  EXPECT_EQ(book.find(shared)->day, 28);
  // A note of a full month moved into it from elsewhere is refused and stays where it was.
  const int64_t april = book.add(note("North", 2026, 4, 3, "april"));
  // find returns a copy, so changing the month here touches nothing stored until update accepts
  // it.
  Note intoMarch = *book.find(april);
  intoMarch.month = 3;
  EXPECT_THROW(book.update(intoMarch), NoteLimitError);
  EXPECT_EQ(book.find(april)->month, 4);
  // Still exactly the cap: the moved note counts once, and neither the refused additions nor the
  // refused move left a row in North's March.
  EXPECT_EQ(static_cast<int>(book.month(2026, 3, "North").size()), kMaxNotesPerMonth);
}

TEST_F(StaffStore, AMonthWhoseTextsWouldPassWhatTheAppReadsIsRefusedBeforeItsCountIsFull) {
  NoteBook book(*store_);
  // A note of 1,999 bytes of content and a one-letter subject is 2,006 bytes of the reply:
  // 498 of them (998,988 bytes) fit, the 499th would pass 1,000,000 with 499 < 1,000 notes.
  auto longNote = [](std::optional<std::string> school, int day) {
    // The cost is 1,999 bytes of content, 1 of subject and 6 more, 2,006 in all. The tests below
    // rely on it being the same for one-digit and two-digit days.
    Note n = note(std::move(school), 2026, 5, day, "s");
    n.content = std::string(1999, 'c');
    return n;
  };
  // Even numbers are shared and odd ones belong to North, 249 of each. North therefore sees all
  // 498, any other school just the 249 shared ones.
  for (int i = 0; i < 498; ++i) book.add(longNote(i % 2 ? std::optional<std::string>("North") : std::nullopt, 1 + i % 28));
  try {
    book.add(longNote("North", 3));
    FAIL() << "a month past the reply's bytes was stored";
  } catch (const NoteLimitError& e) {
    // The flag tells the two limits apart: set, the bytes ran out; the count was still below its
    // cap.
    EXPECT_TRUE(e.tooLong);
    EXPECT_EQ(e.seen, 498);
    EXPECT_THAT(e.what(), ::testing::HasSubstr("1000000 bytes"));
  }
  // For South the month comes to 249 times 2,006 bytes, 499,494, plus this note: about half of the
  // limit.
  EXPECT_NO_THROW(book.add(longNote("South", 3))) << "South sees only the 249 shared notes";
  // This note adds 5 bytes of subject and 6 more, taking North from 998,988 to 998,999 bytes. The
  // refusal above therefore depended on the size of the note and did not close the month.
  EXPECT_NO_THROW(book.add(note("North", 2026, 5, 4, "short"))) << "a short note still fits";
}

TEST_F(StaffStore, AnEditCountsTheNotesNewBytesInsteadOfItsOldOnesOnBothPaths) {
  NoteBook book(*store_);
  // As above: North sees 498 notes of 2,006 bytes, 998,988 bytes; 1,012 bytes are left.
  for (int i = 0; i < 498; ++i) {
    Note n = note(i % 2 ? std::optional<std::string>("North") : std::nullopt, 2026, 5, 1 + i % 28, "s");
    n.content = std::string(1999, 'c');
    book.add(n);
  }
  Note edited = note("North", 2026, 5, 9, "s");
  edited.content = std::string(900, 'e');  // 907 bytes
  // The id has to be kept in the struct, since update finds the row to replace by it.
  edited.id = book.add(edited);
  // 1,007 bytes in place of its 907: 999,995, within the month only without its old bytes.
  edited.content = std::string(1000, 'e');
  // Adding the new bytes without taking off the old 907 would give 1,000,902 and refuse an edit
  // that fits.
  EXPECT_TRUE(book.update(edited));
  // 1,107 bytes: 1,000,095.
  Note grown = edited;
  // The subject and the 6 further bytes bring 1,100 to 1,107; on top of the other notes' 998,988
  // that makes 1,000,095, 95 too many.
  grown.content = std::string(1100, 'e');
  try {
    book.update(grown);
    FAIL() << "an edit past the reply's bytes was stored";
  } catch (const NoteLimitError& e) {
    EXPECT_TRUE(e.tooLong);
    // The edited note is left out of the number too: North has 499 notes now, and 498 of them are
    // others.
    EXPECT_EQ(e.seen, 498);
    EXPECT_STREQ(e.what(), "the notes of the month 2026-5 would pass the 1000000 bytes the app reads of a month");
  }
  EXPECT_EQ(book.find(edited.id)->content, std::string(1000, 'e')) << "the refused edit changed nothing";
  // Moved to every school, the note lands in North's view as well and is refused the same way.
  grown.school.reset();
  // The stored note still belongs to North while the new version belongs to everyone. North must
  // be counted with the new version in place of the old one, which again makes 1,000,095.
  EXPECT_THROW(book.update(grown), NoteLimitError);
  EXPECT_EQ(book.find(edited.id)->school, std::optional<std::string>("North"));
  // The admin tool's path refuses the same note as a new one, with the month's bytes.
  grown.id = 0;
  // With id 0 the note is a new one, so the stored edit is no longer taken off. Its 1,007 bytes
  // count along with the rest, which is why the message names 999,995 and not 998,988.
  grown.school = "North";
  try {
    store_->addNote(grown);
    FAIL() << "the admin tool stored a note past the reply's bytes";
  } catch (const StoreError& e) {
    EXPECT_STREQ(e.what(),
                 "the month 2026-5 already has 999995 bytes of notes for one school; with this note's 1107 it would "
                 "pass the 1000000 bytes the app reads of a month");
  }
  // The 498 notes of the loop and the one edited note; none of the three refusals added or removed
  // a row.
  EXPECT_EQ(book.month(2026, 5, "North").size(), 499u);
}

TEST_F(StaffStore, ANoteIsChangedAndRemovedWholeAndAMissingOneIsSaidToBeMissing) {
  NoteBook book(*store_);
  Note n = note("North", 2026, 3, 4, "复习");
  n.subjectTw = "複習";
  n.content = "<b>x</b><script>";
  n.video = "A1P3";
  const int64_t id = book.add(n);
  Note changed = *book.find(id);
  EXPECT_EQ(changed.subjectTw, "複習");
  // Markup is stored exactly as typed. The store neither strips nor escapes it.
  EXPECT_EQ(changed.content, "<b>x</b><script>");
  // The edit clears the school, moves the date into another year and empties a field in one
  // update, so a field the update left out would show in the checks below.
  changed.school.reset();
  changed.year = 2027;
  changed.month = 1;
  changed.day = 31;
  changed.video = "";
  changed.contentTw = "聽";
  EXPECT_TRUE(book.update(changed));
  const Note back = *book.find(id);
  EXPECT_FALSE(back.school.has_value());
  // Packs the date into one number, 2027 * 10000 + 1 * 100 + 31, so that one comparison covers all
  // three parts.
  EXPECT_EQ(back.year * 10000 + back.month * 100 + back.day, 20270131);
  // An empty text overwrites the old clip; it is not taken as "leave this field alone".
  EXPECT_EQ(back.video, "");
  EXPECT_EQ(back.contentTw, "聽");

  Note ghost = changed;
  ghost.id = id + 100;
  // An update of an unknown id reports false and does not insert the note.
  EXPECT_FALSE(book.update(ghost));
  // remove hands back the note it took out, so the caller can still name it; for a note already
  // gone it returns nothing.
  EXPECT_EQ(book.remove(id)->subject, "复习");
  EXPECT_FALSE(book.remove(id).has_value());
  EXPECT_FALSE(book.find(id).has_value());
}

TEST_F(StaffStore, AChangedDemoNoteIsTheSchoolsAndSurvivesTheNextDemoSeed) {
  NoteBook book(*store_);
  Note demo = note("North", 2026, 3, 4, "demo");
  demo.demo = true;
  const int64_t id = store_->addNote(demo);
  Note kept = *book.find(id);
  kept.subject = "ours now";
  ASSERT_TRUE(book.update(kept));
  // The returned number is that of the deleted notes. Zero shows that update took the demo mark
  // off the row, although the note had been read from a demo row.
  EXPECT_EQ(store_->deleteDemoNotes(), 0);
  EXPECT_EQ(book.find(id)->subject, "ours now");
}

TEST(NoteChecks, WhatCannotGoIntoTheReplyLineIsRefusedBeforeItIsStored) {
  // Starts from a valid note and applies one change, so the result can be put down to that change
  // alone. The date is the last day of February 2026, which makes day 29 the first bad one.
  auto with = [](auto change) {
    Note n;
    n.year = 2026;
    n.month = 2;
    n.day = 28;
    n.subject = "s";
    change(n);
    return checkNote(n);
  };
  struct Case {
    const char* what;
    std::function<void(Note&)> change;
    NoteProblem expected;
  };
  // Most refused rows lie just past a limit: day 29, month 13, one byte over the content limit,
  // unit G1 after F5, page 21 after 20. An empty school is refused because "for every school" is
  // expressed by no value, not by an empty name.
  const std::vector<Case> cases = {
      {"a plain note", [](Note&) {}, NoteProblem::None},
      {"HTML is text", [](Note& n) { n.content = "<b>x</b><script>"; }, NoteProblem::None},
      {"a clip", [](Note& n) { n.video = "F5P20"; }, NoteProblem::None},
      {"February 29 of 2026", [](Note& n) { n.day = 29; }, NoteProblem::BadDate},
      {"month 13", [](Note& n) { n.month = 13; }, NoteProblem::BadDate},
      {"no subject", [](Note& n) { n.subject = ""; }, NoteProblem::NoSubject},
      {"a bar", [](Note& n) { n.content = "a|b"; }, NoteProblem::BadText},
      {"a bar in the Traditional subject", [](Note& n) { n.subjectTw = "a|b"; }, NoteProblem::BadText},
      {"a line break", [](Note& n) { n.content = "a\nb"; }, NoteProblem::BadText},
      {"not UTF-8", [](Note& n) { n.subject = "\xff"; }, NoteProblem::BadText},
      {"an empty school", [](Note& n) { n.school = ""; }, NoteProblem::BadText},
      {"a long content", [](Note& n) { n.content = std::string(kMaxContentBytes + 1, 'x'); }, NoteProblem::TooLong},
      {"unit G1", [](Note& n) { n.video = "G1P1"; }, NoteProblem::BadVideo},
      {"page 21", [](Note& n) { n.video = "A1P21"; }, NoteProblem::BadVideo},
  };
  for (const auto& c : cases) EXPECT_EQ(with(c.change), c.expected) << c.what;
}

TEST_F(StaffStore, TheClipCatalogueMarksTheClipsWhoseFilesAreThere) {
  const auto content = dir_ / "content";
  std::filesystem::create_directories(content / "mp4");
  // The first and the last clip of the catalogue. The temporary stream closes at the end of the
  // statement, so the file is there before the scan.
  std::ofstream(content / "mp4" / "A1P1.mp4") << "x";
  std::ofstream(content / "mp4" / "F5P20.mp4") << "x";
  std::ofstream(dir_ / "elsewhere.mp4") << "x";
  // The link points to an existing regular file, so a check that followed links would count it as
  // present.
  std::filesystem::create_symlink(dir_ / "elsewhere.mp4", content / "mp4" / "B2P3.mp4");
  std::filesystem::create_directory(content / "mp4" / "C1P1.mp4");

  const ClipCatalogue cat = ClipCatalogue::scan(content);
  EXPECT_TRUE(cat.checked);
  ASSERT_EQ(cat.units.size(), 30u);
  EXPECT_EQ(cat.units.front(), "A1");
  EXPECT_EQ(cat.units.back(), "F5");
  // Thirty units of 20 pages each. Clips without a file are listed too and differ in their present
  // flag.
  ASSERT_EQ(cat.clips.size(), 600u);
  std::vector<std::string> present;
  for (const auto& c : cat.clips)
    if (c.present) present.push_back(c.code);
  EXPECT_THAT(present, ElementsAre("A1P1", "F5P20")) << "a link or a folder is not a clip";
  ASSERT_NE(cat.find("C3P12"), nullptr);
  EXPECT_EQ(cat.find("C3P12")->unit, "C3");
  EXPECT_EQ(cat.find("C3P12")->page, 12);
  EXPECT_EQ(cat.find("G1P1"), nullptr);

  const ClipCatalogue unknown = ClipCatalogue::scan({});
  // Without a folder the catalogue is still complete, but checked is false: the files are unknown,
  // which is not the same as missing.
  EXPECT_FALSE(unknown.checked);
  EXPECT_EQ(unknown.clips.size(), 600u);
  EXPECT_FALSE(ClipCatalogue::scan(dir_ / "missing").checked);
}

class StaffRecords : public StaffStore {
 protected:
  void SetUp() override {
    StaffStore::SetUp();
    anna_ = pupil("anna", "North", "安娜");
    // The name starts with an equals sign and holds quotes, the two things the CSV writer has to
    // treat specially.
    ben_ = pupil("ben", "North", "=HYPERLINK(\"x\")");
    cleo_ = pupil("cleo", "South", "Cleo");
  }
  void play(int64_t who, const std::string& cname, int64_t when) { store_->addPlayRecord(who, "dev", cname, "cn", when); }
  static RecordFilter range(const char* from, const char* to) {
    // The dates must be valid, since the parse results are dereferenced unchecked. Both ends
    // belong to the range, and the two empty strings mean no filter by school or pupil.
    return {*LocalDay::parse(from), *LocalDay::parse(to), "", ""};
  }

  // As a member it is built before SetUp and destroyed after TearDown, so the times made by at and
  // the day limits of the queries use the same zone.
  BerlinTime zone_;
  int64_t anna_ = 0, ben_ = 0, cleo_ = 0;
};

TEST_F(StaffRecords, DaysAreLocalDaysAlsoAcrossTheClockChanges) {
  // 2026-10-25 has 25 hours in Berlin, 2026-03-29 has 23.
  play(anna_, "A1P1", at(2026, 10, 24, 23, 59));
  play(anna_, "A1P2", at(2026, 10, 25, 0, 0));
  // This is 24.5 hours after the day's midnight. If days were cut every 86,400 seconds, the play
  // would fall on the 26th.
  play(ben_, "A1P3", at(2026, 10, 25, 23, 30));  // after the extra hour
  play(ben_, "A1P4", at(2026, 10, 26, 0, 1));
  play(cleo_, "A1P5", at(2026, 3, 29, 23, 59));
  // Only 23 hours after the midnight before, so a fixed 24-hour day would count this play on the
  // 29th.
  play(cleo_, "A1P6", at(2026, 3, 30, 0, 0));

  const auto days = RecordBook(*store_).byDay(range("2026-10-24", "2026-10-26"));
  // The newest day comes first, so index 0 is the end of the range.
  ASSERT_EQ(days.size(), 3u);
  EXPECT_EQ(days[0].day.text(), "2026-10-26");
  EXPECT_EQ(days[0].plays, 1);
  EXPECT_EQ(days[1].day.text(), "2026-10-25");
  EXPECT_EQ(days[1].plays, 2);
  // Anna and Ben each played once on this day; pupils counts different pupils, not plays.
  EXPECT_EQ(days[1].pupils, 2);
  EXPECT_EQ(days[2].day.text(), "2026-10-24");
  EXPECT_EQ(days[2].plays, 1);

  const auto spring = RecordBook(*store_).byDay(range("2026-03-28", "2026-03-30"));
  ASSERT_EQ(spring.size(), 3u);
  EXPECT_EQ(spring[0].plays, 1);
  EXPECT_EQ(spring[1].plays, 1);
  EXPECT_EQ(spring[1].day.text(), "2026-03-29");
  EXPECT_EQ(spring[2].plays, 0) << "a day without plays is listed with none";
}

TEST_F(StaffRecords, FiltersTotalsPagesAndGroupsAgree) {
  play(anna_, "A1P1", at(2026, 5, 1, 9, 0));
  play(anna_, "A1P2", at(2026, 5, 1, 9, 5));
  play(anna_, "Advance Book3 Review1", at(2026, 5, 2, 10, 0));
  play(ben_, "A1P3", at(2026, 5, 2, 11, 0));
  play(ben_, "Phonics Book2 Unit7", at(2026, 5, 3, 12, 0));
  play(cleo_, "C3P12", at(2026, 5, 3, 13, 0));
  play(cleo_, "C3P12", at(2026, 6, 1, 13, 0));  // outside the range

  RecordBook book(*store_);
  RecordFilter may = range("2026-05-01", "2026-05-31");
  EXPECT_EQ(book.totals(may).plays, 6);
  EXPECT_EQ(book.totals(may).pupils, 3);

  const auto first = book.page(may, 4, 0);
  // The arguments are the page size and the number of rows to skip, and the latest play comes
  // first. The fourth row is Anna's of May 2 at 10:00, and the second page holds her two of May 1.
  ASSERT_EQ(first.size(), 4u);
  EXPECT_EQ(first[0].cname, "C3P12");
  EXPECT_EQ(first[0].school, "South");
  EXPECT_EQ(first[3].cname, "Advance Book3 Review1");
  const auto second = book.page(may, 4, 4);
  ASSERT_EQ(second.size(), 2u);
  EXPECT_EQ(second[1].cname, "A1P1");
  EXPECT_EQ(second[1].name, "安娜");

  std::vector<std::string> units;
  for (const auto& u : book.byUnit(may)) units.push_back(u.unit + "=" + std::to_string(u.plays) + "/" + std::to_string(u.pupils));
  // Clip codes are grouped by their unit: A1P1, A1P2 and A1P3 make A1 with 3 plays by 2 pupils. A
  // name that is no clip code forms a unit of its own under its full text.
  EXPECT_THAT(units, ElementsAre("A1=3/2", "Advance Book3 Review1=1/1", "C3=1/1", "Phonics Book2 Unit7=1/1"));

  std::vector<std::string> pupils;
  for (const auto& p : book.byPupil(may, 10, 0)) pupils.push_back(p.account + "=" + std::to_string(p.plays));
  EXPECT_THAT(pupils, ElementsAre("anna=3", "ben=2", "cleo=1"));
  EXPECT_EQ(book.byPupil(may, 1, 1).at(0).account, "ben");
  // Anna's latest play within the range; the two of the day before do not count.
  EXPECT_EQ(book.byPupil(may, 10, 0).at(0).lastPlayedAt, at(2026, 5, 2, 10, 0));

  RecordFilter north = may;
  north.school = "North";
  EXPECT_EQ(book.totals(north).plays, 5);
  EXPECT_EQ(book.totals(north).pupils, 2);
  RecordFilter ben = may;
  ben.pupil = "ben";
  EXPECT_EQ(book.totals(ben).plays, 2);
  std::vector<std::string> benDays;
  // byDay also lists days without plays, so those are passed over here.
  for (const auto& d : book.byDay(ben))
    if (d.plays) benDays.push_back(d.day.text());
  EXPECT_THAT(benDays, ElementsAre("2026-05-03", "2026-05-02"));
  RecordFilter nobody = may;
  nobody.pupil = "nobody";
  // A pupil who does not exist matches nothing; the filter is not dropped.
  EXPECT_EQ(book.totals(nobody).plays, 0);
  EXPECT_TRUE(book.page(nobody, 10, 0).empty());

  int rows = 0;
  // Visits all matching rows without a page size, and must agree with the 6 of totals.
  book.each(may, [&](const RecordRow&) { ++rows; });
  EXPECT_EQ(rows, 6);
  RecordFilter june1 = range("2026-06-01", "2026-06-01");
  EXPECT_EQ(book.totals(june1).plays, 1) << "the last day of a range is in it";
}

TEST_F(StaffRecords, ALongRangeListsItsLastDaysOnly) {
  const auto days = RecordBook(*store_).byDay(range("2000-01-01", "2026-05-01"));
  // The range spans 26 years; the list is cut to kMaxDayRange days, counted back from its end.
  ASSERT_EQ(days.size(), static_cast<size_t>(kMaxDayRange));
  EXPECT_EQ(days.front().day.text(), "2026-05-01");
  // A range whose end lies before its start gives an empty list and no error.
  EXPECT_TRUE(RecordBook(*store_).byDay(range("2026-05-02", "2026-05-01")).empty());
}

TEST(LocalDays, ParseStepAndPrint) {
  EXPECT_FALSE(LocalDay::parse("2026-02-29"));
  // Month and day need two digits each; the short form is refused, not completed.
  EXPECT_FALSE(LocalDay::parse("2026-2-1"));
  EXPECT_EQ(LocalDay::parse("2024-02-29")->next().text(), "2024-03-01");
  EXPECT_EQ(LocalDay::parse("2026-12-31")->next().text(), "2027-01-01");
  EXPECT_EQ(LocalDay::parse("2026-03-01")->plusDays(-1).text(), "2026-02-28");
  // One step back from January 1 is December 31, and 28 more lead to December 3.
  EXPECT_EQ(LocalDay::parse("2026-01-01")->plusDays(-29).text(), "2025-12-03");
}

TEST(Csv, FieldsAreQuotedAndFormulasDefused) {
  struct Case {
    const char* in;
    const char* out;
  };
  // Two rules meet here. A leading =, +, -, @ or tab gets an apostrophe, so that a spreadsheet
  // takes the cell as text; commas, quotes, line breaks and outer spaces put the field in quotes.
  // When both apply, the apostrophe stands inside the quotes. An equals sign further in, as in
  // "a=b", is left alone.
  const Case cases[] = {
      {"plain", "plain"},
      {"", ""},
      {"王小明", "王小明"},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"two\nlines", "\"two\nlines\""},
      {"cr\rhere", "\"cr\rhere\""},
      {" padded ", "\" padded \""},
      {"=1+1", "'=1+1"},
      {"+1", "'+1"},
      {"-1", "'-1"},
      {"@SUM(A1)", "'@SUM(A1)"},
      {"\tx", "'\tx"},
      {"=HYPERLINK(\"x\",\"y\")", "\"'=HYPERLINK(\"\"x\"\",\"\"y\"\")\""},
      {"a=b", "a=b"},
  };
  for (const auto& c : cases) EXPECT_EQ(csvField(c.in), c.out) << c.in;
  // Each field goes through the same treatment, so even a lone "-" gets its apostrophe, and the
  // line ends in CR LF.
  EXPECT_EQ(csvLine({"a", "b,c", "-"}), "a,\"b,c\",'-\r\n");
}

}  // namespace
}  // namespace vorn::server
