// A month's notes spread into the calendar's per-day and per-note arrays.
#include "core/calendar_reply.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace vorn {
namespace {

// The fields of a status "1" reply announcing `count` notes and carrying `notes` of them,
// note k on day k % 28 + 1.
std::vector<std::string> replyFields(const std::string& count, int notes) {
  // The count is a string of its own, so that a case can announce more notes than it carries, or a
  // number no int can hold.
  std::vector<std::string> f{"1", "ok", count};
  for (int k = 0; k < notes; ++k) {
    f.push_back(std::to_string(k % 28 + 1));
    f.push_back("S" + std::to_string(k));
    f.push_back("C");
    // Notes with an even k carry a video code and the others an empty field, which still takes its
    // place: each note is four fields long.
    f.push_back(k % 2 ? "" : "A1P3");
  }
  return f;
}

// Checks the announced count against the notes really carried: too few refuse the whole reply,
// while surplus ones are dropped. The last note is compared because a slip in the field positions
// would show there.
TEST(CalendarReply, AMonthIsReadWholeWhateverItsCountWhenEveryNoteIsThere) {
  struct Case {
    const char* what;
    std::string count;
    int carried;
    int read;  // -1: not understood
  } cases[] = {
      {"none", "0", 0, 0},
      {"149", "149", 149, 149},
      {"150: five a day on thirty days", "150", 150, 150},
      {"1,000", "1000", 1000, 1000},
      {"fields past the count are ignored", "2", 3, 2},
      {"one note short", "1000", 999, -1},
      {"a count past any reply", "99999999999999999999", 10, -1},
      {"the count of int's end", "2147483647", 10, -1},
      {"negative", "-1", 0, -1},
  };
  for (const auto& c : cases) {
    const auto month = parseCalendarNotes(replyFields(c.count, c.carried), 2026, 3);
    if (c.read < 0) {
      EXPECT_FALSE(month) << c.what;
      // A refused reply has no month to look into, so the checks below are passed over.
      continue;
    }
    ASSERT_TRUE(month) << c.what;
    // An assertion that ends the test, since back() on an empty list is undefined.
    ASSERT_EQ(month->notes.size(), static_cast<size_t>(c.read)) << c.what;
    if (c.read > 0) {
      EXPECT_EQ(month->notes.back().subject, "S" + std::to_string(c.read - 1)) << c.what;
      // For 1,000 notes the last has k = 999, and 999 % 28 + 1 gives day 20.
      EXPECT_EQ(month->notes.back().day, (c.read - 1) % 28 + 1) << c.what;
    }
  }
}

// Covers the two views of the same notes: arrays indexed by the day, where notes of one day share
// an entry, and arrays indexed by the note's place in the reply, where each has its own.
TEST(CalendarNotes, TwoNotesOfOneDayCountTwiceAndTheLaterFillsTheDaysTexts) {
  const CalendarNoteArrays a = spreadCalendarNotes({{5, "Subject A", "Content A", "A1P3"},
                                                    {5, "Subject B", "Content B", ""},
                                                    {12, "Subject C", "Content C", "C3P12"}});
  // This is a mark and not a count: it stays 1 for two notes, while notesDayCountArr holds the 2.
  EXPECT_EQ(a.noteDayArr[5], 1);
  EXPECT_EQ(a.noteDayArr[12], 1);
  // Days 4 and 6 border on day 5, so an index shifted by one would show here.
  EXPECT_EQ(a.noteDayArr[4], 0);
  EXPECT_EQ(a.notesDayCountArr[5], 2);
  EXPECT_EQ(a.notesDayCountArr[12], 1);
  EXPECT_EQ(a.notesDayCountArr[6], 0);
  EXPECT_EQ(a.noteSubjectArr[5], "Subject B");
  EXPECT_EQ(a.noteContentArr[5], "Content B");
  // The later note replaces the day's texts as a whole: its empty video clears the "A1P3" of the
  // first.
  EXPECT_EQ(a.noteVideoArr[5], "");
  EXPECT_EQ(a.noteVideoArr[12], "C3P12");
  // The note list keeps reply order from entry 1; entry 0 and those after the last stay empty.
  const std::tuple<size_t, int, const char*, const char*, const char*> list[] = {
      {0, 0, "", "", ""},
      {1, 5, "Subject A", "Content A", "A1P3"},
      {2, 5, "Subject B", "Content B", ""},
      {3, 12, "Subject C", "Content C", "C3P12"},
      {4, 0, "", "", ""},
  };
  for (auto [i, day, subject, content, video] : list) {
    EXPECT_EQ(a.notesDayArr[i], day) << i;
    EXPECT_EQ(a.notesSubjectArr[i], subject) << i;
    EXPECT_EQ(a.notesContentArr[i], content) << i;
    EXPECT_EQ(a.notesVideoArr[i], video) << i;
  }
}

TEST(CalendarNotes, NoNotesLeaveEveryDayUnmarked) {
  const CalendarNoteArrays a = spreadCalendarNotes({});
  // The loop takes its bound from noteDayArr and uses it for the counts too, so it relies on both
  // having an entry for each day.
  for (size_t d = 0; d < a.noteDayArr.size(); ++d) {
    EXPECT_EQ(a.noteDayArr[d], 0) << d;
    EXPECT_EQ(a.notesDayCountArr[d], 0) << d;
  }
  // Entry 1 is where a first note would go.
  EXPECT_EQ(a.notesDayArr[1], 0);
}

// Guards against fixed limits: 149 notes share one day, and the list runs on to entry 1000. The
// entries on both sides of the change from day 31 to day 30 are checked, then the very last.
TEST(CalendarNotes, EveryNoteOfABigMonthHasItsPlace) {
  // 149 notes on day 31, a 150th on day 30 and 850 more on day 1: 1,000 entries after entry 0.
  std::vector<CalendarNote> notes(149, CalendarNote{31, "s", "c", ""});
  notes.push_back({30, "150th", "c150", "A1P3"});
  for (int k = 0; k < 850; ++k) notes.push_back({1, "n" + std::to_string(k), "", ""});
  const CalendarNoteArrays full = spreadCalendarNotes(notes);
  // Ends the test on a wrong size, because the checks below index up to 1000.
  ASSERT_EQ(full.notesDayArr.size(), 1001u);
  EXPECT_EQ(full.notesDayArr[0], 0);
  EXPECT_EQ(full.notesDayArr[149], 31);
  EXPECT_EQ(full.notesDayArr[150], 30);
  EXPECT_EQ(full.notesSubjectArr[150], "150th");
  EXPECT_EQ(full.notesVideoArr[150], "A1P3");
  // 149 + 1 + 850 notes put the last one, made with k = 849, at entry 1000.
  EXPECT_EQ(full.notesSubjectArr[1000], "n849");
  EXPECT_EQ(full.notesDayCountArr[31], 149);
  EXPECT_EQ(full.notesDayCountArr[30], 1);
  EXPECT_EQ(full.notesDayCountArr[1], 850);
  EXPECT_EQ(full.noteDayArr[30], 1);
  EXPECT_EQ(full.noteSubjectArr[30], "150th");
  // Of the 850 notes of day 1, the last one gives the day its subject.
  EXPECT_EQ(full.noteSubjectArr[1], "n849");
}

TEST(CalendarNotes, NotesWithoutAPlaceInTheArraysAreLeftOut) {

  // Days 0 and 50 are no days of a month; the valid note comes last to show that the two before it
  // do not stop the spreading.
  const CalendarNoteArrays odd = spreadCalendarNotes({{0, "zero", "", ""}, {50, "fifty", "", ""}, {7, "seven", "", ""}});
  // Entry 0 exists in the day arrays, so a note of day 0 could be stored there unnoticed; it must
  // stay empty.
  EXPECT_EQ(odd.noteDayArr[0], 0);
  EXPECT_EQ(odd.noteSubjectArr[0], "");
  // The places of the two odd notes stay blank instead of being closed up, which is why "seven" is
  // looked for at entry 3.
  EXPECT_EQ(odd.notesDayArr[1], 0);
  EXPECT_EQ(odd.notesDayArr[2], 0);
  // The note keeps its position in the reply.
  EXPECT_EQ(odd.notesDayArr[3], 7);
  EXPECT_EQ(odd.notesSubjectArr[3], "seven");
}

}  // namespace
}  // namespace vorn
