#pragma once
// Lengths of UTF-8 text in characters (code points), the unit every length rule of the app
// speaks of: a remembered password of at most 20 characters, an input of 40, a new password
// of 6 to 20. Counting bytes would let 7 Chinese characters (21 bytes) count as 21.

#include <cstddef>
#include <string_view>

namespace vorn::engine {

// Number of code points: every byte that is not a continuation byte (10xxxxxx) starts one.
// Malformed sequences count each lead or stray byte once, never less than zero.
inline std::size_t codePointCount(std::string_view s) {
  std::size_t n = 0;
  for (char c : s)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

}  // namespace vorn::engine
