#include "backends/log/stderr_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <ctime>

namespace vorn::backend {

namespace {

void appendHex(std::string& out, const char* format, unsigned value) {
  char hex[8];
  std::snprintf(hex, sizeof hex, format, value);
  out += hex;
}

// The length of the well-formed UTF-8 sequence at the start of `s` (Unicode's table of
// well-formed byte sequences: no overlong forms, no surrogates, nothing past U+10FFFF),
// 0 when it does not start with one.
size_t utf8SequenceAt(std::string_view s) {
  const auto b = [&](size_t i) { return i < s.size() ? static_cast<unsigned char>(s[i]) : 0u; };
  const auto in = [](unsigned v, unsigned lo, unsigned hi) { return v >= lo && v <= hi; };
  const unsigned c = b(0);
  if (c < 0x80) return 1;
  if (in(c, 0xC2, 0xDF)) return in(b(1), 0x80, 0xBF) ? 2 : 0;
  if (in(c, 0xE0, 0xEF)) {
    const unsigned lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;
    return in(b(1), lo, hi) && in(b(2), 0x80, 0xBF) ? 3 : 0;
  }
  if (in(c, 0xF0, 0xF4)) {
    const unsigned lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;
    return in(b(1), lo, hi) && in(b(2), 0x80, 0xBF) && in(b(3), 0x80, 0xBF) ? 4 : 0;
  }
  return 0;
}

// Text as one line of valid UTF-8: line breaks and tabs as \n \r \t, other control
// characters (C0, DEL and the C1 range) and every byte that is not part of well-formed
// UTF-8 as \xNN, so that what a server sent can neither split an entry nor put raw bytes
// into the log.
void appendEscaped(std::string& out, std::string_view line) {
  for (size_t i = 0; i < line.size();) {
    const auto u = static_cast<unsigned char>(line[i]);
    const size_t n = utf8SequenceAt(line.substr(i));
    if (u == '\n') out += "\\n";
    else if (u == '\r') out += "\\r";
    else if (u == '\t') out += "\\t";
    else if (n == 0 || u < 0x20 || u == 0x7f) appendHex(out, "\\x%02x", u);
    else if (n == 2 && u == 0xC2 && static_cast<unsigned char>(line[i + 1]) < 0xA0)
      appendHex(out, "\\u%04x", static_cast<unsigned char>(line[i + 1]));  // C1 control
    else out.append(line.substr(i, n));
    i += n ? n : 1;
  }
}

}  // namespace

StderrLog::~StderrLog() {
  if (file_) std::fclose(file_);
}

bool StderrLog::alsoToFile(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  std::FILE* f = ::fdopen(fd, "a");
  if (!f) {
    ::close(fd);
    return false;
  }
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
  out.append(level.size() < 5 ? 6 - level.size() : 1, ' ');
  appendEscaped(out, line);
  return out;
}

void StderrLog::write(std::string_view level, std::string_view line) {
  const std::string text = format(level, line) + "\n";
  std::fwrite(text.data(), 1, text.size(), stderr);
  if (file_) {
    std::fwrite(text.data(), 1, text.size(), file_);
    std::fflush(file_);
  }
}

}  // namespace vorn::backend
