#pragma once
// Implements: platform::Log (platform/log.h).
//
// Diagnostic log of the real host, an spdlog logger: one plain line per entry on stderr,
// with a local timestamp and a level; the same lines optionally in a log file bounded in
// size (RotatingLogFile) and in a file the caller names. Each line is made safe (escaped)
// before spdlog sees it. spdlog stays behind this header.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/log.h"

namespace spdlog {
class logger;
}

namespace vorn::backend {

// Where a user's state files go, by the XDG base directory rule: $XDG_STATE_HOME when it
// is an absolute path, else $HOME/.local/state; empty when neither is known. `env` reads
// the environment (getenv when not given).
std::filesystem::path userStateHome(const std::function<const char*(const char*)>& env = {});

// A log file bounded in size: `name` in `home`/`folder`, and when it is full it becomes
// "vorn.1.log" (the one before that "vorn.2.log", ...), `files` in all, each at most
// `maxBytes` (a single longer entry excepted).
struct RotatingLogFile {
  std::filesystem::path home;    // made 0700 if missing; a link here is the user's own doing
  std::filesystem::path folder;  // relative to `home`; each part made 0700, never a link
  std::string name = "vorn.log";
  std::size_t maxBytes = 1024 * 1024;
  std::size_t files = 3;         // the one written and two older ones

  std::filesystem::path path() const { return home / folder / name; }
  // The app's file: "vorn.log" in userStateHome()/`organisation`/`app`, the names the
  // app's data folder has below the user's data home.
  static RotatingLogFile forApp(std::string_view organisation, std::string_view app);
};

class HostLog : public platform::Log {
 public:
  HostLog();
  ~HostLog() override;
  HostLog(const HostLog&) = delete;
  HostLog& operator=(const HostLog&) = delete;

  // Also appends every line to `file` (created 0600). False when it cannot be opened.
  bool alsoToFile(const std::filesystem::path& file);
  // Also writes every line into `file`, appending to what an earlier run left. False, with
  // the reason in `why`, when its folder or the file cannot be made, is not a plain folder
  // or file, or is a link: the log then goes on on stderr alone.
  bool alsoToRotatingFile(const RotatingLogFile& file, std::string* why);
  void info(std::string_view line) override;
  void warn(std::string_view line) override;
  void error(std::string_view line);

  // "2025-03-14 10:22:01.123 WARN  text" (level "INFO", "WARN" or "ERROR"); control
  // characters of `line` are escaped so that one entry stays one line, and bytes that are
  // not UTF-8 (a server's reply may hold any) are escaped as \xNN rather than copied.
  // The sinks write exactly this, followed by a line break.
  static std::string format(std::string_view level, std::string_view line);

 private:
  std::shared_ptr<spdlog::logger> logger_;
};

}  // namespace vorn::backend
