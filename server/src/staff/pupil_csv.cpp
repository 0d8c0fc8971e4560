/*
 * Turns uploaded text into a plan of accounts to create and rows to refuse, without writing
 * anything. parseCsv splits the text into records that remember their starting line; planImport
 * maps the header to columns and then checks the rows one by one. A fault in the encoding, the CSV
 * syntax, the header or the row count refuses the whole file, while a fault in a row refuses that
 * row and the rest go on. The caller supplies the check for accounts already taken.
 */
#include "staff/pupil_csv.h"

#include <map>
#include <set>

#include "staff/pages/pupil_common.h"
#include "text_checks.h"

namespace vorn::server::staff {

// Reads the text once, byte by byte. quoted means inside quotes, wasQuoted that the current field
// had quotes now closed, and any that the current record has shown some content, be it only a
// comma or a quote.
std::optional<std::vector<CsvRecord>> parseCsv(std::string_view text, std::string* error, int* errorLine) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  std::vector<CsvRecord> out;
  CsvRecord record;
  std::string field;
  int line = 1;
  record.line = 1;
  bool quoted = false, wasQuoted = false, any = false;
  size_t i = 0;
  auto endField = [&] {
    record.fields.push_back(std::move(field));
    // A moved-from string has no guaranteed content, so it is emptied explicitly before the next
    // field.
    field.clear();
    wasQuoted = false;
  };
  auto endRecord = [&] {
    endField();
    // A line holding just "" is not blank: the quotes have set any, so it stays as a record with
    // one empty field.
    const bool blank = record.fields.size() == 1 && record.fields[0].empty() && !any;
    if (!blank) out.push_back(std::move(record));
    record = CsvRecord{};
    // The caller's line count must already be past the break, or the next record would be reported
    // one line too early.
    record.line = line;
    any = false;
  };
  while (i < text.size()) {
    const char c = text[i];
    if (quoted) {
      if (c == '"') {
        // A doubled quote stands for one: "a""b" becomes a"b. Both bytes are consumed, so the
        // second isn't taken for the closing quote.
        if (i + 1 < text.size() && text[i + 1] == '"') {
          field += '"';
          i += 2;
          continue;
        }
        quoted = false;
        ++i;
        continue;
      }
      // Breaks inside quotes belong to the field but still count as lines, so later records keep
      // their true line numbers.
      if (c == '\n') ++line;
      field += c;
      ++i;
      continue;
    }
    if (c == '"') {
      if (!field.empty() || wasQuoted) {
        *error = "quote_in_field";
        *errorLine = line;
        return std::nullopt;
      }
      quoted = wasQuoted = any = true;
      ++i;
      continue;
    }
    if (c == ',') {
      any = true;
      endField();
      ++i;
      continue;
    }
    if (c == '\r' || c == '\n') {
      // CRLF is taken as a single break; a CR alone ends a record too.
      i += (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
      ++line;
      endRecord();
      continue;
    }
    if (wasQuoted) {
      // Text after a closing quote: "ab"c
      *error = "quote_in_field";
      *errorLine = line;
      return std::nullopt;
    }
    field += c;
    any = true;
    ++i;
  }
  // Reports where the record began, because the open quote has swallowed everything up to the end
  // of the file.
  if (quoted) {
    *error = "unterminated_quote";
    *errorLine = record.line;
    return std::nullopt;
  }
  // Keeps a last record that has no line break behind it. After a final break nothing is pending,
  // so no extra record appears.
  if (!field.empty() || !record.fields.empty() || any) endRecord();
  return out;
}

namespace {

std::string trimmed(const std::string& s) {
  const size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

std::string lowerAscii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

enum Column { kAccount, kName, kEnglishName, kSchool, kType, kCourses };

std::optional<Column> columnOf(const std::string& header) {
  const std::string h = lowerAscii(trimmed(header));
  if (h == "account") return kAccount;
  if (h == "name") return kName;
  if (h == "english_name" || h == "english name" || h == "english-name") return kEnglishName;
  if (h == "school") return kSchool;
  if (h == "type") return kType;
  if (h == "courses" || h == "course") return kCourses;
  return std::nullopt;
}

}  // namespace

// Faults of the file return at once with no pupils; faults of rows are collected, so the staff see
// them all in one go. Each refused row carries just its first fault.
ImportPlan planImport(std::string_view text, const std::function<bool(const std::string&)>& exists) {
  ImportPlan plan;
  if (!isValidUtf8(text)) {
    plan.fileError = "not_utf8";
    return plan;
  }
  std::string error;
  int errorLine = 0;
  auto records = parseCsv(text, &error, &errorLine);
  if (!records) {
    plan.fileError = error;
    plan.fileErrorLine = errorLine;
    return plan;
  }
  if (records->empty()) {
    plan.fileError = "empty_file";
    return plan;
  }
  // The header: every column known, none twice, the account among them.
  std::map<Column, size_t> where;
  const auto& header = records->front();
  for (size_t i = 0; i < header.fields.size(); ++i) {
    auto col = columnOf(header.fields[i]);
    // An unknown name stops before emplace runs. A known name that emplace rejects is already in
    // the map, so col tells the two errors apart.
    if (!col || !where.emplace(*col, i).second) {
      plan.fileError = col ? "header_twice" : "header_unknown";
      plan.fileErrorLine = 1;
      return plan;
    }
  }
  if (!where.count(kAccount)) {
    plan.fileError = "header_no_account";
    plan.fileErrorLine = 1;
    return plan;
  }
  // The header doesn't count: 1001 records pass and 1002 are refused.
  if (records->size() - 1 > kMaxImportRows) {
    plan.fileError = "too_many_rows";
    return plan;
  }
  std::set<std::string> seen;
  for (size_t r = 1; r < records->size(); ++r) {
    const CsvRecord& rec = (*records)[r];
    auto value = [&](Column c) -> std::string {
      auto it = where.find(c);
      return it == where.end() ? std::string() : trimmed(rec.fields[it->second]);
    };
    const std::string written = rec.fields.empty() ? "" : value(kAccount);
    auto refuse = [&](std::string reason, std::string detail = {}) {
      plan.refused.push_back({rec.line, rec.fields.size() == header.fields.size() ? written : std::string(),
                              std::move(reason), std::move(detail)});
    };
    if (rec.fields.size() != header.fields.size()) {
      refuse("wrong_columns", std::to_string(rec.fields.size()) + " / " + std::to_string(header.fields.size()));
      continue;
    }
    auto account = accountName(written);
    if (!account) {
      refuse(written.empty() ? "no_account" : "bad_account");
      continue;
    }
    // Compares the accounts as accountName returns them. The account is noted before the later
    // checks, so a second row with it is a duplicate even if the first is refused for another
    // reason.
    if (!seen.insert(*account).second) {
      refuse("duplicate");
      continue;
    }
    if (exists(*account)) {
      refuse("exists");
      continue;
    }
    AccountRecord a;
    a.account = *account;
    a.name = value(kName);
    a.englishName = value(kEnglishName);
    a.school = value(kSchool);
    bool bad = false;
    for (const auto& [text, col] : {std::pair{&a.name, "name"}, {&a.englishName, "english_name"}, {&a.school, "school"}}) {
      if (auto why = badText(*text, 100, true)) {
        refuse(std::string(col) + "_" + *why);
        // The break leaves only the inner loop; the flag then skips the row.
        bad = true;
        break;
      }
    }
    if (bad) continue;
    const std::string type = lowerAscii(value(kType));
    // An empty cell and an absent type column both mean normal.
    a.type = type.empty() ? "n" : type;
    if (!isPupilType(a.type)) {
      refuse("bad_type", value(kType));
      continue;
    }
    // Courses: CODE=YYYY-MM-DD separated by blanks or ";".
    std::string courses = value(kCourses);
    // Brings the separators down to one, so the loop below splits at spaces only.
    for (char& c : courses)
      if (c == ';' || c == '\t') c = ' ';
    size_t at = 0;
    // With "a=2027-06-30;PA=2027-06-30" the first item spans bytes 0 to 11 and the second starts
    // at 13. Runs of separators are skipped and produce no empty items.
    while (!bad && at < courses.size()) {
      const size_t b = courses.find_first_not_of(' ', at);
      if (b == std::string::npos) break;
      const size_t e = courses.find(' ', b);
      const std::string item = courses.substr(b, e == std::string::npos ? std::string::npos : e - b);
      at = e == std::string::npos ? courses.size() : e;
      const size_t eq = item.find('=');
      const std::string code = item.substr(0, eq);
      const std::string upper = [&] {
        std::string u = code;
        for (char& c : u)
          if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        return u;
      }();
      // The missing "=" must be ruled out first, because the branches below cut the date from eq +
      // 1.
      if (eq == std::string::npos || !isCourseCode(upper)) {
        refuse("bad_course", item);
        bad = true;
      } else if (!isDate(item.substr(eq + 1))) {
        refuse("bad_date", item);
        bad = true;
      } else if (a.courses.count(upper)) {
        refuse("course_twice", upper);
        bad = true;
      } else {
        a.courses[upper] = item.substr(eq + 1);
      }
    }
    if (bad) continue;
    // Both lists grow together, so lines[i] is the file line of pupils[i].
    plan.pupils.push_back(std::move(a));
    plan.lines.push_back(rec.line);
  }
  return plan;
}

}  // namespace vorn::server::staff
