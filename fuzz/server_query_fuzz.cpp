// The server's query parser on any raw query text: it refuses or gives pairs, and the pairs
// it gives, encoded again by the app's builder, parse to the same pairs.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/request_frame.h"
#include "fuzz_check.h"

using namespace vorn::protocol;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view raw(reinterpret_cast<const char*>(data), size);
  const auto pairs = parseQuery(raw);
  if (!pairs) return 0;
  Query q("x");
  for (const auto& p : *pairs) {
    q.add(p.key, p.value);
  }
  const auto again = parseQuery(std::string_view(q.text()).substr(1));
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(again->size() == pairs->size() + 1);
  for (size_t i = 0; i < pairs->size(); ++i) FUZZ_CHECK((*again)[i + 1] == (*pairs)[i]);
  // Decoding is never longer than the text.
  size_t total = 0;
  for (const auto& p : *pairs) total += p.key.size() + p.value.size();
  FUZZ_CHECK(total <= raw.size());
  return 0;
}
