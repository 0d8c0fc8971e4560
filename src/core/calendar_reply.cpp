#include "core/calendar_reply.h"

#include <chrono>

#include "core/login_exchange.h"

namespace vorn {

int daysInMonth(int yy, int mm) {
  namespace chr = std::chrono;
  const chr::year_month_day_last last{chr::year{yy} / chr::month{static_cast<unsigned>(mm)} / chr::last};
  return static_cast<int>(static_cast<unsigned>(last.day()));
}

std::optional<CalendarMonthNotes> parseCalendarNotes(const std::vector<std::string>& f, int yy, int mm) {
  if (f.size() < 3) return std::nullopt;
  const std::optional<int> n = parseReplyInt(f[2]);
  if (!n || *n < 0 || *n > 149) return std::nullopt;
  if (f.size() < static_cast<size_t>(4 * *n + 3)) return std::nullopt;
  const int last = daysInMonth(yy, mm);
  const auto at = [&](int k) -> const std::string& { return f[static_cast<size_t>(k)]; };
  CalendarMonthNotes out;
  for (int i = 1; i <= *n; ++i) {
    const std::optional<int> day = parseReplyInt(at(4 * i - 1));
    if (!day || *day < 1 || *day > 31) return std::nullopt;
    if (*day > last) out.droppedDays.push_back(*day);
    else out.notes.push_back({*day, at(4 * i), at(4 * i + 1), at(4 * i + 2)});
  }
  return out;
}

}  // namespace vorn
