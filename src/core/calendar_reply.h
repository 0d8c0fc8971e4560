#pragma once
// The class notes of a `getCalendar` reply. Pure functions; safe from any thread.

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

// The notes of a status "1" reply (the reply's fields) for month mm of year yy, checked
// whole: a count that is a decimal number of at most 149, fields for every note it
// announces, and days that are decimal numbers within the month. nullopt for anything else.
std::optional<std::vector<CalendarNote>> parseCalendarNotes(const std::vector<std::string>& fields, int yy, int mm);

}  // namespace vorn
