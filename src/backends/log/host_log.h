#pragma once
// Implements: platform::Log (platform/log.h).
//
// Diagnostic log of the real host, an spdlog logger: one plain line per entry on stderr,
// with a local timestamp and a level; optionally the same lines appended to a file. Each
// line is made safe (escaped) before spdlog sees it. spdlog stays behind this header.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "platform/log.h"

namespace spdlog {
class logger;
}

namespace vorn::backend {

class HostLog : public platform::Log {
 public:
  HostLog();
  ~HostLog() override;
  HostLog(const HostLog&) = delete;
  HostLog& operator=(const HostLog&) = delete;

  // Also appends every line to `file` (created 0600). False when it cannot be opened.
  bool alsoToFile(const std::filesystem::path& file);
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
