#include "staff_calendar_store.h"

#include <sys/stat.h>

#include <algorithm>
#include <map>

#include "store_rows.h"
#include "text_checks.h"

namespace vorn::server {
namespace {

bool goodText(const std::string& t) {
  return isValidUtf8(t) && !hasControlChar(t) && t.find('|') == std::string::npos;
}

int64_t count(db::Statement& st) {
  const int64_t n = st.step() ? st.integer(0) : 0;
  st.reset();
  return n;
}

// A note's bytes in the calendar reply: the longer of the two editions' texts.
int64_t replyBytes(const std::string& subject, const std::string& content, const std::string& video,
                   const std::string& subjectTw, const std::string& contentTw) {
  return static_cast<int64_t>(std::max(subject.size(), subjectTw.size()) + std::max(content.size(), contentTw.size()) +
                              video.size()) +
         kNoteReplyOverhead;
}

// The bytes of the month the note's school sees (for a note for every school, the busiest
// school's view), without note `except`.
int64_t busiestBytes(db::Connection& c, const Note& n, int64_t except) {
  auto& st = c.prepare(
      "SELECT school, subject, content, video, subject_tw, content_tw FROM calendar_notes "
      "WHERE year = ? AND month = ? AND id <> ?");
  st.bind(1, n.year).bind(2, n.month).bind(3, except);
  int64_t shared = 0;
  std::map<std::string, int64_t> perSchool;
  while (st.step()) {
    const int64_t bytes = replyBytes(st.text(1), st.text(2), st.text(3), st.text(4), st.text(5));
    if (st.isNull(0)) shared += bytes;
    else perSchool[st.text(0)] += bytes;
  }
  st.reset();
  int64_t most = 0;
  if (n.school) {
    const auto it = perSchool.find(*n.school);
    most = it == perSchool.end() ? 0 : it->second;
  } else {
    for (const auto& [school, bytes] : perSchool) most = std::max(most, bytes);
  }
  return shared + most;
}

void checkCap(db::Connection& c, const Note& n, int64_t except) {
  const int64_t seen = NoteBook::busiest(c, n.year, n.month, n.school, except);
  if (seen + 1 > kMaxNotesPerMonth) throw NoteLimitError(n.year, n.month, seen);
  if (busiestBytes(c, n, except) + replyBytes(n.subject, n.content, n.video, n.subjectTw, n.contentTw) >
      kMaxNoteReplyBytes)
    throw NoteLimitError(n.year, n.month, seen, true);
}

}  // namespace

NoteProblem checkNote(const Note& n) {
  if (n.year < 1 || n.year > 9999 || n.month < 1 || n.month > 12 || n.day < 1 || n.day > daysInMonth(n.year, n.month))
    return NoteProblem::BadDate;
  if (n.subject.empty()) return NoteProblem::NoSubject;
  if (n.subject.size() > kMaxSubjectBytes || n.subjectTw.size() > kMaxSubjectBytes ||
      n.content.size() > kMaxContentBytes || n.contentTw.size() > kMaxContentBytes ||
      (n.school && n.school->size() > kMaxSchoolBytes))
    return NoteProblem::TooLong;
  for (const std::string* t : {&n.subject, &n.content, &n.subjectTw, &n.contentTw}) {
    if (!goodText(*t)) return NoteProblem::BadText;
  }
  if (n.school && (n.school->empty() || !goodText(*n.school))) return NoteProblem::BadText;
  if (!n.video.empty() && !isVideoCode(n.video)) return NoteProblem::BadVideo;
  return NoteProblem::None;
}

NoteLimitError::NoteLimitError(int year, int month, int64_t seen, bool tooLong)
    : StoreError(tooLong ? "the notes of the month " + std::to_string(year) + "-" + std::to_string(month) +
                               " would pass the " + std::to_string(kMaxNoteReplyBytes) + " bytes the app reads of a month"
                         : "the month " + std::to_string(year) + "-" + std::to_string(month) + " already has " +
                               std::to_string(seen) + " notes for one school; the app shows at most " +
                               std::to_string(kMaxNotesPerMonth)),
      seen(seen),
      tooLong(tooLong) {}

int64_t NoteBook::busiest(db::Connection& c, int year, int month, const std::optional<std::string>& school,
                          int64_t except) {
  // A school sees the notes for every school (school NULL) and its own; a note for every
  // school adds one to the busiest school's view.
  auto& shared = c.prepare(
      "SELECT count(*) FROM calendar_notes WHERE year = ? AND month = ? AND school IS NULL AND id <> ?");
  shared.bind(1, year).bind(2, month).bind(3, except);
  int64_t seen = count(shared);
  if (school) {
    auto& own = c.prepare(
        "SELECT count(*) FROM calendar_notes WHERE year = ? AND month = ? AND school = ? AND id <> ?");
    own.bind(1, year).bind(2, month).bind(3, *school).bind(4, except);
    seen += count(own);
  } else {
    auto& most = c.prepare(
        "SELECT COALESCE(max(cnt), 0) FROM (SELECT count(*) AS cnt FROM calendar_notes "
        "WHERE year = ? AND month = ? AND school IS NOT NULL AND id <> ? GROUP BY school) per_school");
    most.bind(1, year).bind(2, month).bind(3, except);
    seen += count(most);
  }
  return seen;
}

std::vector<Note> NoteBook::month(int year, int month, const std::optional<std::string>& school) {
  std::vector<Note> out;
  store_.withConnection([&](db::Connection& c) {
    const std::string base =
        std::string("SELECT ") + rows::kNoteColumns + " FROM calendar_notes WHERE year = ? AND month = ?";
    auto& st = school ? c.prepare(base + " AND (school IS NULL OR school = ?) ORDER BY day, id")
                      : c.prepare(base + " ORDER BY day, id");
    st.bind(1, year).bind(2, month);
    if (school) st.bind(3, *school);
    while (st.step()) out.push_back(rows::readNote(st));
    st.reset();
  });
  return out;
}

std::optional<Note> NoteBook::find(int64_t id) {
  std::optional<Note> out;
  store_.withConnection([&](db::Connection& c) {
    auto& st = c.prepare(std::string("SELECT ") + rows::kNoteColumns + " FROM calendar_notes WHERE id = ?");
    st.bind(1, id);
    if (st.step()) out = rows::readNote(st);
    st.reset();
  });
  return out;
}

int64_t NoteBook::add(const Note& n) {
  int64_t id = 0;
  store_.withConnection([&](db::Connection& c) {
    db::Transaction t(c);
    checkCap(c, n, 0);
    auto& st = c.prepare(
        "INSERT INTO calendar_notes (school, year, month, day, subject, content, video, demo, subject_tw, content_tw) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, 0, ?, ?) RETURNING id");
    st.bindOptional(1, n.school)
        .bind(2, n.year)
        .bind(3, n.month)
        .bind(4, n.day)
        .bind(5, n.subject)
        .bind(6, n.content)
        .bind(7, n.video)
        .bind(8, n.subjectTw)
        .bind(9, n.contentTw);
    if (!st.step()) throw StoreError("the new note has no id");
    id = st.integer(0);
    st.reset();
    t.commit();
  });
  return id;
}

bool NoteBook::update(const Note& n) {
  bool found = false;
  store_.withConnection([&](db::Connection& c) {
    db::Transaction t(c);
    auto& exists = c.prepare("SELECT 1 FROM calendar_notes WHERE id = ?");
    exists.bind(1, n.id);
    found = exists.step();
    exists.reset();
    if (!found) return;
    checkCap(c, n, n.id);
    c.prepare(
         "UPDATE calendar_notes SET school = ?, year = ?, month = ?, day = ?, subject = ?, content = ?, video = ?, "
         "subject_tw = ?, content_tw = ?, demo = 0 WHERE id = ?")
        .bindOptional(1, n.school)
        .bind(2, n.year)
        .bind(3, n.month)
        .bind(4, n.day)
        .bind(5, n.subject)
        .bind(6, n.content)
        .bind(7, n.video)
        .bind(8, n.subjectTw)
        .bind(9, n.contentTw)
        .bind(10, n.id)
        .run();
    t.commit();
  });
  return found;
}

std::optional<Note> NoteBook::remove(int64_t id) {
  std::optional<Note> out;
  store_.withConnection([&](db::Connection& c) {
    db::Transaction t(c);
    auto& st = c.prepare(std::string("SELECT ") + rows::kNoteColumns + " FROM calendar_notes WHERE id = ?");
    st.bind(1, id);
    if (st.step()) out = rows::readNote(st);
    st.reset();
    if (!out) return;
    c.prepare("DELETE FROM calendar_notes WHERE id = ?").bind(1, id).run();
    t.commit();
  });
  return out;
}

std::vector<std::string> NoteBook::schools() {
  std::vector<std::string> out;
  store_.withConnection([&](db::Connection& c) {
    auto& st = c.prepare(
        "SELECT school FROM accounts WHERE school <> '' UNION "
        "SELECT school FROM calendar_notes WHERE school IS NOT NULL ORDER BY 1");
    while (st.step()) out.push_back(st.text(0));
    st.reset();
  });
  return out;
}

ClipCatalogue ClipCatalogue::scan(const std::filesystem::path& contentDir) {
  ClipCatalogue cat;
  std::error_code ec;
  const std::filesystem::path folder = contentDir.empty() ? std::filesystem::path() : contentDir / "mp4";
  cat.checked = !folder.empty() && std::filesystem::is_directory(folder, ec);
  for (char book : std::string("ABCDEF")) {
    for (int u = 1; u <= 5; ++u) {
      const std::string unit = std::string(1, book) + std::to_string(u);
      cat.units.push_back(unit);
      for (int p = 1; p <= 20; ++p) {
        ClipChoice c{unit + "P" + std::to_string(p), unit, p, false};
        if (cat.checked) {
          // A regular file by that name, not a link (the front follows none either).
          struct stat st {};
          const std::filesystem::path f = folder / (c.code + ".mp4");
          c.present = ::lstat(f.c_str(), &st) == 0 && S_ISREG(st.st_mode);
        }
        cat.clips.push_back(std::move(c));
      }
    }
  }
  return cat;
}

const ClipChoice* ClipCatalogue::find(const std::string& code) const {
  for (const auto& c : clips) {
    if (c.code == code) return &c;
  }
  return nullptr;
}

}  // namespace vorn::server
