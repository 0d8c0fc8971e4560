#pragma once
#include <filesystem>

#include "platform/files.h"

namespace vorn::backend {

// Files in one directory. A write goes to a temporary file beside the target, is flushed
// to disk and renamed over it, so a failed or interrupted write leaves the older file.
// Only bare file names are accepted: no separators, no "." or "..".
class DirFileStore : public platform::FileStore {
 public:
  explicit DirFileStore(std::filesystem::path dir) : dir_(std::move(dir)) {}
  bool exists(std::string_view name) override;
  std::optional<std::string> read(std::string_view name) override;
  bool write(std::string_view name, std::string_view text, std::string* error) override;
  bool remove(std::string_view name) override;
  const std::filesystem::path& dir() const { return dir_; }

 private:
  std::optional<std::filesystem::path> pathOf(std::string_view name) const;
  std::filesystem::path dir_;
};

}  // namespace vorn::backend
