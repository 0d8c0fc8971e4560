// "playbackSpeed" with any content: reading gives one of the five speeds (1x when
// damaged), and writing that speed and reading it again gives the same speed.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/playback_speed.h"
#include "fuzz_check.h"
#include "headless/fakes.h"

using namespace vorn;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  headless::MemoryFiles files;
  headless::CapturingLog log;
  PlaybackSpeedStore store(files, log);
  const std::string text(reinterpret_cast<const char*>(data), size);
  files.files()[PlaybackSpeedStore::kFile] = text;

  const PlaybackSpeed first = store.load();
  FUZZ_CHECK(PlaybackSpeed::of(first.value()).has_value());
  FUZZ_CHECK(first.value() >= 0.5 && first.value() <= 1.5);
  // A text that is no speed is 1x, and said so in the log.
  if (!PlaybackSpeed::parse(text)) FUZZ_CHECK(first.isNormal() && log.contains("ignored as damaged"));
  FUZZ_CHECK(store.save(first));
  FUZZ_CHECK(store.load() == first);
  return 0;
}
