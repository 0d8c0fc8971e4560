/*
 * Picks folders from the paths and environment values it is given, and retires an old cache
 * folder. File system calls report through error codes, so a failure leads to the next choice or a
 * result value.
 */
#include "backends/files/app_folders.h"

namespace vorn::backend {

namespace fs = std::filesystem;

fs::path findResourceDir(const fs::path& programDir, const fs::path& dataFromProgram) {
  std::error_code ec;
  const fs::path installed = (programDir / dataFromProgram).lexically_normal();
  // A check that fails counts as no folder; programDir is then returned without being checked
  // itself.
  if (!dataFromProgram.empty() && fs::is_directory(installed / "layouts", ec)) return installed;
  return programDir;
}

fs::path userBaseDir(const char* xdgValue, const char* home, const fs::path& underHome) {
  // The XDG rule: a relative value is invalid and ignored.
  if (xdgValue && *xdgValue && fs::path(xdgValue).is_absolute()) return xdgValue;
  if (home && *home && fs::path(home).is_absolute()) return fs::path(home) / underHome;
  return {};
}

fs::path userCacheHome(const char* xdgCacheHome, const char* home) { return userBaseDir(xdgCacheHome, home, ".cache"); }

OldCache adoptOldCache(const fs::path& oldDir, const fs::path& newDir, const RenameFunction& rename) {
  std::error_code ec;
  const fs::file_status old = fs::symlink_status(oldDir, ec);
  if (ec || !fs::exists(old)) return OldCache::None;
  // symlink_status does not follow links, so a link at oldDir is not taken for a folder, and even
  // a dangling link at newDir counts as occupied.
  if (fs::is_directory(old) && !fs::exists(fs::symlink_status(newDir, ec))) {
    ec.clear();
    if (rename) rename(oldDir, newDir, ec);
    else fs::rename(oldDir, newDir, ec);
    if (!ec) return OldCache::Moved;
  }
  // remove_all removes a link itself and does not descend through links.
  ec.clear();
  fs::remove_all(oldDir, ec);
  return ec ? OldCache::Left : OldCache::Dropped;
}

}  // namespace vorn::backend
