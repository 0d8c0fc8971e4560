#pragma once
// What mpv is given. The options every instance of a playback starts with: nothing of
// the user's mpv set-up, software decoding into the render API, the machine's sound systems, TLS
// verified against the given CA bundle, https only without redirects, the build's
// request limits, and a bounded read-ahead. And the addresses: https only.

#include <string>
#include <utility>
#include <vector>

#include "backends/mpv/mpv_video.h"

namespace vorn::backend {

// (name, value) in the order they are set; an empty value is left at mpv's default.
std::vector<std::pair<const char*, std::string>> instanceOptions(const MpvSettings& settings, const std::string& caFile,
                                                                 bool skipOnDrop, double volume, bool mute);

// The playback speed's options, set after instanceOptions: the pitch kept by mpv's tempo
// filter at any speed other than 1 (mpv inserts it only then), and the sound written
// to a WAV file (16-bit samples) instead of played when the settings name one (tests).
std::vector<std::pair<const char*, std::string>> tempoOptions(const MpvSettings& settings, double speed);

// The address with its scheme (before "://") in small letters, which mpv knows schemes
// only in; the rest as it is.
std::string withLowerScheme(std::string url);
// The scheme of an address in small letters ("" when it has none).
std::string schemeOf(const std::string& url);
// Why an address is not handed to mpv, "" when it may be: https only, never plain http.
std::string refusalOf(const std::string& url);

}  // namespace vorn::backend
