// The getCalendar reply: any bytes, for any month. Notes that are accepted hold days within
// the month, the ones left out days past its end, and together no more than the 149 a
// reply may announce.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/calendar_reply.h"
#include "core/request_frame.h"
#include "fuzz_check.h"

using namespace vorn;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const int year = in.ConsumeIntegralInRange(1970, 2200);
  const int month = in.ConsumeIntegralInRange(1, 12);
  const std::string body = in.ConsumeRemainingBytesAsString();
  const auto fields = protocol::splitReply(body);
  FUZZ_CHECK(!fields.empty());
  const auto parsed = parseCalendarNotes(fields, year, month);
  if (!parsed) return 0;
  const size_t count = parsed->notes.size() + parsed->droppedDays.size();
  FUZZ_CHECK(count <= 149);
  FUZZ_CHECK(fields.size() >= 3 + 4 * count);
  const int last = daysInMonth(year, month);
  FUZZ_CHECK(last >= 28 && last <= 31);
  for (const auto& n : parsed->notes) FUZZ_CHECK(n.day >= 1 && n.day <= last);
  for (int d : parsed->droppedDays) FUZZ_CHECK(d > last && d <= 31);
  return 0;
}
