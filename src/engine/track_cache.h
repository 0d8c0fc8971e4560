#pragma once
// A bounded cache of downloaded audio tracks in the app's private data folder, keyed by
// URL. Each file is written whole (atomically, by the file store) and listed in an index
// with its length, its SHA-256 and the validators the server sent (ETag, Last-Modified);
// a file whose length or digest does not match its entry is never handed out and is
// dropped. Past the limit the least recently used tracks go first. A validator that is
// not UTF-8 or holds control characters is not kept (the entry then has none of that
// kind), and a track whose URL is not UTF-8 is not kept at all: the index holds text.
//
// Threading: main thread only. Lifetime: owned by the runtime, outlives the scenes.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/log.h"

namespace vorn::engine {

class TrackCache {
 public:
  static constexpr std::uint64_t kDefaultLimit = 200ull * 1024 * 1024;
  // No single track is kept beyond this (the file store reads no larger file back).
  static constexpr std::uint64_t kMaxEntryBytes = 64ull * 1024 * 1024;

  struct Entry {
    std::string url;
    std::string file;          // name in the file store
    std::uint64_t size = 0;    // bytes
    std::string sha256;        // lower-case hex of the file's bytes
    std::string etag;          // as the server sent it, quotes included; may be empty
    std::string lastModified;  // HTTP date as the server sent it; may be empty
    std::uint64_t used = 0;    // recency: larger is more recent
  };

  TrackCache(platform::FileStore& files, platform::Log& log, std::uint64_t limitBytes = kDefaultLimit);

  // The entry of `url`, or nullptr.
  const Entry* find(const std::string& url) const;
  // The cached bytes of `url` after checking their length and digest; marks it used. A
  // damaged or missing file drops the entry and gives nullopt.
  std::optional<std::string> read(const std::string& url);
  // Keeps `bytes` as the copy of `url` (replacing an older one) and evicts the least
  // recently used tracks beyond the limit. A track larger than the limit or kMaxEntryBytes
  // is not kept, nor one whose URL is not UTF-8.
  // False when the track is not kept or the file could not be written (the cache stays
  // as it was).
  bool store(const std::string& url, const std::string& bytes, const std::string& etag, const std::string& lastModified);
  void drop(const std::string& url);

  std::uint64_t bytes() const;
  std::uint64_t limit() const { return limit_; }
  const std::vector<Entry>& entries() const { return entries_; }

  static std::string sha256Hex(const std::string& bytes);
  static constexpr const char* kIndexFile = "tracks.json";

 private:
  void load();
  bool saveIndex();
  void evict();
  platform::FileStore& files_;
  platform::Log& log_;
  std::uint64_t limit_;
  std::vector<Entry> entries_;
  std::uint64_t clock_ = 0;
};

}  // namespace vorn::engine
