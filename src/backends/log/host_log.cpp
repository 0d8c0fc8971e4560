#include "backends/log/host_log.h"

#include <fcntl.h>
#include <spdlog/logger.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "backends/files/app_folders.h"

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

enum class Links { Follow, Refuse };

std::string reason(const std::string& what, int err) { return what + ": " + std::strerror(err); }

// spdlog opens its files with fopen: the file is made here first, private to the user,
// and its descriptor is kept out of programs the app starts (a browser). With
// Links::Refuse a link in the file's place is refused, and so is anything but a plain
// file (a pipe would block or take the lines away).
spdlog::file_event_handlers privateFile(Links links) {
  spdlog::file_event_handlers h;
  h.before_open = [links](const spdlog::filename_t& name) {
    if (struct stat st {}; links == Links::Refuse && ::lstat(name.c_str(), &st) == 0) {
      if (S_ISLNK(st.st_mode)) throw std::runtime_error(name + " is a link");
      if (!S_ISREG(st.st_mode)) throw std::runtime_error(name + " is not a plain file");
    }
    int flags = O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC;
    if (links == Links::Refuse) flags |= O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
    const int fd = ::open(name.c_str(), flags, 0600);
    if (fd < 0) throw std::runtime_error(errno == ELOOP ? name + " is a link" : reason(name, errno));
    struct stat st {};
    const bool plain = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (plain && links == Links::Refuse) ::fchmod(fd, 0600);  // a file an older run left open to others
    ::close(fd);
    if (links == Links::Refuse && !plain) throw std::runtime_error(name + " is not a plain file");
  };
  h.after_open = [](const spdlog::filename_t&, std::FILE* f) { ::fcntl(::fileno(f), F_SETFD, FD_CLOEXEC); };
  return h;
}

// Makes `p` if it is missing (0700, the XDG rule for a state folder); true when it is a folder.
bool makeFolder(const std::filesystem::path& p) {
  if (::mkdir(p.c_str(), 0700) == 0) return true;
  struct stat st {};
  return errno == EEXIST && ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Makes home/folder: the parts of `home` as they come (a link there is the user's own),
// each part of `folder` a real folder of this user's, never a link, and private (0700).
void makeLogFolder(const std::filesystem::path& home, const std::filesystem::path& folder) {
  if (home.empty()) throw std::runtime_error("no folder for it (neither XDG_STATE_HOME nor HOME is set)");
  std::filesystem::path p;
  for (const auto& part : home) {
    p /= part;
    if (!makeFolder(p)) throw std::runtime_error(reason("cannot make the folder " + p.string(), errno));
  }
  for (const auto& part : folder) {
    p /= part;
    if (::mkdir(p.c_str(), 0700) != 0 && errno != EEXIST)
      throw std::runtime_error(reason("cannot make the folder " + p.string(), errno));
    if (struct stat st {}; ::lstat(p.c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
      throw std::runtime_error(p.string() + (S_ISLNK(st.st_mode) ? " is a link" : " is not a folder"));
    // Opened without following a link, so a link put in its place since is refused too.
    const int fd = ::open(p.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error(reason(p.string(), errno));
    const bool privateNow = ::fchmod(fd, 0700) == 0;
    const int err = errno;
    ::close(fd);
    if (!privateNow) throw std::runtime_error(reason("cannot make " + p.string() + " private", err));
  }
}

}  // namespace

std::filesystem::path userStateHome(const std::function<const char*(const char*)>& env) {
  const auto read = [&](const char* name) { return env ? env(name) : std::getenv(name); };
  return userBaseDir(read("XDG_STATE_HOME"), read("HOME"), std::filesystem::path(".local") / "state");
}

RotatingLogFile RotatingLogFile::forApp(std::string_view organisation, std::string_view app) {
  RotatingLogFile f;
  f.home = userStateHome();
  f.folder = std::filesystem::path(organisation) / app;
  return f;
}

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
    auto sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(file.string(), false, privateFile(Links::Follow));
    sink->set_formatter(lineFormatter());
    logger_->sinks().push_back(std::move(sink));
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool HostLog::alsoToRotatingFile(const RotatingLogFile& file, std::string* why) {
  try {
    if (file.maxBytes == 0 || file.files == 0) throw std::runtime_error("no room for it");
    makeLogFolder(file.home, file.folder);
    // spdlog counts the older files only; it appends to the file an earlier run left.
    auto sink = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(
        file.path().string(), file.maxBytes, file.files - 1, false, privateFile(Links::Refuse));
    sink->set_formatter(lineFormatter());
    logger_->sinks().push_back(std::move(sink));
    return true;
  } catch (const std::exception& e) {
    if (why) *why = e.what();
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
