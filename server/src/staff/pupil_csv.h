#pragma once
// The CSV file of pupils that the staff upload to create many at once, and what becomes of
// each row. Pure functions: no database, so the rules are tested row by row.
//
// The file: UTF-8 (a byte-order mark is skipped), RFC 4180 (fields in double quotes may
// hold commas, line breaks and "" for a quote; lines end in CRLF or LF), a header row first.
// Columns, matched by name in any order and case: account (needed), name, english_name
// (or "english name"), school, type ("n" or empty: normal, "s": without the calendar),
// courses (CODE=YYYY-MM-DD, several separated by spaces or ";", e.g. "A=2027-06-30
// PA=2027-06-30"). Blank lines are skipped.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store.h"

namespace vorn::server::staff {

inline constexpr size_t kMaxImportRows = 1000;

struct CsvRecord {
  int line = 0;  // where the record starts, 1-based
  std::vector<std::string> fields;
};

// The records of a CSV text, or nullopt with `error` set ("unterminated_quote",
// "quote_in_field"), the line in `errorLine`.
std::optional<std::vector<CsvRecord>> parseCsv(std::string_view text, std::string* error, int* errorLine);

struct ImportRefusal {
  int line = 0;
  std::string account;  // as written, for the report
  std::string reason;   // a key of the import page's texts
  std::string detail;   // the value at fault, when there is one
};

struct ImportPlan {
  std::vector<AccountRecord> pupils;  // to create, in the file's order (courses included)
  std::vector<int> lines;             // the line of each
  std::vector<ImportRefusal> refused;
  std::string fileError;  // the whole file refused: a key of the import page's texts
  int fileErrorLine = 0;
};

// Checks every row; `exists` says whether an account is taken already.
ImportPlan planImport(std::string_view text, const std::function<bool(const std::string&)>& exists);

}  // namespace vorn::server::staff
