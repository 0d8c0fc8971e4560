#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace vorn::platform {

// Files in the app's private persistent data directory, by bare file name.
// Threading: main thread only.
class FileStore {
 public:
  virtual ~FileStore() = default;
  virtual bool exists(std::string_view name) = 0;
  // Whole content; nullopt when missing or unreadable. Only a regular file of a sane size
  // is read; anything else (a link, a pipe, a device, a folder, an oversized file) gives
  // nullopt with the reason in *error. A missing file leaves *error empty.
  virtual std::optional<std::string> read(std::string_view name, std::string* error = nullptr) = 0;
  // Replaces the file with `text` as a whole: a failed write leaves the older file intact.
  // Returns false (and a reason in *error when given) on failure.
  virtual bool write(std::string_view name, std::string_view text, std::string* error = nullptr) = 0;
  // Deletes the file (needs no free space); a missing file counts as removed.
  virtual bool remove(std::string_view name, std::string* error = nullptr) = 0;
};

}  // namespace vorn::platform
