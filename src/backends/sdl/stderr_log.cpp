/*
 * Writes each message as one stamped line to stderr and, once alsoToFile has succeeded, to a file
 * that the object owns and closes.
 */
#include "backends/sdl/stderr_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <ctime>

namespace vorn::backend {

StderrLog::~StderrLog() {
  if (file_) std::fclose(file_);
}

bool StderrLog::alsoToFile(const std::filesystem::path& file) {
  // Appends to what the file holds; a newly created one is readable and writable by its owner
  // alone.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  std::FILE* f = ::fdopen(fd, "a");
  if (!f) {
    ::close(fd);
    return false;
  }
  // The old file is closed after the new one has opened, so a failed switch keeps the old log
  // going.
  if (file_) std::fclose(file_);
  file_ = f;
  return true;
}

std::string StderrLog::format(std::string_view level, std::string_view line) {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const std::time_t t = system_clock::to_time_t(now);
  const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm tm{};
  localtime_r(&t, &tm);
  char stamp[40];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm);
  char frac[8];
  std::snprintf(frac, sizeof frac, ".%03d", static_cast<int>(ms));
  std::string out = std::string(stamp) + frac + " " + std::string(level);
  // Levels of up to five letters line up: four letters get two spaces, five get one.
  out.append(level.size() < 5 ? 6 - level.size() : 1, ' ');
  for (const char c : line) {
    const auto u = static_cast<unsigned char>(c);
    // Control characters are escaped so that one message stays one line; bytes from 0x80 up pass
    // unchanged, which keeps UTF-8 intact.
    if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (c == '\t') out += "\\t";
    else if (u < 0x20 || u == 0x7f) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", u);
      out += hex;
    } else {
      out += c;
    }
  }
  return out;
}

void StderrLog::write(std::string_view level, std::string_view line) {
  const std::string text = format(level, line) + "\n";
  std::fwrite(text.data(), 1, text.size(), stderr);
  if (file_) {
    std::fwrite(text.data(), 1, text.size(), file_);
    // Flushed per line, so lines already written survive a crash of the process.
    std::fflush(file_);
  }
}

}  // namespace vorn::backend
