#include "backends/log/host_log.h"

#include <fcntl.h>
#include <spdlog/logger.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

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

// The level as the log has always named it, padded to five: "INFO ", "WARN ", "ERROR".
class LevelName final : public spdlog::custom_flag_formatter {
 public:
  void format(const spdlog::details::log_msg& msg, const std::tm&, spdlog::memory_buf_t& dest) override {
    const std::string_view name = msg.level == spdlog::level::err    ? "ERROR"
                                  : msg.level == spdlog::level::warn ? "WARN "
                                                                     : "INFO ";
    dest.append(name.data(), name.data() + name.size());
  }
  std::unique_ptr<custom_flag_formatter> clone() const override { return std::make_unique<LevelName>(); }
};

// Every sink gets its own copy: local time to the millisecond, the level, the line.
std::unique_ptr<spdlog::formatter> lineFormatter() {
  auto f = std::make_unique<spdlog::pattern_formatter>(spdlog::pattern_time_type::local, "\n");
  f->add_flag<LevelName>('*').set_pattern("%Y-%m-%d %H:%M:%S.%e %* %v");
  return f;
}

spdlog::level::level_enum levelNamed(std::string_view level) {
  if (level == "ERROR") return spdlog::level::err;
  if (level == "WARN") return spdlog::level::warn;
  return spdlog::level::info;
}

std::string escaped(std::string_view line) {
  std::string out;
  out.reserve(line.size());
  appendEscaped(out, line);
  return out;
}

void write(spdlog::logger& logger, spdlog::level::level_enum level, std::string_view line) {
  const std::string text = escaped(line);
  logger.log(level, spdlog::string_view_t(text.data(), text.size()));
}

// spdlog opens its files with fopen: the file is made here first, private to the user,
// and its descriptor is kept out of programs the app starts (a browser).
spdlog::file_event_handlers privateFile() {
  spdlog::file_event_handlers h;
  h.before_open = [](const spdlog::filename_t& name) {
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) throw spdlog::spdlog_ex("cannot open " + name, errno);
    ::close(fd);
  };
  h.after_open = [](const spdlog::filename_t&, std::FILE* f) { ::fcntl(::fileno(f), F_SETFD, FD_CLOEXEC); };
  return h;
}

}  // namespace

HostLog::HostLog() {
  auto sink = std::make_shared<spdlog::sinks::stderr_sink_mt>();
  sink->set_formatter(lineFormatter());
  // Not registered with spdlog: each host has its own, and nothing global holds it.
  logger_ = std::make_shared<spdlog::logger>("vorn", std::move(sink));
  logger_->set_level(spdlog::level::info);
  // Every entry reaches its files at once: a crash loses nothing that was logged.
  logger_->flush_on(spdlog::level::info);
}

HostLog::~HostLog() = default;

bool HostLog::alsoToFile(const std::filesystem::path& file) {
  try {
    auto sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(file.string(), false, privateFile());
    sink->set_formatter(lineFormatter());
    logger_->sinks().push_back(std::move(sink));
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void HostLog::info(std::string_view line) { write(*logger_, spdlog::level::info, line); }
void HostLog::warn(std::string_view line) { write(*logger_, spdlog::level::warn, line); }
void HostLog::error(std::string_view line) { write(*logger_, spdlog::level::err, line); }

std::string HostLog::format(std::string_view level, std::string_view line) {
  const std::string text = escaped(line);
  const spdlog::details::log_msg msg("vorn", levelNamed(level), spdlog::string_view_t(text.data(), text.size()));
  spdlog::memory_buf_t out;
  lineFormatter()->format(msg, out);
  return std::string(out.data(), out.size() - 1);  // without the line break
}

}  // namespace vorn::backend
