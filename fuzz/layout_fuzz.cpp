// The layout loader on any text, with the app's own layout folder for includes: a layout
// either loads or is refused with a LayoutError naming the file; nothing else escapes.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "engine/layout.h"
#include "fuzz_check.h"

#ifndef VORN_LAYOUT_DIR
#error "VORN_LAYOUT_DIR names the layout folder"
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    const auto layout = vorn::engine::parseLayout(VORN_LAYOUT_DIR, "fuzz.json", text);
    FUZZ_CHECK(layout.file == "fuzz.json");
  } catch (const vorn::engine::LayoutError& e) {
    FUZZ_CHECK(std::string(e.what()).find("fuzz.json") != std::string::npos);
  }
  return 0;
}
