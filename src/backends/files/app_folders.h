#pragma once
// Where the app's files are on a desktop: its read-only resources (layouts, assets) from the
// program's own location, and its downloaded-track cache in the user's cache folder. No SDL
// here, so the rules are tested without a window.

#include <filesystem>
#include <functional>
#include <string>
#include <system_error>

namespace vorn::backend {

// The folder holding layouts/ and assets/ for a program in `programDir`: an installed
// program finds them at `programDir / dataFromProgram` (for example "../share/vorn-app"
// beside "bin/"), wherever the tree was installed or unpacked; a program in the build tree
// has them beside it. The installed place wins when it holds a layouts/ folder.
std::filesystem::path findResourceDir(const std::filesystem::path& programDir,
                                      const std::filesystem::path& dataFromProgram);

// A user's base folder by the XDG rule: the variable's value (`xdgValue`, nullptr: unset) when
// it is an absolute path, else $HOME/`underHome`; empty when neither is usable.
std::filesystem::path userBaseDir(const char* xdgValue, const char* home, const std::filesystem::path& underHome);

// The user's cache folder: $XDG_CACHE_HOME, else $HOME/.cache.
std::filesystem::path userCacheHome(const char* xdgCacheHome, const char* home);

// What adoptOldCache did with an older cache folder.
enum class OldCache {
  None,     // there was no old folder
  Moved,    // renamed to the new place
  Dropped,  // removed (the new place existed already, or the rename failed): it can be fetched again
  Left,     // could not be removed either; it stays, unused
};

using RenameFunction = std::function<void(const std::filesystem::path&, const std::filesystem::path&, std::error_code&)>;

// Moves a cache folder once from `oldDir` to `newDir` (whose parent must exist): when `oldDir`
// is a real folder and nothing is at `newDir`, it is renamed there; when the rename fails
// (another file system) or `newDir` exists already, the old folder is removed. A link in
// `oldDir`'s place is removed itself and never followed, so neither its target nor anything
// under it is moved or deleted. `rename` is std::filesystem::rename unless a test gives one.
OldCache adoptOldCache(const std::filesystem::path& oldDir, const std::filesystem::path& newDir,
                       const RenameFunction& rename = {});

}  // namespace vorn::backend
