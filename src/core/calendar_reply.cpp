/*
 * Turns the text fields of a month's reply into checked notes, then spreads such notes into arrays
 * indexed by day and by position. parseCalendarNotes refuses a reply it cannot read whole and uses
 * daysInMonth to set aside days past the month's end. No state is kept between calls.
 */
#include "core/calendar_reply.h"

#include <algorithm>
#include <chrono>

#include "core/login_exchange.h"

namespace vorn {

int daysInMonth(int yy, int mm) {
  namespace chr = std::chrono;
  // Leap years are handled by the calendar type: February gives 29 in 2024 and 28 in 2023.
  const chr::year_month_day_last last{chr::year{yy} / chr::month{static_cast<unsigned>(mm)} / chr::last};
  return static_cast<int>(static_cast<unsigned>(last.day()));
}

std::optional<CalendarMonthNotes> parseCalendarNotes(const std::vector<std::string>& f, int yy, int mm) {
  if (f.size() < 3) return std::nullopt;
  // The notes start at index 3 with four fields each: 11 fields have room for (11 - 3) / 4 = 2.
  const std::optional<int> n = parseReplyInt(f[2]);
  // Fields for every note announced, counted without overflow before anything is kept.
  if (!n || *n < 0 || static_cast<size_t>(*n) > (f.size() - 3) / 4) return std::nullopt;
  const int last = daysInMonth(yy, mm);
  const auto at = [&](int k) -> const std::string& { return f[static_cast<size_t>(k)]; };
  CalendarMonthNotes out;
  out.notes.reserve(static_cast<size_t>(*n));
  for (int i = 1; i <= *n; ++i) {
    // With i from 1, note 1 takes fields 3 to 6 and note 2 fields 7 to 10.
    const std::optional<int> day = parseReplyInt(at(4 * i - 1));
    if (!day || *day < 1 || *day > 31) return std::nullopt;
    if (*day > last) out.droppedDays.push_back(*day);
    else out.notes.push_back({*day, at(4 * i), at(4 * i + 1), at(4 * i + 2)});
  }
  return out;
}

CalendarNoteArrays spreadCalendarNotes(const std::vector<CalendarNote>& notes) {
  CalendarNoteArrays a;
  // One extra entry because positions start at 1: 150 notes need 151.
  const size_t entries = std::max(CalendarNoteArrays::kMinNoteEntries, notes.size() + 1);
  a.notesDayArr.resize(entries);
  a.notesSubjectArr.resize(entries);
  a.notesContentArr.resize(entries);
  a.notesVideoArr.resize(entries);
  for (size_t k = 0; k < notes.size(); ++k) {
    const CalendarNote& n = notes[k];
    if (n.day < 1 || static_cast<size_t>(n.day) >= a.noteDayArr.size()) continue;
    const auto d = static_cast<size_t>(n.day);
    const size_t i = k + 1;
    a.noteDayArr[d] = 1;
    a.notesDayCountArr[d] += 1;
    a.noteSubjectArr[d] = n.subject;
    a.noteContentArr[d] = n.content;
    a.noteVideoArr[d] = n.video;
    a.notesDayArr[i] = n.day;
    a.notesSubjectArr[i] = n.subject;
    a.notesContentArr[i] = n.content;
    a.notesVideoArr[i] = n.video;
  }
  return a;
}

}  // namespace vorn
