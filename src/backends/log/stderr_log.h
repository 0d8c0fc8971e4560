#pragma once
// Implements: platform::Log (platform/log.h).
//
// Diagnostic log of the real host: one plain line per entry on stderr, with a local
// timestamp and a level; optionally the same lines appended to a file.

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/log.h"

namespace vorn::backend {

class StderrLog : public platform::Log {
 public:
  StderrLog() = default;
  ~StderrLog() override;
  StderrLog(const StderrLog&) = delete;
  StderrLog& operator=(const StderrLog&) = delete;

  // Also appends every line to `file` (created 0600). False when it cannot be opened.
  bool alsoToFile(const std::filesystem::path& file);
  void info(std::string_view line) override { write("INFO", line); }
  void warn(std::string_view line) override { write("WARN", line); }
  void error(std::string_view line) { write("ERROR", line); }

  // "2025-03-14 10:22:01.123 WARN  text"; control characters of `line` are escaped so
  // that one entry stays one line, and bytes that are not UTF-8 (a server's reply may hold
  // any) are escaped as \xNN rather than copied.
  static std::string format(std::string_view level, std::string_view line);

 private:
  void write(std::string_view level, std::string_view line);
  std::FILE* file_ = nullptr;
};

}  // namespace vorn::backend
