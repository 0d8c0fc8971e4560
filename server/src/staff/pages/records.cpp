// The play records: who played what and when, by pupil, by unit and by day, with totals,
// under a filter of days, school and pupil, a page at a time, and the filtered records as
// a CSV file for a spreadsheet. The days are the server's local days.
#include <httplib.h>

#include "csv_writer.h"
#include "staff/pages.h"
#include "staff_calendar_store.h"
#include "staff_records_store.h"
#include "text_checks.h"

namespace vorn::server::staff {
namespace {

// Words in braces are filled in by replace(). The csv_header text is split at its commas, so each
// translation must keep the seven names in the order of the row written by the CSV handler.
const TextTable kTexts = {
    {"nav_records", "播放记录", "播放記錄"},
    {"records_title", "播放记录", "播放記錄"},
    {"from", "从", "從"},
    {"to", "到", "到"},
    {"school", "学校", "學校"},
    {"every_school", "所有学校", "所有學校"},
    {"pupil", "学生账号", "學生帳號"},
    {"filter", "筛选", "篩選"},
    {"download", "下载 CSV", "下載 CSV"},
    {"view_list", "逐条记录", "逐筆記錄"},
    {"view_pupils", "按学生", "按學生"},
    {"view_units", "按单元", "按單元"},
    {"view_days", "按日期", "按日期"},
    {"totals", "{plays} 次播放，{pupils} 名学生", "{plays} 次播放，{pupils} 名學生"},
    {"played_at", "时间", "時間"},
    {"account", "账号", "帳號"},
    {"name", "姓名", "姓名"},
    {"course", "播放内容", "播放內容"},
    {"edition", "版本", "版本"},
    {"plays", "播放次数", "播放次數"},
    {"pupils", "学生数", "學生數"},
    {"last_played", "最后播放", "最後播放"},
    {"unit", "单元", "單元"},
    {"day", "日期", "日期"},
    {"none", "这段时间没有播放记录。", "這段時間沒有播放記錄。"},
    {"prev", "上一页", "上一頁"},
    {"next", "下一页", "下一頁"},
    {"page_of", "第 {p} 页，共 {n} 页", "第 {p} 頁，共 {n} 頁"},
    {"bad_range", "请填写有效的日期范围（开始不晚于结束）。", "請填寫有效的日期範圍（開始不晚於結束）。"},
    {"csv_header", "时间,账号,姓名,英文名,学校,播放内容,版本", "時間,帳號,姓名,英文名,學校,播放內容,版本"},
};

const PageView kView{"records", &kTexts, "records_title", "records"};
constexpr int kPerPage = 50;

// The search resumes behind the inserted value, so a value that itself contains the key is not
// replaced again and can't loop forever.
std::string replace(std::string s, std::string_view key, const std::string& value) {
  for (size_t at = s.find(key); at != std::string::npos; at = s.find(key, at + value.size()))
    s.replace(at, key.size(), value);
  return s;
}

// The filter of the request; the last 30 days when no range is given. False when a range
// was given but is not one.
bool readFilter(const Request& r, RecordFilter& f) {
  const LocalDay today = LocalDay::of(r.now);
  f.to = today;
  // Both ends count, so 29 days back makes 30 days: on 30 June the range starts on 1 June.
  f.from = today.plusDays(-29);
  bool ok = true;
  // Each end falls back on its own. With only "from" given the range runs to today, and a "from"
  // after today is then refused by the order check below.
  if (!r.param("from").empty()) {
    if (auto d = LocalDay::parse(r.param("from"))) f.from = *d; else ok = false;
  }
  if (!r.param("to").empty()) {
    if (auto d = LocalDay::parse(r.param("to"))) f.to = *d; else ok = false;
  }
  // Checked once both ends are final. Equal days are a valid range of one day, which the links of
  // the day view rely on.
  if (f.to < f.from) ok = false;
  // Filled in even when the range is bad, so the page can still show its error with the chosen
  // school and pupil kept.
  f.school = r.param("school");
  f.pupil = r.param("pupil");
  return ok;
}

// Builds the part of a link behind the "?". School and pupil are free text and are encoded; the
// view names come from a fixed list. Callers append "&page=" themselves, so a link without it
// leads to page one. The encoder is in httplib's detail namespace, which a library upgrade may
// change.
std::string query(const RecordFilter& f, const std::string& view) {
  using httplib::detail::encode_query_param;
  std::string q = "from=" + f.from.text() + "&to=" + f.to.text();
  if (!f.school.empty()) q += "&school=" + encode_query_param(f.school);
  if (!f.pupil.empty()) q += "&pupil=" + encode_query_param(f.pupil);
  if (!view.empty()) q += "&view=" + view;
  return q;
}

}  // namespace

void registerRecordPages(Web& web) {
  web.addNav({"records", "/staff/records", "nav_records", &kTexts});

  web.page("/staff/records", [](Web& w, Request& r) {
    RecordFilter f;
    const bool good = readFilter(r, f);
    // A bad range doesn't stop the page: it falls back to the last 30 days and is sent with an
    // error text and status 400. Both ends are reset, since readFilter may have taken one of them
    // from the request.
    if (!good) {
      const LocalDay today = LocalDay::of(r.now);
      f.to = today;
      f.from = today.plusDays(-29);
    }
    std::string view = r.param("view");
    // From here on the view is one of four known names, so it can go into the template key
    // "view_..." and into links as it is.
    if (view != "pupils" && view != "units" && view != "days") view = "list";
    // A missing or unreadable page number counts as 1, and 0 is raised to 1, which keeps the
    // offset below from going negative.
    int64_t page = parseDecimal(r.param("page"), 9).value_or(1);
    if (page < 1) page = 1;

    RecordBook book(w.store());
    // Totals cover the whole filter, not the page shown. The list and pupil views also use them as
    // their row counts for paging.
    const RecordTotals totals = book.totals(f);
    mstch::map data{{"from", f.from.text()},
                    {"to", f.to.text()},
                    {"pupil", f.pupil},
                    {"all_schools", f.school.empty()},
                    {"totals", replace(replace(w.text(r, kTexts, "totals"), "{plays}", std::to_string(totals.plays)),
                                       "{pupils}", std::to_string(totals.pupils))},
                    {"csv_href", "/staff/records.csv?" + query(f, "")},
                    {"view_" + view, true}};
    if (!good) data["error"] = w.text(r, kTexts, "bad_range");
    mstch::array schools;
    for (const auto& s : NoteBook(w.store()).schools())
      schools.push_back(mstch::map{{"name", s}, {"chosen", s == f.school}});
    data["schools"] = schools;
    mstch::array tabs;
    // A tab keeps the filter but drops the page number, since page 4 of one view has no meaning in
    // another.
    for (const char* v : {"list", "pupils", "units", "days"}) {
      tabs.push_back(mstch::map{{"href", "/staff/records?" + query(f, v)},
                                {"label", w.text(r, kTexts, std::string("view_") + v)},
                                {"current", view == v},
                                {"id", std::string("view-") + v}});
    }
    data["tabs"] = tabs;

    int64_t rowsInView = 0;
    mstch::array rows;
    // Page 1 starts at row 0, page 3 at row 100.
    const int64_t offset = (page - 1) * kPerPage;
    if (view == "list") {
      rowsInView = totals.plays;
      for (const auto& x : book.page(f, kPerPage, offset)) {
        // The link on a row narrows the filter to this pupil and keeps the days and school. The
        // braces fill RecordFilter by position: from, to, school, pupil.
        rows.push_back(mstch::map{{"played_at", localTime(x.playedAt)},
                                  {"account", x.account},
                                  {"name", x.name},
                                  {"school", x.school},
                                  {"course", x.cname},
                                  {"edition", x.edition},
                                  {"pupil_href", "/staff/records?" + query({f.from, f.to, f.school, x.account}, "list")}});
      }
    } else if (view == "pupils") {
      // One row for each pupil, so the number of pupils is the number of rows to page through.
      rowsInView = totals.pupils;
      for (const auto& x : book.byPupil(f, kPerPage, offset)) {
        rows.push_back(mstch::map{{"account", x.account},
                                  {"name", x.name},
                                  {"school", x.school},
                                  {"plays", std::to_string(x.plays)},
                                  {"last_played", localTime(x.lastPlayedAt)},
                                  {"pupil_href", "/staff/records?" + query({f.from, f.to, f.school, x.account}, "list")}});
      }
    } else {
      // Units and days are few (at most a few hundred units, kMaxDayRange days): paged here.
      std::vector<mstch::map> all;
      if (view == "units") {
        for (const auto& x : book.byUnit(f))
          all.push_back(mstch::map{{"unit", x.unit}, {"plays", std::to_string(x.plays)}, {"pupils", std::to_string(x.pupils)}});
      } else {
        // Days without plays are marked quiet. The link of a day uses it as both ends of the
        // range, which opens the list for that day alone.
        for (const auto& x : book.byDay(f))
          all.push_back(mstch::map{{"day", x.day.text()},
                                   {"plays", std::to_string(x.plays)},
                                   {"pupils", std::to_string(x.pupils)},
                                   {"quiet", x.plays == 0},
                                   {"day_href", "/staff/records?" + query({x.day, x.day, f.school, f.pupil}, "list")}});
      }
      rowsInView = static_cast<int64_t>(all.size());
      // Copies only the slice for this page: with 120 rows, page 3 takes indexes 100 to 119. An
      // offset past the end copies nothing.
      for (int64_t i = offset; i < rowsInView && i < offset + kPerPage; ++i) rows.push_back(all[static_cast<size_t>(i)]);
    }
    data["rows"] = rows;
    // Tells whether this page has rows, so a page number past the end also counts as empty.
    data["empty"] = rows.empty();
    // Rounds up: 101 rows give (101 + 49) / 50 = 3 pages. No rows would give 0, raised to 1 so
    // that the text reads page 1 of 1.
    const int64_t pages = std::max<int64_t>(1, (rowsInView + kPerPage - 1) / kPerPage);
    data["page_of"] = replace(replace(w.text(r, kTexts, "page_of"), "{p}", std::to_string(page)), "{n}",
                              std::to_string(pages));
    if (page > 1) data["prev_href"] = "/staff/records?" + query(f, view) + "&page=" + std::to_string(page - 1);
    if (page < pages) data["next_href"] = "/staff/records?" + query(f, view) + "&page=" + std::to_string(page + 1);
    w.render(r, kView, data, good ? 200 : 400);
  });

  // The dot is escaped because the path is a regular expression, where a bare dot would match any
  // character.
  web.page("/staff/records\\.csv", [](Web& w, Request& r) {
    RecordFilter f;
    // Unlike the page, the download refuses a bad range outright, so nobody gets a file for other
    // days than those asked for.
    if (!readFilter(r, f)) return w.fail(r, 400, "bad_range", &kTexts);
    // The header in the page's script; the values as stored (a name that looks like a
    // formula is defused by csvField).
    std::string body = "\xEF\xBB\xBF";  // a BOM: spreadsheets then read the file as UTF-8
    const std::string header = w.text(r, kTexts, "csv_header");
    std::vector<std::string> names;
    size_t start = 0;
    // Cuts the header text into names, because csvLine takes one string per field. The loop stops
    // at the last comma, and the name behind it is added afterwards.
    for (size_t comma; (comma = header.find(',', start)) != std::string::npos; start = comma + 1)
      names.push_back(header.substr(start, comma - start));
    names.push_back(header.substr(start));
    body += csvLine(names);
    // Goes through every record under the filter, with no paging, and collects the whole file in
    // memory before it is sent. The order of the fields must match csv_header.
    RecordBook(w.store()).each(f, [&](const RecordRow& x) {
      body += csvLine({localTime(x.playedAt), x.account, x.name, x.englishName, x.school, x.cname, x.edition});
    });
    r.res.status = 200;
    // The file holds pupils' names and accounts, so browsers and proxies are told not to keep a
    // copy.
    r.res.set_header("Cache-Control", "no-store");
    r.res.set_header("Content-Disposition", "attachment; filename=\"play-records-" + f.from.text() + "-to-" +
                                                f.to.text() + ".csv\"");
    r.res.set_content(body, "text/csv; charset=utf-8");
  });
}

}  // namespace vorn::server::staff
