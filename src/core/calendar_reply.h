#pragma once
// The class notes of a `getCalendar` reply. Pure functions; safe from any thread.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace vorn {

// Days of month `mm` (1 to 12) of year `yy`.
int daysInMonth(int yy, int mm);

struct CalendarNote {
  int day;
  std::string subject, content, video;
};

// What a status "1" reply holds for its month: the notes on days the month has, in reply
// order, and the days (in reply order) of the notes dated past the month's last day,
// which are left out.
struct CalendarMonthNotes {
  std::vector<CalendarNote> notes;
  std::vector<int> droppedDays;
};

// The notes of a status "1" reply (the reply's fields) for month mm of year yy. The reply
// must be readable whole: a count that is a decimal number, fields for every note it
// announces, and days that are decimal numbers from 1 to 31; nullopt for anything else.
// There is no cap on the count but the reply's own size (every API reply is capped). A readable day that month mm does not have (31 November) only drops its
// note: one mistyped date must not make the whole month unreadable.
std::optional<CalendarMonthNotes> parseCalendarNotes(const std::vector<std::string>& fields, int yy, int mm);

// A month's notes spread into the arrays the calendar's grid and note pages read.
struct CalendarNoteArrays {
  // Per day of month (index = day; the reply names days 1 to 31).
  std::array<int, 50> noteDayArr{};        // 1 when the day has a note
  std::array<int, 50> notesDayCountArr{};  // the day's notes
  // Of the day's last note in reply order.
  std::array<std::string, 50> noteSubjectArr, noteContentArr, noteVideoArr;
  // Per note (index = its position 1 to N in reply order; entry 0 stays empty): N + 1
  // entries, and at least 150, those after the last note empty.
  std::vector<int> notesDayArr = std::vector<int>(kMinNoteEntries);
  std::vector<std::string> notesSubjectArr = std::vector<std::string>(kMinNoteEntries),
                           notesContentArr = std::vector<std::string>(kMinNoteEntries),
                           notesVideoArr = std::vector<std::string>(kMinNoteEntries);
  static constexpr std::size_t kMinNoteEntries = 150;
};

// The arrays of `notes`, all of them from this one list, every note in its place. A note
// on a day outside 1 to 49 has no day to go with and is left out (parseCalendarNotes gives
// none such); it keeps its position, which stays empty.
CalendarNoteArrays spreadCalendarNotes(const std::vector<CalendarNote>& notes);

}  // namespace vorn
