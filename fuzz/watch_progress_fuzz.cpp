// "myProgress" with any content: reading gives sound entries only (the empty progress when
// damaged), at most the bound, and writing them and reading again gives the same entries
// in a file the store can read back (within its size limit).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/watch_progress.h"
#include "fuzz_check.h"

using namespace vorn;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string problem;
  const WatchProgress first = WatchProgress::parse(text, &problem);
  FUZZ_CHECK(first.entries().size() <= WatchProgress::kMaxEntries);
  for (const auto& e : first.entries()) {
    FUZZ_CHECK(!e.account.empty() && e.account.size() <= WatchProgress::kMaxAccount);
    FUZZ_CHECK(!e.clip.empty() && e.clip.size() <= WatchProgress::kMaxClip);
    FUZZ_CHECK(std::isfinite(e.position) && e.position >= 0);
    FUZZ_CHECK(e.watched || e.position >= WatchProgress::kMinPosition);
    FUZZ_CHECK(e.updated >= 0);
  }
  const std::string written = first.serialize();
  FUZZ_CHECK(written.size() < 256 * 1024);
  std::string again;
  const WatchProgress second = WatchProgress::parse(written, &again);
  FUZZ_CHECK(again.empty());
  FUZZ_CHECK(second.entries() == first.entries());
  return 0;
}
