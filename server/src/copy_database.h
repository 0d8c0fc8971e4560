#pragma once
// Moving a school from its SQLite file to PostgreSQL: every row of every table, ids kept,
// in one transaction on the target, which must be empty; the sequences of the ids are set
// after the copy, and the rows are counted on both sides before the commit.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace vorn::server {

class CopyRefused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct CopyResult {
  int schemaVersion = 0;
  std::vector<std::pair<std::string, int64_t>> rows;  // per table, in copy order
};

// Copies the SQLite database `from` (at this program's schema version; the caller keeps the
// server off it) into the PostgreSQL database `to`, whose schema is made when missing.
// Refused (CopyRefused) for a target that holds any row, or one at another version; any
// other failure (db::Error) leaves no row in the target (the empty schema may stay).
CopyResult copyDatabase(const std::string& from, const std::string& to);

}  // namespace vorn::server
