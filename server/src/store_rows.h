#pragma once
// The store's own readers of its rows, for the stores beside it that keep their SQL with
// their own code (the staff pages' calendar and pupils): a row is read one way wherever it
// is read. Not for the API or the admin tool, which go through Store.

#include "database.h"
#include "store.h"

namespace vorn::server::rows {

// A calendar note's columns, in the order readNote() reads them from column 0.
inline constexpr const char* kNoteColumns =
    "id, school, year, month, day, subject, content, video, demo, subject_tw, content_tw";
Note readNote(db::Statement& st);

}  // namespace vorn::server::rows
