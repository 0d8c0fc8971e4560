// The getCalendar reply: any bytes, for any month. Notes that are accepted hold days within
// the month, the ones left out days past its end, together as many as the reply announces
// and carries; spread into the calendar's arrays, every accepted note has its place.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/calendar_reply.h"
#include "core/login_exchange.h"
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
  FUZZ_CHECK(parseReplyInt(fields[2]) == static_cast<int>(count));
  FUZZ_CHECK(fields.size() >= 3 + 4 * count);
  const int last = daysInMonth(year, month);
  FUZZ_CHECK(last >= 28 && last <= 31);
  for (const auto& n : parsed->notes) FUZZ_CHECK(n.day >= 1 && n.day <= last);
  for (int d : parsed->droppedDays) FUZZ_CHECK(d > last && d <= 31);
  const CalendarNoteArrays a = spreadCalendarNotes(parsed->notes);
  FUZZ_CHECK(a.notesDayArr.size() == std::max<size_t>(150, parsed->notes.size() + 1));
  FUZZ_CHECK(a.notesDayArr[0] == 0);
  int perDay = 0;
  for (int d = 1; d <= 31; ++d) perDay += a.notesDayCountArr[static_cast<size_t>(d)];
  FUZZ_CHECK(perDay == static_cast<int>(parsed->notes.size()));
  for (size_t i = 0; i < parsed->notes.size(); ++i) FUZZ_CHECK(a.notesDayArr[i + 1] == parsed->notes[i].day);
  return 0;
}
