#pragma once
// The staff pages' calendar: the notes of a month as every school or one school sees them,
// adding, changing, moving and removing a note under the app's cap per month, and the
// lesson clips a note may name.
//
// Threading: as the Store (each call borrows one of its connections).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "store.h"

namespace vorn::server {

// What is wrong with a note a staff member wrote, checked before anything is stored.
enum class NoteProblem {
  None,
  NoSubject,     // the subject is empty
  TooLong,       // a text longer than its bound
  BadText,       // not UTF-8, a control character, or a "|" (the reply line's separator)
  BadVideo,      // not a clip code ("A1P3")
  BadDate,       // a day the calendar does not have
};
inline constexpr size_t kMaxSubjectBytes = 500;
inline constexpr size_t kMaxContentBytes = 2000;
inline constexpr size_t kMaxSchoolBytes = 100;
NoteProblem checkNote(const Note& n);

// Refused because the month would hold more than kMaxNotesPerMonth notes for one school.
class NoteLimitError : public StoreError {
 public:
  // `tooLong`: the count is within the cap, but the month's texts would pass what the app
  // reads of a month (kMaxNoteReplyBytes).
  NoteLimitError(int year, int month, int64_t seen, bool tooLong = false);
  int64_t seen;
  bool tooLong;
};

class NoteBook {
 public:
  explicit NoteBook(Store& store) : store_(store) {}

  // The month's notes in day order: every note (no school), or what `school`'s pupils see
  // (its own and those for every school).
  std::vector<Note> month(int year, int month, const std::optional<std::string>& school);
  std::optional<Note> find(int64_t id);
  // Both throw NoteLimitError when a school would see more than kMaxNotesPerMonth notes in
  // the note's month. add() returns the new id.
  int64_t add(const Note& n);
  // Writes every field of note n.id (date, scope, texts, clip); false when there is no
  // such note. A demo note changed by the school is the school's from then on (no longer
  // replaced by the next demo seed).
  bool update(const Note& n);
  std::optional<Note> remove(int64_t id);
  // The schools named by pupils' accounts and by notes, in order.
  std::vector<std::string> schools();

 private:
  Store& store_;
};

// The lesson clips of the book videos: units A1 to F5, pages 1 to 20, and whether each
// clip's file is in the content folder (mp4/CODE.mp4).
struct ClipChoice {
  std::string code;  // "C3P12"
  std::string unit;  // "C3"
  int page = 0;
  bool present = false;
};
struct ClipCatalogue {
  // False when no content folder is known (the front serves the files): every code is
  // offered and none is marked missing.
  bool checked = false;
  std::vector<std::string> units;
  std::vector<ClipChoice> clips;  // unit by unit, page by page

  static ClipCatalogue scan(const std::filesystem::path& contentDir);
  const ClipChoice* find(const std::string& code) const;
};

}  // namespace vorn::server
