// A month's notes spread into the calendar's per-day and per-note arrays.
#include "core/calendar_reply.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

namespace vorn {
namespace {

TEST(CalendarNotes, TwoNotesOfOneDayCountTwiceAndTheLaterFillsTheDaysTexts) {
  const CalendarNoteArrays a = spreadCalendarNotes({{5, "Subject A", "Content A", "A1P3"},
                                                    {5, "Subject B", "Content B", ""},
                                                    {12, "Subject C", "Content C", "C3P12"}});
  EXPECT_EQ(a.noteDayArr[5], 1);
  EXPECT_EQ(a.noteDayArr[12], 1);
  EXPECT_EQ(a.noteDayArr[4], 0);
  EXPECT_EQ(a.notesDayCountArr[5], 2);
  EXPECT_EQ(a.notesDayCountArr[12], 1);
  EXPECT_EQ(a.notesDayCountArr[6], 0);
  EXPECT_EQ(a.noteSubjectArr[5], "Subject B");
  EXPECT_EQ(a.noteContentArr[5], "Content B");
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
  for (size_t d = 0; d < a.noteDayArr.size(); ++d) {
    EXPECT_EQ(a.noteDayArr[d], 0) << d;
    EXPECT_EQ(a.notesDayCountArr[d], 0) << d;
  }
  EXPECT_EQ(a.notesDayArr[1], 0);
}

TEST(CalendarNotes, NotesWithoutAPlaceInTheArraysAreLeftOut) {
  // 149 notes fill entries 1 to 149; a 150th and notes on days 0 or 50 have no entry.
  std::vector<CalendarNote> notes(149, CalendarNote{31, "s", "c", ""});
  notes.push_back({30, "150th", "", ""});
  const CalendarNoteArrays full = spreadCalendarNotes(notes);
  EXPECT_EQ(full.notesDayArr[149], 31);
  EXPECT_EQ(full.notesDayCountArr[31], 149);
  EXPECT_EQ(full.noteDayArr[30], 0);

  const CalendarNoteArrays odd = spreadCalendarNotes({{0, "zero", "", ""}, {50, "fifty", "", ""}, {7, "seven", "", ""}});
  EXPECT_EQ(odd.noteDayArr[0], 0);
  EXPECT_EQ(odd.noteSubjectArr[0], "");
  EXPECT_EQ(odd.notesDayArr[1], 0);
  EXPECT_EQ(odd.notesDayArr[2], 0);
  // The note keeps its position in the reply.
  EXPECT_EQ(odd.notesDayArr[3], 7);
  EXPECT_EQ(odd.notesSubjectArr[3], "seven");
}

}  // namespace
}  // namespace vorn
