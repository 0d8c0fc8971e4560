#pragma once
// The store's own readers of its rows and its check of a month's notes, for the stores
// beside it that keep their SQL with their own code (the staff pages' calendar and
// pupils): a row is read, and a month is counted, one way wherever it is. Not for the API
// or the admin tool, which go through Store.

#include "database.h"
#include "store.h"

namespace vorn::server::rows {

// A calendar note's columns, in the order readNote() reads them from column 0.
inline constexpr const char* kNoteColumns =
    "id, school, year, month, day, subject, content, video, demo, subject_tw, content_tw";
Note readNote(db::Statement& st);

// An account's columns but its password hashes, in the order readAccount() reads them from
// column 0. A view that needs the hashes (the API's sign-in, the admin tool) selects them
// after these; the staff's views never do.
inline constexpr const char* kAccountColumns =
    "id, account, name, english_name, school, type, card_cover, current_device, last_login_at, demo, disabled";
inline constexpr int kAccountColumnCount = 11;
// Whether a row's signed-in device is read as its id, or only as being there.
enum class DeviceId { Read, Hidden };
// The account of the row without its courses and without its password hashes; with
// DeviceId::Hidden a signed-in device reads as "(signed in)", never the id itself.
AccountRecord readAccount(db::Statement& st, DeviceId device);
// Adds the account's courses to `a`.
void loadCourses(db::Connection& c, AccountRecord& a);

// Stores a new note as it is (its demo flag included) and returns its id.
int64_t insertNote(db::Connection& c, const Note& n);

// How full a note's month is, as the school that sees the most of it sees it: a school sees
// the notes for every school (school NULL) and its own, so a note of one school lands in
// that school's view and a note for every school in each school's view. Without note
// `except` (a note being changed or moved; 0: none).
struct MonthRoom {
  int64_t notes = 0;      // the most notes a school that would see the note sees
  int64_t bytes = 0;      // the most bytes of their texts in such a school's reply
  int64_t noteBytes = 0;  // the note's own bytes in the reply
  // Whether the note would take that view past kMaxNotesPerMonth, or (checked after the
  // count) past the kMaxNoteReplyBytes the app reads of a month.
  bool full() const { return notes + 1 > kMaxNotesPerMonth; }
  bool tooLong() const { return bytes + noteBytes > kMaxNoteReplyBytes; }
};
MonthRoom monthRoom(db::Connection& c, const Note& n, int64_t except);

}  // namespace vorn::server::rows
