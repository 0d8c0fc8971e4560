#pragma once
// The staff pages' play records: who played what and when, by pupil, by unit and by day,
// with totals, under a filter of days, school and pupil. Days are the server's local days
// (as the API's course expiry is); the queries work on the records' unix seconds.
//
// Threading: as the Store (each call borrows one of its connections).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "store.h"

namespace vorn::server {

struct LocalDay {
  int year = 0, month = 0, day = 0;
  auto operator<=>(const LocalDay&) const = default;
  // YYYY-MM-DD of a real day; nullopt otherwise.
  static std::optional<LocalDay> parse(std::string_view text);
  static LocalDay of(int64_t epochSeconds);  // the local day of an instant
  std::string text() const;                  // YYYY-MM-DD
  LocalDay next() const;
  LocalDay plusDays(int days) const;
  int64_t start() const;  // unix seconds of its local midnight
};

struct RecordFilter {
  LocalDay from, to;    // both included
  std::string school;   // "": every school
  std::string pupil;    // "": every pupil (an account)
};

struct RecordRow {
  int64_t id = 0;
  int64_t playedAt = 0;
  std::string account, name, englishName, school, cname, edition;
};
struct RecordTotals {
  int64_t plays = 0;
  int64_t pupils = 0;
};
struct PupilRow {
  std::string account, name, school;
  int64_t plays = 0;
  int64_t lastPlayedAt = 0;
};
struct UnitRow {
  std::string unit;  // "C3" for the clips of unit C3; an advance or phonics unit's own name
  int64_t plays = 0;
  int64_t pupils = 0;
};
struct DayRow {
  LocalDay day;
  int64_t plays = 0;
  int64_t pupils = 0;
};

// The longest range the by-day view lists day by day.
inline constexpr int kMaxDayRange = 3660;

class RecordBook {
 public:
  explicit RecordBook(Store& store) : store_(store) {}

  RecordTotals totals(const RecordFilter& f);
  // Newest first.
  std::vector<RecordRow> page(const RecordFilter& f, int limit, int64_t offset);
  // Every record of the filter, newest first, one at a time (the CSV download).
  void each(const RecordFilter& f, const std::function<void(const RecordRow&)>& fn);
  // Most plays first; pupils with the same count in the order they were added.
  std::vector<PupilRow> byPupil(const RecordFilter& f, int limit, int64_t offset);
  // By unit name.
  std::vector<UnitRow> byUnit(const RecordFilter& f);
  // Every day of the range, newest first, days without plays included. A range longer
  // than kMaxDayRange days is cut to its last kMaxDayRange days.
  std::vector<DayRow> byDay(const RecordFilter& f);

 private:
  Store& store_;
};

}  // namespace vorn::server
