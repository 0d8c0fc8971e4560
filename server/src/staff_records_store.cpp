#include "staff_records_store.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>

#include "text_checks.h"

namespace vorn::server {

std::optional<LocalDay> LocalDay::parse(std::string_view text) {
  if (!isDate(text)) return std::nullopt;
  return LocalDay{*parseDecimal(text.substr(0, 4), 4), *parseDecimal(text.substr(5, 2), 2),
                  *parseDecimal(text.substr(8, 2), 2)};
}

LocalDay LocalDay::of(int64_t epochSeconds) {
  std::time_t t = static_cast<std::time_t>(epochSeconds);
  std::tm tm{};
  localtime_r(&t, &tm);
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
}

std::string LocalDay::text() const {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", year, month, day);
  return buf;
}

LocalDay LocalDay::next() const {
  if (day < daysInMonth(year, month)) return {year, month, day + 1};
  if (month < 12) return {year, month + 1, 1};
  return {year + 1, 1, 1};
}

LocalDay LocalDay::plusDays(int days) const {
  // Noon of the day, so that a clock change on the way cannot move the result by a day.
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day + days;
  tm.tm_hour = 12;
  tm.tm_isdst = -1;
  const std::time_t t = std::mktime(&tm);
  return of(static_cast<int64_t>(t));
}

int64_t LocalDay::start() const {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_isdst = -1;
  return static_cast<int64_t>(std::mktime(&tm));
}

namespace {

// The filter's conditions are fixed SQL fragments chosen by which values are given; every
// value is bound, in the order conditions() lists them.
struct Where {
  std::string sql;
  std::vector<std::string> texts;  // bound after the two times
};

Where conditions(const RecordFilter& f) {
  // The records alone, by the index of their times (which holds the account and the
  // course name too): a school's or a pupil's accounts are looked up once, not joined to
  // every record.
  Where w{" WHERE r.played_at >= ? AND r.played_at < ?", {}};
  if (!f.school.empty()) {
    w.sql += " AND r.account_id IN (SELECT id FROM accounts WHERE school = ?)";
    w.texts.push_back(f.school);
  }
  if (!f.pupil.empty()) {
    w.sql += " AND r.account_id IN (SELECT id FROM accounts WHERE account = ?)";
    w.texts.push_back(f.pupil);
  }
  return w;
}

constexpr const char* kFrom = " FROM play_records r";
constexpr const char* kJoined = " FROM play_records r JOIN accounts a ON a.id = r.account_id";

// Binds the range and the filter's texts from position `at`; returns the next position.
int bindFilter(db::Statement& st, const RecordFilter& f, const Where& w, int at = 1) {
  st.bind(at++, f.from.start());
  st.bind(at++, f.to.next().start());
  for (const auto& t : w.texts) st.bind(at++, t);
  return at;
}

RecordRow readRow(db::Statement& st) {
  return {st.integer(0), st.integer(1), st.text(2), st.text(3), st.text(4), st.text(5), st.text(6), st.text(7)};
}

constexpr const char* kRowColumns =
    "SELECT r.id, r.played_at, a.account, a.name, a.english_name, a.school, r.cname, r.edition";

}  // namespace

RecordTotals RecordBook::totals(const RecordFilter& f) {
  RecordTotals out;
  const Where w = conditions(f);
  store_.withConnection([&](db::Connection& c) {
    auto& st = c.prepare(std::string("SELECT count(*), count(DISTINCT r.account_id)") + kFrom + w.sql);
    bindFilter(st, f, w);
    if (st.step()) out = {st.integer(0), st.integer(1)};
    st.reset();
  });
  return out;
}

std::vector<RecordRow> RecordBook::page(const RecordFilter& f, int limit, int64_t offset) {
  std::vector<RecordRow> out;
  const Where w = conditions(f);
  store_.withConnection([&](db::Connection& c) {
    // The page's records are found in the index first; only those fifty meet their accounts.
    auto& st = c.prepare(std::string(kRowColumns) + " FROM (SELECT r.id" + kFrom + w.sql +
                         " ORDER BY r.played_at DESC, r.id DESC LIMIT ? OFFSET ?) p JOIN play_records r ON r.id = p.id"
                         " JOIN accounts a ON a.id = r.account_id ORDER BY r.played_at DESC, r.id DESC");
    const int at = bindFilter(st, f, w);
    st.bind(at, static_cast<int64_t>(limit)).bind(at + 1, offset);
    while (st.step()) out.push_back(readRow(st));
    st.reset();
  });
  return out;
}

void RecordBook::each(const RecordFilter& f, const std::function<void(const RecordRow&)>& fn) {
  const Where w = conditions(f);
  store_.withConnection([&](db::Connection& c) {
    auto& st = c.prepare(std::string(kRowColumns) + kJoined + w.sql + " ORDER BY r.played_at DESC, r.id DESC");
    bindFilter(st, f, w);
    try {
      while (st.step()) fn(readRow(st));
    } catch (...) {
      st.reset();
      throw;
    }
    st.reset();
  });
}

std::vector<PupilRow> RecordBook::byPupil(const RecordFilter& f, int limit, int64_t offset) {
  std::vector<PupilRow> out;
  const Where w = conditions(f);
  store_.withConnection([&](db::Connection& c) {
    auto& st = c.prepare(std::string("SELECT a.account, a.name, a.school, s.plays, s.last FROM (SELECT r.account_id, "
                                     "count(*) AS plays, max(r.played_at) AS last") +
                         kFrom + w.sql +
                         " GROUP BY r.account_id ORDER BY count(*) DESC, r.account_id LIMIT ? OFFSET ?) s"
                         " JOIN accounts a ON a.id = s.account_id ORDER BY s.plays DESC, s.account_id");
    const int at = bindFilter(st, f, w);
    st.bind(at, static_cast<int64_t>(limit)).bind(at + 1, offset);
    while (st.step()) out.push_back({st.text(0), st.text(1), st.text(2), st.integer(3), st.integer(4)});
    st.reset();
  });
  return out;
}

std::vector<UnitRow> RecordBook::byUnit(const RecordFilter& f) {
  std::vector<UnitRow> out;
  const Where w = conditions(f);
  store_.withConnection([&](db::Connection& c) {
    // A lesson clip's code names its unit in its first two characters ("C3P12": C3); the
    // advance and phonics records name their unit whole.
    auto& st = c.prepare(
        std::string("SELECT CASE WHEN r.cname LIKE 'Advance %' OR r.cname LIKE 'Phonics %' THEN r.cname "
                    "ELSE substr(r.cname, 1, 2) END AS unit, count(*), count(DISTINCT r.account_id)") +
        kFrom + w.sql + " GROUP BY 1 ORDER BY 1");
    bindFilter(st, f, w);
    while (st.step()) out.push_back({st.text(0), st.integer(1), st.integer(2)});
    st.reset();
  });
  return out;
}

std::vector<DayRow> RecordBook::byDay(const RecordFilter& filter) {
  RecordFilter f = filter;
  if (f.to < f.from) return {};
  if (f.to.plusDays(-(kMaxDayRange - 1)) > f.from) f.from = f.to.plusDays(-(kMaxDayRange - 1));

  // The days of the range with their local midnights, in runs of days whose midnights have
  // the same offset from UTC. Within a run an instant's local day is (t + offset) / 86400,
  // except in the run's last day, where a clock change may fall: everything from that
  // day's midnight on is that day.
  struct Day {
    LocalDay day;
    int64_t start = 0, offset = 0;
  };
  std::vector<Day> days;
  for (LocalDay d = f.from; d <= f.to; d = d.next()) {
    const int64_t start = d.start();
    std::time_t t = static_cast<std::time_t>(start);
    std::tm tm{};
    localtime_r(&t, &tm);
    days.push_back({d, start, static_cast<int64_t>(tm.tm_gmtoff)});
  }
  const int64_t end = f.to.next().start();
  std::vector<DayRow> rows(days.size());
  for (size_t k = 0; k < days.size(); ++k) rows[k].day = days[k].day;
  const Where w = conditions(f);
  store_.withConnection([&](db::Connection& c) {
    auto& st = c.prepare(
        std::string("SELECT CASE WHEN r.played_at >= ? THEN ? ELSE (r.played_at + ?) / 86400 END AS d, count(*), "
                    "count(DISTINCT r.account_id)") +
        kFrom + w.sql + " GROUP BY 1");
    for (size_t i = 0; i < days.size();) {
      size_t j = i;
      while (j + 1 < days.size() && days[j + 1].offset == days[i].offset) ++j;
      const int64_t offset = days[i].offset;
      std::map<int64_t, size_t> index;  // day number in this run -> row
      for (size_t k = i; k <= j; ++k) index[(days[k].start + offset) / 86400] = k;
      st.bind(1, days[j].start).bind(2, (days[j].start + offset) / 86400).bind(3, offset);
      st.bind(4, days[i].start).bind(5, j + 1 < days.size() ? days[j + 1].start : end);
      int at = 6;
      for (const auto& t : w.texts) st.bind(at++, t);
      while (st.step()) {
        auto it = index.find(st.integer(0));
        if (it == index.end()) continue;
        rows[it->second].plays = st.integer(1);
        rows[it->second].pupils = st.integer(2);
      }
      st.reset();
      i = j + 1;
    }
  });
  std::reverse(rows.begin(), rows.end());
  return rows;
}

}  // namespace vorn::server
