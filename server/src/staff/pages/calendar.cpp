// The study calendar as the pupils' app shows it, for the staff: a month grid with each
// day's notes, moving between months, and adding, changing, moving and removing a note.
// A note's clip is chosen by unit and page from the course's clip codes, each marked when
// its file is not in the content folder, and plays on the note's page as it would in the
// app (the clip from /content/ of the same origin).
#include <httplib.h>

#include <chrono>

#include "staff/pages.h"
#include "staff_calendar_store.h"
#include "staff_records_store.h"
#include "text_checks.h"

namespace vorn::server::staff {
namespace {

// Each row is a key, the text in simplified characters and the text in traditional ones.
// Placeholders such as {y}, {d}, {n} and {max} are filled by replace(). "weekdays" must stay a
// comma-separated list from Sunday on, since renderMonth() splits it to head the grid's columns,
// and "saved", "deleted" and "moved" also serve as values of the done parameter in the address.
const TextTable kTexts = {
    {"nav_calendar", "学习日历", "學習行事曆"},
    {"calendar_title", "学习日历", "學習行事曆"},
    {"note_title", "日历笔记", "行事曆筆記"},
    {"prev_month", "上个月", "上個月"},
    {"next_month", "下个月", "下個月"},
    {"this_month", "本月", "本月"},
    {"month_heading", "{y}年{m}月", "{y}年{m}月"},
    {"weekdays", "日,一,二,三,四,五,六", "日,一,二,三,四,五,六"},
    {"school_view", "显示", "顯示"},
    {"all_notes", "全部笔记", "全部筆記"},
    {"seen_by", "该校学生所见：", "該校學生所見："},
    {"show", "显示", "顯示"},
    {"every_school", "所有学校", "所有學校"},
    {"day_notes", "{d}的笔记", "{d}的筆記"},
    {"no_notes", "这一天没有笔记。", "這一天沒有筆記。"},
    {"add_note", "新增笔记", "新增筆記"},
    {"edit", "编辑", "編輯"},
    {"delete", "删除", "刪除"},
    {"move", "移到", "移到"},
    {"move_label", "移到另一天", "移到另一天"},
    {"date", "日期", "日期"},
    {"scope", "给哪所学校", "給哪所學校"},
    {"subject", "主题", "主題"},
    {"content", "内容", "內容"},
    {"subject_tw", "主题（繁体，可留空）", "主題（繁體，可留空）"},
    {"content_tw", "内容（繁体，可留空）", "內容（繁體，可留空）"},
    {"tw_hint", "繁体版应用显示繁体文字；留空时两个版本都显示上面的文字。",
     "繁體版應用程式顯示繁體文字；留空時兩個版本都顯示上面的文字。"},
    {"clip", "课程影片", "課程影片"},
    {"unit", "单元", "單元"},
    {"page", "页", "頁"},
    {"no_clip", "（无影片）", "（無影片）"},
    {"missing", "（缺档案）", "（缺檔案）"},
    {"missing_clip", "这个影片的档案不在内容文件夹中，学生将无法播放。",
     "這個影片的檔案不在內容資料夾中，學生將無法播放。"},
    {"unchecked", "服务器不知道内容文件夹，无法检查影片档案是否存在。",
     "伺服器不知道內容資料夾，無法檢查影片檔案是否存在。"},
    {"preview", "预览影片", "預覽影片"},
    {"preview_hint", "学生在日历中点「观看视频」时看到的影片：", "學生在行事曆中點「觀看影片」時看到的影片："},
    {"save", "保存", "儲存"},
    {"cancel", "返回日历", "返回行事曆"},
    {"saved", "笔记已保存。", "筆記已儲存。"},
    {"deleted", "笔记已删除。", "筆記已刪除。"},
    {"moved", "笔记已移动。", "筆記已移動。"},
    {"confirm_delete", "删除后学生的日历中将不再显示。", "刪除後學生的行事曆中將不再顯示。"},
    {"no_subject", "请填写主题。", "請填寫主題。"},
    {"too_long", "文字太长：主题最多 500 字节，内容最多 2000 字节。", "文字太長：主題最多 500 位元組，內容最多 2000 位元組。"},
    {"bad_text", "文字不能包含「|」或控制字符。", "文字不能包含「|」或控制字元。"},
    {"bad_video", "请从列表中选择影片。", "請從清單中選擇影片。"},
    {"bad_date", "请填写有效的日期。", "請填寫有效的日期。"},
    {"bad_school", "请从列表中选择学校。", "請從清單中選擇學校。"},
    {"month_full", "这个月已有 {n} 条该校学生可见的笔记，应用每月最多显示 {max} 条。",
     "這個月已有 {n} 則該校學生可見的筆記，應用程式每月最多顯示 {max} 則。"},
    {"month_too_long", "这个月的笔记文字太多，应用无法一次读取整个月；请缩短或删去一些笔记。",
     "這個月的筆記文字太多，應用程式無法一次讀取整個月；請縮短或刪去一些筆記。"},
    {"no_such_note", "没有这条笔记（可能已被删除）。", "沒有這則筆記（可能已被刪除）。"},
    {"cap_hint", "每所学校每月最多 {max} 条笔记（含给所有学校的笔记）。", "每所學校每月最多 {max} 則筆記（含給所有學校的筆記）。"},
};

const PageView kMonthView{"calendar", &kTexts, "calendar_title", "calendar"};
const PageView kNoteView{"calendar_note", &kTexts, "note_title", "calendar"};

std::string replace(std::string s, std::string_view key, const std::string& value) {
  // The search goes on behind the inserted value, so a value that contains the key is not replaced
  // again. An empty key would match forever.
  for (size_t at = s.find(key); at != std::string::npos; at = s.find(key, at + value.size()))
    s.replace(at, key.size(), value);
  return s;
}

struct Month {
  int year = 0, month = 0;
  Month shifted(int by) const {
    // Counts months from year 0 so that years carry over: 2024-01 shifted by -1 is 2024 * 12 + 0 -
    // 1 = 24287, which gives year 2023 and month 24287 % 12 + 1 = 12.
    const int m = year * 12 + (month - 1) + by;
    return {m / 12, m % 12 + 1};
  }
  std::string text() const {
    char buf[16];
    // Padded to the seven characters parseMonth() demands. Year 10000, reached by shifting on from
    // 9999-12, comes out longer and is rejected there, and so is year 0; renderMonth() then shows
    // the current month.
    std::snprintf(buf, sizeof buf, "%04d-%02d", year, month);
    return buf;
  }
};

// "YYYY-MM" of a month in 1..9999, else nullopt.
std::optional<Month> parseMonth(const std::string& s) {
  if (s.size() != 7 || s[4] != '-') return std::nullopt;
  auto y = parseDecimal(s.substr(0, 4), 4), m = parseDecimal(s.substr(5, 2), 2);
  if (!y || !m || *y < 1 || *m < 1 || *m > 12) return std::nullopt;
  return Month{*y, *m};
}

int weekdayOfFirst(const Month& m) {
  namespace chr = std::chrono;
  const chr::year_month_day ymd{chr::year{m.year}, chr::month{static_cast<unsigned>(m.month)}, chr::day{1}};
  // c_encoding() counts from Sunday as 0, in step with the order of the "weekdays" text and the
  // grid's columns.
  return static_cast<int>(chr::weekday{chr::sys_days{ymd}}.c_encoding());
}

std::string calendarHref(const Month& m, int day, const std::optional<std::string>& school) {
  std::string h = "/staff/calendar?month=" + m.text();
  // Day 0 means no day: renderMonth() then selects today in the current month and the 1st in any
  // other.
  if (day) h += "&day=" + std::to_string(day);
  if (school) h += "&school=" + httplib::detail::encode_query_param(*school);
  return h;
}

std::string showCode(const std::string& code) {
  // Codes have the form unit, P, page, as noteFromForm() builds them: "3P5" is shown as "3-5".
  std::string out = code;
  for (char& c : out)
    if (c == 'P') c = '-';
  return out;
}

// The school a page shows notes for: "" or absent for every note.
std::optional<std::string> schoolParam(const Request& r) {
  const std::string s = r.param("school");
  if (s.empty()) return std::nullopt;
  return s;
}

// renderMonth() and renderNote() each build one catalogue per page and look up all their clips in
// it, instead of scanning the content folder for every note.
ClipCatalogue catalogue(Web& w) { return ClipCatalogue::scan(w.config().contentDir); }

mstch::map noteItem(Web& w, const Request& r, const Note& n, const ClipCatalogue& clips) {
  mstch::map item{{"id", std::to_string(n.id)},
                  {"subject", n.subject},
                  {"content", n.content},
                  {"subject_tw", n.subjectTw},
                  {"content_tw", n.contentTw},
                  {"scope", n.school ? *n.school : w.text(r, kTexts, "every_school")},
                  {"shared", !n.school.has_value()},
                  {"date", LocalDay{n.year, n.month, n.day}.text()},
                  {"edit_href", "/staff/calendar/note?id=" + std::to_string(n.id)}};
  if (!n.video.empty()) {
    item["clip"] = showCode(n.video);
    const ClipChoice* c = clips.find(n.video);
    // Marked missing only if the folder could be checked and the catalogue lists the code without
    // its file; a code the catalogue does not know gets no mark.
    item["missing"] = clips.checked && c && !c->present;
  }
  return item;
}

void renderMonth(Web& w, Request& r, const std::string& message, bool error) {
  const LocalDay today = LocalDay::of(r.now);
  const Month month = parseMonth(r.param("month")).value_or(Month{today.year, today.month});
  const std::optional<std::string> school = schoolParam(r);
  const int days = daysInMonth(month.year, month.month);
  int selected = parseDecimal(r.param("day"), 2).value_or(0);
  // Day 31 carried into a 30-day month, or no day at all, lands here and becomes today or the 1st.
  // perDay is indexed with selected further down, so it must end up within 1..days.
  if (selected < 1 || selected > days)
    selected = (month.year == today.year && month.month == today.month) ? today.day : 1;

  NoteBook book(w.store());
  const auto notes = book.month(month.year, month.month, school);
  const ClipCatalogue clips = catalogue(w);

  // Indexed by the day itself, so entry 0 stays empty and the size is days + 1.
  std::vector<mstch::array> perDay(static_cast<size_t>(days) + 1);
  for (const auto& n : notes) {
    // A stored day outside the month would index past the end, so such a note is left out.
    if (n.day >= 1 && n.day <= days) perDay[static_cast<size_t>(n.day)].push_back(noteItem(w, r, n, clips));
  }
  mstch::array weekdays;
  {
    const std::string names = w.text(r, kTexts, "weekdays");
    size_t start = 0;
    for (size_t comma; (comma = names.find(',', start)) != std::string::npos; start = comma + 1)
      weekdays.push_back(mstch::map{{"name", names.substr(start, comma - start)}});
    weekdays.push_back(mstch::map{{"name", names.substr(start)}});
  }
  mstch::array weeks;
  mstch::array week;
  const int first = weekdayOfFirst(month);
  // Cell k holds day k - first + 1. With the 1st on a Wednesday first is 3, so cells 0 to 2 give
  // -2 to 0 and stay blank, and cell 3 gives day 1. Six weeks are enough: 31 days starting on a
  // Saturday need 6 + 31 = 37 cells.
  for (int k = 0; k < 42; ++k) {
    const int d = k - first + 1;
    if (d >= 1 && d <= days) {
      const auto& dn = perDay[static_cast<size_t>(d)];
      week.push_back(mstch::map{{"day", std::to_string(d)},
                                {"href", calendarHref(month, d, school)},
                                {"selected", d == selected},
                                {"today", month.year == today.year && month.month == today.month && d == today.day},
                                {"has_notes", !dn.empty()},
                                {"count", std::to_string(dn.size())},
                                {"notes", dn}});
    } else {
      week.push_back(mstch::map{{"blank", true}});
    }
    if (k % 7 == 6) {
      weeks.push_back(mstch::map{{"days", week}});
      week.clear();
      // Tested only at the end of a row, so the last week is filled up with blanks and no empty
      // week follows. A February of 28 days that starts on a Sunday stops after four rows.
      if (d >= days) break;
    }
  }
  mstch::array schools;
  for (const auto& s : book.schools()) schools.push_back(mstch::map{{"name", s}, {"chosen", school == s}});

  const LocalDay day{month.year, month.month, selected};
  const std::string heading = replace(replace(w.text(r, kTexts, "month_heading"), "{y}", std::to_string(month.year)),
                                      "{m}", std::to_string(month.month));
  mstch::map data{
      {"heading", heading},
      {"month", month.text()},
      {"selected_day", std::to_string(selected)},
      {"school", school.value_or("")},
      {"all_schools", !school.has_value()},
      {"schools", schools},
      {"prev_href", calendarHref(month.shifted(-1), 0, school)},
      {"next_href", calendarHref(month.shifted(1), 0, school)},
      {"today_href", calendarHref({today.year, today.month}, today.day, school)},
      {"weekdays", weekdays},
      {"weeks", weeks},
      {"day_heading", replace(w.text(r, kTexts, "day_notes"), "{d}", day.text())},
      {"day_date", day.text()},
      {"day_notes", perDay[static_cast<size_t>(selected)]},
      {"day_empty", perDay[static_cast<size_t>(selected)].empty()},
      {"new_href", "/staff/calendar/note?date=" + day.text() +
                       (school ? "&scope=" + httplib::detail::encode_query_param(*school) : std::string())},
      {"back", calendarHref(month, selected, school)},
      {"cap_hint", replace(w.text(r, kTexts, "cap_hint"), "{max}", std::to_string(kMaxNotesPerMonth))},
  };
  if (!message.empty()) data[error ? "error" : "ok"] = message;
  w.render(r, kMonthView, data, error ? 400 : 200);
}

// The note the form describes, before any check. `schoolOk` is false when the scope
// names no school the server knows.
Note noteFromForm(const Request& r, std::vector<std::string>& schools, bool* schoolOk) {
  Note n;
  // A missing or unreadable id gives 0, which the save action treats as a new note.
  n.id = parseDecimal(r.param("id"), 12).value_or(0);
  // An invalid date leaves Note's defaults in place without telling the caller, so the save action
  // parses the date again.
  if (auto d = LocalDay::parse(r.param("date"))) {
    n.year = d->year;
    n.month = d->month;
    n.day = d->day;
  }
  const std::string scope = r.param("scope");
  *schoolOk = scope.empty() || std::find(schools.begin(), schools.end(), scope) != schools.end();
  // Set even for an unknown school; a caller that stores the note must look at schoolOk first.
  if (!scope.empty()) n.school = scope;
  n.subject = r.param("subject");
  n.content = r.param("content");
  n.subjectTw = r.param("subject_tw");
  n.contentTw = r.param("content_tw");
  const std::string unit = r.param("unit"), page = r.param("page");
  // Unit and page are both needed: "3" and "5" give "3P5", while one alone leaves the note without
  // a clip.
  if (!unit.empty() && !page.empty()) n.video = unit + "P" + page;
  return n;
}

void renderNote(Web& w, Request& r, const Note& n, const std::string& error, int status = 200) {
  NoteBook book(w.store());
  const ClipCatalogue clips = catalogue(w);
  // Null without a clip and also for a code the catalogue does not list; the form then shows no
  // clip as chosen.
  const ClipChoice* chosen = n.video.empty() ? nullptr : clips.find(n.video);
  mstch::array units, pages, schools;
  for (const auto& u : clips.units) {
    int present = 0;
    for (const auto& c : clips.clips)
      if (c.unit == u && c.present) ++present;
    std::string label = u;
    // A unit is marked only when not one of its clips has a file; single gaps are marked in the
    // page list.
    if (clips.checked && present == 0) label += w.text(r, kTexts, "missing");
    units.push_back(mstch::map{{"value", u}, {"label", label}, {"chosen", chosen && chosen->unit == u}});
  }
  for (int p = 1; p <= 20; ++p) {
    std::string label = std::to_string(p);
    // Which pages lack a file depends on the unit, so marks appear only once a clip is chosen; the
    // preview action sends the form back with them brought up to date.
    if (chosen && clips.checked) {
      const ClipChoice* c = clips.find(chosen->unit + "P" + std::to_string(p));
      if (c && !c->present) label += w.text(r, kTexts, "missing");
    }
    pages.push_back(mstch::map{{"value", std::to_string(p)}, {"label", label}, {"chosen", chosen && chosen->page == p}});
  }
  for (const auto& s : book.schools()) schools.push_back(mstch::map{{"name", s}, {"chosen", n.school == s}});
  const LocalDay day{n.year, n.month, n.day};
  // Year and month fall back to today's when the form's date was invalid, so that the link back
  // names a real month.
  const Month month{n.year > 0 ? n.year : LocalDay::of(r.now).year, n.month > 0 ? n.month : LocalDay::of(r.now).month};
  mstch::map data{{"id", n.id ? std::to_string(n.id) : std::string()},
                  {"is_new", n.id == 0},
                  {"date", n.year ? day.text() : std::string()},
                  {"every_school", !n.school.has_value()},
                  {"schools", schools},
                  {"subject", n.subject},
                  {"content", n.content},
                  {"subject_tw", n.subjectTw},
                  {"content_tw", n.contentTw},
                  {"units", units},
                  {"pages", pages},
                  {"no_clip", chosen == nullptr},
                  {"unchecked", !clips.checked},
                  {"back", calendarHref(month, n.day, std::nullopt)}};
  if (chosen) {
    data["clip"] = showCode(chosen->code);
    // Built from the catalogue's code, so the address names a listed clip and not other text sent
    // with the form.
    data["clip_src"] = "/content/mp4/" + chosen->code + ".mp4";
    data["clip_missing"] = clips.checked && !chosen->present;
  }
  if (!error.empty()) data["error"] = error;
  w.render(r, kNoteView, data, status);
  // The clip plays from /content/ of this origin: this page alone may load media.
  const std::string policy = r.res.get_header_value("Content-Security-Policy");
  // Runs after render(), whose header it reads. set_header() adds a header beside an existing one
  // of that name, and a browser enforces all policies it receives, so without the erase the first
  // policy would still apply to the clip.
  r.res.headers.erase("Content-Security-Policy");
  r.res.set_header("Content-Security-Policy", policy + "; media-src 'self'");
}

std::string problemText(Web& w, const Request& r, NoteProblem p) {
  switch (p) {
    case NoteProblem::NoSubject: return w.text(r, kTexts, "no_subject");
    case NoteProblem::TooLong: return w.text(r, kTexts, "too_long");
    case NoteProblem::BadText: return w.text(r, kTexts, "bad_text");
    case NoteProblem::BadVideo: return w.text(r, kTexts, "bad_video");
    case NoteProblem::BadDate: return w.text(r, kTexts, "bad_date");
    case NoteProblem::None: break;
  }
  return {};
}

std::string describe(const Note& n) {
  // Text for the change log. The id is part of it, so a new note must have been given its id
  // before.
  std::string d = "note " + std::to_string(n.id) + " " + LocalDay{n.year, n.month, n.day}.text() + " for " +
                  (n.school ? "\"" + *n.school + "\"" : std::string("every school"));
  if (!n.video.empty()) d += " clip " + n.video;
  return d;
}

void redirectToDay(Web& w, Request& r, const Note& n, const char* done) {
  // The school filter is dropped so that a saved or moved note is on view whichever school it is
  // for. "&done=" can simply be appended, as calendarHref() always starts a query with month.
  std::string to = calendarHref({n.year, n.month}, n.day, std::nullopt) + "&done=" + done;
  w.redirect(r, to);
}

}  // namespace

void registerCalendarPages(Web& web) {
  web.addNav({"calendar", "/staff/calendar", "nav_calendar", &kTexts});

  web.page("/staff/calendar", [](Web& w, Request& r) {
    const std::string done = r.param("done");
    std::string message;
    // Only these three values are accepted, as done is used as a key of kTexts; anything else
    // shows no message.
    if (done == "saved" || done == "deleted" || done == "moved") message = w.text(r, kTexts, done);
    renderMonth(w, r, message, false);
  });

  web.page("/staff/calendar/note", [](Web& w, Request& r) {
    NoteBook book(w.store());
    if (r.hasParam("id")) {
      auto id = parseDecimal(r.param("id"), 12);
      auto n = id ? book.find(*id) : std::nullopt;
      if (!n) return w.fail(r, 404, "no_such_note", &kTexts);
      return renderNote(w, r, *n, "");
    }
    // A new note on the day asked for (else today), for the school the calendar showed.
    Note n;
    const LocalDay d = LocalDay::parse(r.param("date")).value_or(LocalDay::of(r.now));
    n.year = d.year, n.month = d.month, n.day = d.day;
    const auto schools = book.schools();
    // An unknown school is dropped silently, which leaves the note for every school.
    if (std::find(schools.begin(), schools.end(), r.param("scope")) != schools.end()) n.school = r.param("scope");
    renderNote(w, r, n, "");
  });

  // The form sent back to show another clip before saving; nothing is stored.
  web.action("/staff/calendar/preview", [](Web& w, Request& r) {
    NoteBook book(w.store());
    auto schools = book.schools();
    bool schoolOk = true;
    renderNote(w, r, noteFromForm(r, schools, &schoolOk), "");
  });

  web.action("/staff/calendar/save", [](Web& w, Request& r) {
    NoteBook book(w.store());
    auto schools = book.schools();
    bool schoolOk = true;
    Note n = noteFromForm(r, schools, &schoolOk);
    // Each failed check shows the form again with what was typed, so no entry is lost.
    if (!LocalDay::parse(r.param("date"))) return renderNote(w, r, n, w.text(r, kTexts, "bad_date"), 400);
    if (!schoolOk) return renderNote(w, r, n, w.text(r, kTexts, "bad_school"), 400);
    if (NoteProblem p = checkNote(n); p != NoteProblem::None) return renderNote(w, r, n, problemText(w, r, p), 400);
    try {
      if (n.id == 0) {
        // The id is assigned first, because describe() writes it into the log. If add() throws,
        // the id stays 0 and the form sent back is still that of a new note.
        n.id = book.add(n);
        w.logChange(r, "note-add", "", describe(n));
      } else {
        // Read before the update, which overwrites the values the log reports as old. The note may
        // vanish between the two calls, so a failed update() ends in the same 404.
        const auto before = book.find(n.id);
        if (!before || !book.update(n)) return w.fail(r, 404, "no_such_note", &kTexts);
        w.logChange(r, "note-change", "", describe(n) + " (was " + describe(*before) + ")");
      }
    } catch (const NoteLimitError& e) {
      // replace() leaves a text without the placeholder as it is, so "month_too_long", which has
      // neither {n} nor {max}, passes through unchanged.
      const std::string msg = replace(replace(w.text(r, kTexts, e.tooLong ? "month_too_long" : "month_full"), "{n}",
                                              std::to_string(e.seen)),
                                      "{max}", std::to_string(kMaxNotesPerMonth));
      return renderNote(w, r, n, msg, 409);
    }
    redirectToDay(w, r, n, "saved");
  });

  web.action("/staff/calendar/move", [](Web& w, Request& r) {
    NoteBook book(w.store());
    auto id = parseDecimal(r.param("id"), 12);
    auto n = id ? book.find(*id) : std::nullopt;
    if (!n) return w.fail(r, 404, "no_such_note", &kTexts);
    const Note before = *n;
    auto to = LocalDay::parse(r.param("date"));
    // The month page is shown from the parameters sent with this form, as renderMonth() reads
    // month, day and school from the request.
    if (!to) return renderMonth(w, r, w.text(r, kTexts, "bad_date"), true);
    n->year = to->year, n->month = to->month, n->day = to->day;
    try {
      if (!book.update(*n)) return w.fail(r, 404, "no_such_note", &kTexts);
    } catch (const NoteLimitError& e) {
      return renderMonth(w, r,
                         replace(replace(w.text(r, kTexts, e.tooLong ? "month_too_long" : "month_full"), "{n}",
                                         std::to_string(e.seen)),
                                 "{max}", std::to_string(kMaxNotesPerMonth)),
                         true);
    }
    w.logChange(r, "note-move", "", describe(*n) + " (was " + describe(before) + ")");
    redirectToDay(w, r, *n, "moved");
  });

  web.action("/staff/calendar/delete", [](Web& w, Request& r) {
    NoteBook book(w.store());
    auto id = parseDecimal(r.param("id"), 12);
    // remove() hands back the removed note, which supplies the log entry and the day to return to.
    auto gone = id ? book.remove(*id) : std::nullopt;
    if (!gone) return w.fail(r, 404, "no_such_note", &kTexts);
    w.logChange(r, "note-delete", "", describe(*gone));
    redirectToDay(w, r, *gone, "deleted");
  });
}

}  // namespace vorn::server::staff
