#pragma once
// MP3 files made on the fly for tests: silent MPEG-1 Layer III frames (128 kbit/s,
// 44.1 kHz, mono), which every MP3 decoder plays as silence of the given length.

#include <string>

namespace vorn::testing {

// About `seconds` of silence (whole frames of 1152 samples, 417 bytes each), behind an
// ID3v2 tag when `withTag`.
std::string silentMp3(double seconds, bool withTag = true);

}  // namespace vorn::testing
