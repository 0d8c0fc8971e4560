/*
 * Checks a staff member's calendar note, keeps the notes in the store, and lists the lesson clips
 * that a note may name. The NoteBook methods each borrow one connection through withConnection()
 * and do their whole work in its callback. Writes run in a transaction that also counts the
 * month's room, so a note over the cap throws before anything is written. checkNote() is a
 * separate step: add() and update() do not call it, so a caller that wants its rules runs it
 * first.
 */
#include "staff_calendar_store.h"

#include <sys/stat.h>

#include "store_rows.h"
#include "text_checks.h"

namespace vorn::server {
namespace {

bool goodText(const std::string& t) {
  return isValidUtf8(t) && !hasControlChar(t) && t.find('|') == std::string::npos;
}

// `except` is the id of a note to leave out of the count, so that a changed note is not counted
// beside its own old version. The count is tested before the size, so a month that fails both is
// reported by its number of notes.
void checkCap(db::Connection& c, const Note& n, int64_t except) {
  const rows::MonthRoom room = rows::monthRoom(c, n, except);
  if (room.full()) throw NoteLimitError(n.year, n.month, room.notes);
  if (room.tooLong()) throw NoteLimitError(n.year, n.month, room.notes, true);
}

}  // namespace

NoteProblem checkNote(const Note& n) {
  // The month is tested before daysInMonth() is asked about it. 2023-02-29 fails on the last test,
  // as that February has 28 days.
  if (n.year < 1 || n.year > 9999 || n.month < 1 || n.month > 12 || n.day < 1 || n.day > daysInMonth(n.year, n.month))
    return NoteProblem::BadDate;
  if (n.subject.empty()) return NoteProblem::NoSubject;
  // Sizes are bytes, not characters: a Chinese character mostly takes three in UTF-8, so a subject
  // of 500 bytes holds about 166 of them.
  if (n.subject.size() > kMaxSubjectBytes || n.subjectTw.size() > kMaxSubjectBytes ||
      n.content.size() > kMaxContentBytes || n.contentTw.size() > kMaxContentBytes ||
      (n.school && n.school->size() > kMaxSchoolBytes))
    return NoteProblem::TooLong;
  for (const std::string* t : {&n.subject, &n.content, &n.subjectTw, &n.contentTw}) {
    if (!goodText(*t)) return NoteProblem::BadText;
  }
  // No school means every school. One that is given but empty would name neither, so it is
  // refused.
  if (n.school && (n.school->empty() || !goodText(*n.school))) return NoteProblem::BadText;
  if (!n.video.empty() && !isVideoCode(n.video)) return NoteProblem::BadVideo;
  return NoteProblem::None;
}

// `tooLong` and `seen` in the initialisers are the parameters, which hide the members: the base
// class is built before the members have their values.
NoteLimitError::NoteLimitError(int year, int month, int64_t seen, bool tooLong)
    : StoreError(tooLong ? "the notes of the month " + std::to_string(year) + "-" + std::to_string(month) +
                               " would pass the " + std::to_string(kMaxNoteReplyBytes) + " bytes the app reads of a month"
                         : "the month " + std::to_string(year) + "-" + std::to_string(month) + " already has " +
                               std::to_string(seen) + " notes for one school; the app shows at most " +
                               std::to_string(kMaxNotesPerMonth)),
      seen(seen),
      tooLong(tooLong) {}

std::vector<Note> NoteBook::month(int year, int month, const std::optional<std::string>& school) {
  std::vector<Note> out;
  store_.withConnection([&](db::Connection& c) {
    const std::string base =
        std::string("SELECT ") + rows::kNoteColumns + " FROM calendar_notes WHERE year = ? AND month = ?";
    // The third parameter exists only in the first form, so it is bound only when a school is
    // given.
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
    // 0 leaves no note out, as the new one has no id yet. A throw here passes the commit by.
    checkCap(c, n, 0);
    // A note written by staff is never one of the demo set's.
    Note stored = n;
    stored.demo = false;
    id = rows::insertNote(c, stored);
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
    // A missing note is told as false before the cap is looked at, so it never ends in a
    // NoteLimitError.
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
    // Read before the delete, so that the caller gets the note that is gone.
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
    // UNION drops the duplicates. Accounts mark "no school" with an empty text, notes with NULL,
    // hence the two tests.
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
  // Without this test an empty contentDir would give the relative path "mp4", looked up in the
  // working directory.
  const std::filesystem::path folder = contentDir.empty() ? std::filesystem::path() : contentDir / "mp4";
  cat.checked = !folder.empty() && std::filesystem::is_directory(folder, ec);
  // Six books of five units of twenty pages: 30 units and 600 clips, listed whether or not their
  // files exist.
  for (char book : std::string("ABCDEF")) {
    for (int u = 1; u <= 5; ++u) {
      const std::string unit = std::string(1, book) + std::to_string(u);
      cat.units.push_back(unit);
      for (int p = 1; p <= 20; ++p) {
        // `present` stays false when no folder was checked, so it means "missing" only while
        // `checked` is true.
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

// The pointer leads into `clips`, so it holds only while this catalogue lives and its list is
// unchanged.
const ClipChoice* ClipCatalogue::find(const std::string& code) const {
  for (const auto& c : clips) {
    if (c.code == code) return &c;
  }
  return nullptr;
}

}  // namespace vorn::server
