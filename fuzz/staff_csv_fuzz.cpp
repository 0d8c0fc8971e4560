// The staff page's parsers of what a browser sends: the CSV file of pupils (records, then
// the plan of what to create) and the Accept-Language header. Records written again with
// every field quoted parse to the same records; a planned pupil always passes the checks
// of a pupil made by hand.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "staff/pages/pupil_common.h"
#include "staff/pupil_csv.h"
#include "staff/texts.h"
#include "text_checks.h"

using namespace vorn::server;
using namespace vorn::server::staff;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view raw(reinterpret_cast<const char*>(data), size);
  (void)scriptFromAcceptLanguage(raw);

  std::string error;
  int line = 0;
  if (auto records = parseCsv(raw, &error, &line)) {
    size_t bytes = 0;
    int last = 0;
    std::string again;
    for (const auto& r : *records) {
      FUZZ_CHECK(r.line > last);
      last = r.line;
      for (size_t i = 0; i < r.fields.size(); ++i) {
        bytes += r.fields[i].size();
        again += i ? ",\"" : "\"";
        for (char c : r.fields[i]) again += c == '"' ? std::string("\"\"") : std::string(1, c);
        again += '"';
      }
      again += "\n";
    }
    FUZZ_CHECK(bytes <= raw.size());
    auto reread = parseCsv(again, &error, &line);
    FUZZ_CHECK(reread.has_value());
    FUZZ_CHECK(reread->size() == records->size());
    for (size_t i = 0; i < records->size(); ++i) FUZZ_CHECK((*reread)[i].fields == (*records)[i].fields);
  } else {
    FUZZ_CHECK(!error.empty() && line >= 1);
  }

  const auto plan = planImport(raw, [](const std::string& account) { return account == "taken"; });
  FUZZ_CHECK(plan.pupils.size() == plan.lines.size());
  if (!plan.fileError.empty()) FUZZ_CHECK(plan.pupils.empty() && plan.refused.empty());
  for (const auto& a : plan.pupils) {
    FUZZ_CHECK(accountName(a.account) == a.account);
    FUZZ_CHECK(a.account != "taken");
    FUZZ_CHECK(isPupilType(a.type));
    for (const auto* text : {&a.name, &a.englishName, &a.school}) FUZZ_CHECK(!badText(*text, 100, true));
    for (const auto& [code, expiry] : a.courses) FUZZ_CHECK(isCourseCode(code) && isDate(expiry));
  }
  return 0;
}
