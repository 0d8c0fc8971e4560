#pragma once
// The CA bundle given to mpv: the system's CAs as the HTTP client finds them, then the
// build's extra CA, in one private file. mpv's CA file replaces the system store instead
// of adding to it, so both have to be in it for mpv to trust what the HTTP client trusts.
//
// Threading: any thread (the video warm-up writes it on its own); it logs nothing itself,
// its notes are handed back for the caller to log on the main thread.

#include <string>
#include <utility>
#include <vector>

namespace vorn::backend {

// (warning?, line) notes for the log.
using LoadNotes = std::vector<std::pair<bool, std::string>>;

// Writes the bundle into a new 0600 file of the temporary folder and returns its path,
// "" when no file could be written. The caller removes the file.
std::string writeCaBundle(const std::string& extraCaPem, LoadNotes& notes);

}  // namespace vorn::backend
