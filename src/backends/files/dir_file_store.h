#pragma once
// Implements: platform::FileStore (platform/files.h).

#include <filesystem>

#include "platform/files.h"

namespace vorn::backend {

// Files in one directory. A write goes to a temporary file beside the target, is flushed
// to disk and renamed over it, so a failed or interrupted write leaves the older file.
// Only bare file names are accepted: no separators, no "." or "..". Every file is opened
// relative to the folder, and the folder itself without following a link: a link (or a
// file) in the folder's place makes every read, write and removal fail instead of reaching
// the link's target. The folder's parents are the app's own and are trusted. Reads take only a
// regular file of at most `maxReadBytes`, opened without following a link and without
// blocking, so a planted link, pipe or device cannot hang or exhaust the app.
// Writing the text a file already holds leaves it untouched.
//
// Durability::Flushed (the default) flushes each file and the rename to disk before
// write() returns. Durability::Replaceable leaves that to the system: for files whose
// reader checks them (the track cache keeps a digest of each) and that can be fetched
// again, a power cut may lose or cut a file but never leaves a wrong one in its place
// unnoticed, and a write costs no disk round trip on the frame loop.
class DirFileStore : public platform::FileStore {
 public:
  static constexpr size_t kDefaultMaxReadBytes = 256 * 1024;
  enum class Durability { Flushed, Replaceable };
  explicit DirFileStore(std::filesystem::path dir, size_t maxReadBytes = kDefaultMaxReadBytes,
                        Durability durability = Durability::Flushed)
      : dir_(std::move(dir)), maxReadBytes_(maxReadBytes), durability_(durability) {}
  // True for a regular file only (a link is not followed).
  bool exists(std::string_view name) override;
  std::optional<std::string> read(std::string_view name, std::string* error = nullptr) override;
  bool write(std::string_view name, std::string_view text, std::string* error) override;
  bool remove(std::string_view name, std::string* error = nullptr) override;
  const std::filesystem::path& dir() const { return dir_; }

 private:
  static std::optional<std::string> nameOf(std::string_view name);
  // The folder, opened without following a link (created first when `create`); -1 when it
  // cannot be, with the reason in `why` ("" when it does not exist).
  int openDir(bool create, std::string* why) const;
  static bool holds(int dirFd, const std::string& name, std::string_view text);
  std::filesystem::path dir_;
  size_t maxReadBytes_;
  Durability durability_;
};

}  // namespace vorn::backend
