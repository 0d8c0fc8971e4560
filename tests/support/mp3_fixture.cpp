#include "mp3_fixture.h"

#include <cmath>

namespace vorn::testing {

std::string silentMp3(double seconds, bool withTag) {
  std::string out;
  if (withTag) {
    // ID3v2.3 header with an empty 16-byte body (padding).
    out += std::string("ID3\x03\x00\x00\x00\x00\x00\x10", 10);
    out += std::string(16, '\0');
  }
  const int frames = static_cast<int>(std::ceil(seconds * 44100.0 / 1152.0));
  // Sync, MPEG-1, layer III, no CRC | 128 kbit/s, 44.1 kHz, no padding | mono.
  const std::string header("\xFF\xFB\x90\xC0", 4);
  for (int i = 0; i < frames; ++i) {
    out += header;
    out += std::string(417 - 4, '\0');  // side information and main data all zero: silence
  }
  return out;
}

}  // namespace vorn::testing
