#pragma once
// What the device remembers of each account's viewing, in a file of its own ("myProgress",
// JSON): where a lesson clip or a list video was left, so that it starts there again within
// 14 days, and which clips and audio tracks were played to their end (the watched marks).
//
// Clips are named by their code, never by their address (which may carry a query): the
// lesson clip's video code ("A1P5"), the list video's folder and file name without the
// extension ("zuppysongs/A03"), the audio track's path without the extension
// ("advance/B3/u9-12", "phonics/B1/u19-1"); see mediaCode.
//
// The rules:
//   - a clip left in its first kMinPosition seconds starts from the beginning next time;
//   - a clip left in its last kEndMargin seconds counts as played to its end;
//   - a position older than kKeepMillis is forgotten (the watched mark stays);
//   - every entry belongs to one account; the file keeps the newest kMaxEntries entries.
// Nothing here is one of the profile files: "myPlayer" and "myLanguage" keep their format.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "platform/log.h"

namespace vorn {

inline constexpr const char* kProgressFile = "myProgress";

struct WatchEntry {
  std::string account;
  std::string clip;
  double position = 0;       // seconds where it was left; 0: start from the beginning
  bool watched = false;      // played to its end on this device at least once
  std::int64_t updated = 0;  // milliseconds since 1970-01-01 UTC of the last change
  friend bool operator==(const WatchEntry&, const WatchEntry&) = default;
};

class WatchProgress {
 public:
  static constexpr double kMinPosition = 5.0;  // seconds
  static constexpr double kEndMargin = 5.0;    // seconds before the end
  static constexpr std::int64_t kKeepMillis = 14LL * 24 * 60 * 60 * 1000;
  static constexpr std::size_t kMaxEntries = 500;
  // Longer names come from nowhere the app builds them; an entry with one is not kept.
  static constexpr std::size_t kMaxAccount = 64;
  static constexpr std::size_t kMaxClip = 128;

  // Where the clip starts when opened at `now`: the position it was left at, 0 when it
  // starts from the beginning (never left part way, left too early or too late, or longer
  // ago than kKeepMillis).
  double resumeAt(std::string_view account, std::string_view clip, std::int64_t now) const;
  bool watched(std::string_view account, std::string_view clip) const;
  // The clip was left at `position` of its `length` seconds (0: not known yet). A position
  // in the last kEndMargin seconds counts as the end (finished), unless it is still in the
  // first kMinPosition seconds (a clip that short). False when nothing changed.
  bool left(std::string_view account, std::string_view clip, double position, double length, std::int64_t now);
  // The clip was played to its end: marked watched, and it starts from the beginning next time.
  bool finished(std::string_view account, std::string_view clip, std::int64_t now);

  const std::vector<WatchEntry>& entries() const { return entries_; }

  // The file's text: {"version":1,"entries":[{"account":..,"clip":..,"position":..,
  // "watched":..,"updated":..},...]}, newest entry first.
  std::string serialize() const;
  // Reads a file's text. Anything but that shape is damaged: the empty progress, and the
  // reason in *problem. Entries that are not sound (wrong kinds, names too long, positions
  // that are no seconds) are left out, the rest kept; duplicates keep their newest entry.
  static WatchProgress parse(std::string_view text, std::string* problem = nullptr);

 private:
  WatchEntry* find(std::string_view account, std::string_view clip);
  const WatchEntry* find(std::string_view account, std::string_view clip) const;
  WatchEntry& entry(std::string_view account, std::string_view clip);
  // Newest first, at most kMaxEntries, positions older than kKeepMillis dropped.
  void tidy(std::int64_t now);
  std::vector<WatchEntry> entries_;
};

// The code of a media address: its last `segments` path segments, the last one without its
// extension, the query and fragment left out.
// mediaCode("https://h/v/zuppysongs/A03.mp4?t=1", 2) == "zuppysongs/A03".
std::string mediaCode(std::string_view url, int segments);

// The file through the FileStore seam: written whole and atomically; a damaged or unreadable
// file reads as empty with a warning (never its content in the log).
class WatchProgressStore {
 public:
  WatchProgressStore(platform::FileStore& files, platform::Log& log) : files_(files), log_(log) {}
  WatchProgress read();
  bool write(const WatchProgress& progress);

 private:
  platform::FileStore& files_;
  platform::Log& log_;
};

}  // namespace vorn
