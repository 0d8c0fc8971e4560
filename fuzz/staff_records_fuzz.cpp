// What the staff's play-record and calendar pages take from a browser and hand to a
// spreadsheet: a day or a month typed into a form, a note's texts, and the CSV they
// download. Fields split from the input at 0x1f, written as a CSV line and read back by
// the CSV reader of the pupil import, are the same fields, less the apostrophe that keeps
// a formula from running; no field read back starts a formula.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "csv_writer.h"
#include "fuzz_check.h"
#include "staff/pupil_csv.h"
#include "staff_calendar_store.h"
#include "staff_records_store.h"

using namespace vorn::server;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view raw(reinterpret_cast<const char*>(data), size);

  if (auto day = LocalDay::parse(raw)) {
    FUZZ_CHECK(day->text() == raw);
    FUZZ_CHECK(day->next() > *day);
  }

  std::vector<std::string> fields(1);
  for (char c : raw) {
    if (c == '\x1f') {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }

  Note n;
  n.year = 2026, n.month = 3, n.day = 1;
  n.subject = fields[0];
  if (fields.size() > 1) n.content = fields[1];
  if (checkNote(n) == NoteProblem::None) {
    // What is stored can never open a field of its own in the reply line.
    FUZZ_CHECK(n.subject.find('|') == std::string::npos && n.content.find('|') == std::string::npos);
    FUZZ_CHECK(!n.subject.empty());
  }

  const std::string line = csvLine(fields);
  FUZZ_CHECK(line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0);
  std::string error;
  int errorLine = 0;
  // A line of empty fields only is a blank line to the reader, and a byte-order mark at the
  // start of a file is not read as text (the download puts one before its header).
  bool blank = true;
  for (const auto& f : fields) blank = blank && f.empty();
  if (blank || fields[0].rfind("\xEF\xBB\xBF", 0) == 0) return 0;
  auto records = staff::parseCsv(line, &error, &errorLine);
  FUZZ_CHECK(records.has_value());
  FUZZ_CHECK(records->size() == 1);
  const auto& back = records->front().fields;
  FUZZ_CHECK(back.size() == fields.size());
  for (size_t i = 0; i < fields.size(); ++i) {
    const std::string& f = fields[i];
    const bool formula = !f.empty() && std::string_view("=+-@\t\r").find(f.front()) != std::string_view::npos;
    FUZZ_CHECK(back[i] == (formula ? "'" + f : f));
    FUZZ_CHECK(back[i].empty() || std::string_view("=+-@\t\r").find(back[i].front()) == std::string_view::npos);
  }
  return 0;
}
