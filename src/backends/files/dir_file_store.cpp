#include "backends/files/dir_file_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vorn::backend {

std::optional<std::filesystem::path> DirFileStore::pathOf(std::string_view name) const {
  if (name.empty() || name == "." || name == ".." || name.find('/') != name.npos || name.find('\\') != name.npos ||
      name.find('\0') != name.npos)
    return std::nullopt;
  return dir_ / std::string(name);
}

bool DirFileStore::exists(std::string_view name) {
  auto p = pathOf(name);
  std::error_code ec;
  return p && std::filesystem::is_regular_file(std::filesystem::symlink_status(*p, ec));
}

std::optional<std::string> DirFileStore::read(std::string_view name, std::string* error) {
  auto fail = [&](const std::string& why) -> std::optional<std::string> {
    if (error) *error = why;
    return std::nullopt;
  };
  if (error) error->clear();
  auto p = pathOf(name);
  if (!p) return fail("not a plain file name");
  // O_NONBLOCK: opening a pipe must not wait for a writer; O_NOFOLLOW: a link is refused.
  const int fd = ::open(p->c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    if (errno == ENOENT) return std::nullopt;
    if (errno == ELOOP) return fail(p->string() + " is a symbolic link");
    return fail("cannot open " + p->string() + ": " + std::strerror(errno));
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const std::string why = std::strerror(errno);
    ::close(fd);
    return fail("cannot inspect " + p->string() + ": " + why);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return fail(p->string() + " is not a regular file");
  }
  if (static_cast<unsigned long long>(st.st_size) > maxReadBytes_) {
    ::close(fd);
    return fail(p->string() + " is larger than " + std::to_string(maxReadBytes_) + " bytes");
  }
  std::string text;
  text.reserve(static_cast<size_t>(st.st_size));
  char buf[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const std::string why = std::strerror(errno);
      ::close(fd);
      return fail("cannot read " + p->string() + ": " + why);
    }
    if (n == 0) break;
    text.append(buf, static_cast<size_t>(n));
    if (text.size() > maxReadBytes_) {  // grew while being read
      ::close(fd);
      return fail(p->string() + " is larger than " + std::to_string(maxReadBytes_) + " bytes");
    }
  }
  ::close(fd);
  return text;
}

bool DirFileStore::holds(const std::filesystem::path& p, std::string_view text) {
  struct stat st {};
  // Only our own kind of file: a regular file (not a link), private, of this size.
  if (::lstat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & 0777) != 0600 ||
      static_cast<size_t>(st.st_size) != text.size())
    return false;
  const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return false;
  std::string have(text.size(), '\0');
  size_t done = 0;
  while (done < have.size()) {
    const ssize_t n = ::read(fd, have.data() + done, have.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  char more = 0;
  const bool ended = done == have.size() && ::read(fd, &more, 1) == 0;
  ::close(fd);
  return ended && have == text;
}

bool DirFileStore::write(std::string_view name, std::string_view text, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  auto p = pathOf(name);
  if (!p) return fail("not a plain file name");
  // A file that already holds exactly this text stays as it is: no write, no flush (the
  // app rewrites its edition file at every start, and a flush can take tens of ms).
  if (holds(*p, text)) return true;
  std::error_code ec;
  std::filesystem::create_directories(dir_, ec);
  const std::string tmp = p->string() + ".tmp";
  // A temporary file left by an interrupted write is replaced; a link planted in its place
  // is never followed.
  ::unlink(tmp.c_str());
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return fail(std::string("cannot create ") + tmp + ": " + std::strerror(errno));
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      const std::string why = std::strerror(errno);
      ::close(fd);
      ::unlink(tmp.c_str());
      return fail("cannot write " + tmp + ": " + why);
    }
    done += static_cast<size_t>(n);
  }
  const bool flush = durability_ == Durability::Flushed;
  if ((flush && ::fsync(fd) != 0) || ::close(fd) != 0) {
    const std::string why = std::strerror(errno);
    ::unlink(tmp.c_str());
    return fail("cannot flush " + tmp + ": " + why);
  }
  if (std::rename(tmp.c_str(), p->c_str()) != 0) {
    const std::string why = std::strerror(errno);
    ::unlink(tmp.c_str());
    return fail("cannot replace " + p->string() + ": " + why);
  }
  // Make the rename itself durable.
  if (!flush) return true;
  if (const int dfd = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return true;
}

bool DirFileStore::remove(std::string_view name, std::string* error) {
  auto p = pathOf(name);
  if (!p) {
    if (error) *error = "not a plain file name";
    return false;
  }
  // unlink() removes a link itself, never what it points to.
  if (::unlink(p->c_str()) != 0 && errno != ENOENT) {
    if (error) *error = "cannot remove " + p->string() + ": " + std::strerror(errno);
    return false;
  }
  if (const int dfd = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return true;
}

}  // namespace vorn::backend
