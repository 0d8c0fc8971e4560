#include "backends/files/dir_file_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vorn::backend {

namespace {

// A descriptor that closes itself.
struct Fd {
  int fd = -1;
  explicit Fd(int f = -1) : fd(f) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  explicit operator bool() const { return fd >= 0; }
};

}  // namespace

std::optional<std::string> DirFileStore::nameOf(std::string_view name) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != name.npos || name.find('\\') != name.npos ||
      name.find('\0') != name.npos)
    return std::nullopt;
  return std::string(name);
}

int DirFileStore::openDir(bool create, std::string* why) const {
  if (create) {
    std::error_code ec;
    if (dir_.has_parent_path()) std::filesystem::create_directories(dir_.parent_path(), ec);
    ::mkdir(dir_.c_str(), 0777);  // the umask applies; an existing folder is fine
  }
  // The folder itself is never a link: a link planted in its place would carry every file
  // written here into its target.
  const int fd = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0 && why) {
    if (errno == ENOENT) why->clear();
    else if (errno == ELOOP || errno == ENOTDIR) *why = dir_.string() + " is not a folder (a link or a file)";
    else *why = "cannot open " + dir_.string() + ": " + std::strerror(errno);
  }
  return fd;
}

bool DirFileStore::exists(std::string_view name) {
  auto n = nameOf(name);
  if (!n) return false;
  Fd dir(openDir(false, nullptr));
  struct stat st {};
  return dir && ::fstatat(dir.fd, n->c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
}

std::optional<std::string> DirFileStore::read(std::string_view name, std::string* error) {
  auto fail = [&](const std::string& why) -> std::optional<std::string> {
    if (error) *error = why;
    return std::nullopt;
  };
  if (error) error->clear();
  auto n = nameOf(name);
  if (!n) return fail("not a plain file name");
  const std::string shown = (dir_ / *n).string();
  std::string why;
  Fd dir(openDir(false, &why));
  if (!dir) {
    if (why.empty()) return std::nullopt;  // no folder yet: no file
    return fail(why);
  }
  // O_NONBLOCK: opening a pipe must not wait for a writer; O_NOFOLLOW: a link is refused.
  Fd file(::openat(dir.fd, n->c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
  if (!file) {
    if (errno == ENOENT) return std::nullopt;
    if (errno == ELOOP) return fail(shown + " is a symbolic link");
    return fail("cannot open " + shown + ": " + std::strerror(errno));
  }
  struct stat st {};
  if (::fstat(file.fd, &st) != 0) return fail("cannot inspect " + shown + ": " + std::strerror(errno));
  if (!S_ISREG(st.st_mode)) return fail(shown + " is not a regular file");
  if (static_cast<unsigned long long>(st.st_size) > maxReadBytes_)
    return fail(shown + " is larger than " + std::to_string(maxReadBytes_) + " bytes");
  std::string text;
  text.reserve(static_cast<size_t>(st.st_size));
  char buf[8192];
  for (;;) {
    const ssize_t got = ::read(file.fd, buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return fail("cannot read " + shown + ": " + std::strerror(errno));
    if (got == 0) break;
    text.append(buf, static_cast<size_t>(got));
    if (text.size() > maxReadBytes_)  // grew while being read
      return fail(shown + " is larger than " + std::to_string(maxReadBytes_) + " bytes");
  }
  return text;
}

bool DirFileStore::holds(int dirFd, const std::string& name, std::string_view text) {
  struct stat st {};
  // Only our own kind of file: a regular file (not a link), private, of this size.
  if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
      (st.st_mode & 0777) != 0600 || static_cast<size_t>(st.st_size) != text.size())
    return false;
  Fd file(::openat(dirFd, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (!file) return false;
  std::string have(text.size(), '\0');
  size_t done = 0;
  while (done < have.size()) {
    const ssize_t n = ::read(file.fd, have.data() + done, have.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  char more = 0;
  const bool ended = done == have.size() && ::read(file.fd, &more, 1) == 0;
  return ended && have == text;
}

bool DirFileStore::write(std::string_view name, std::string_view text, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  auto n = nameOf(name);
  if (!n) return fail("not a plain file name");
  std::string why;
  Fd dir(openDir(true, &why));
  if (!dir) return fail(why.empty() ? "cannot create " + dir_.string() : why);
  // A file that already holds exactly this text stays as it is: no write, no flush (the
  // app rewrites its edition file at every start, and a flush can take tens of ms).
  if (holds(dir.fd, *n, text)) return true;
  const std::string tmp = *n + ".tmp";
  const std::string shownTmp = (dir_ / tmp).string();
  // A temporary file left by an interrupted write is replaced; a link planted in its place
  // is never followed.
  ::unlinkat(dir.fd, tmp.c_str(), 0);
  Fd file(::openat(dir.fd, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!file) return fail("cannot create " + shownTmp + ": " + std::strerror(errno));
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t got = ::write(file.fd, text.data() + done, text.size() - done);
    if (got < 0) {
      if (errno == EINTR) continue;
      const std::string reason = std::strerror(errno);
      ::unlinkat(dir.fd, tmp.c_str(), 0);
      return fail("cannot write " + shownTmp + ": " + reason);
    }
    done += static_cast<size_t>(got);
  }
  const bool flush = durability_ == Durability::Flushed;
  const bool synced = !flush || ::fsync(file.fd) == 0;
  const int closed = ::close(file.fd);
  file.fd = -1;
  if (!synced || closed != 0) {
    const std::string reason = std::strerror(errno);
    ::unlinkat(dir.fd, tmp.c_str(), 0);
    return fail("cannot flush " + shownTmp + ": " + reason);
  }
  if (::renameat(dir.fd, tmp.c_str(), dir.fd, n->c_str()) != 0) {
    const std::string reason = std::strerror(errno);
    ::unlinkat(dir.fd, tmp.c_str(), 0);
    return fail("cannot replace " + (dir_ / *n).string() + ": " + reason);
  }
  // Make the rename itself durable.
  if (flush) ::fsync(dir.fd);
  return true;
}

bool DirFileStore::remove(std::string_view name, std::string* error) {
  auto n = nameOf(name);
  if (!n) {
    if (error) *error = "not a plain file name";
    return false;
  }
  std::string why;
  Fd dir(openDir(false, &why));
  if (!dir) {
    if (why.empty()) return true;  // no folder: nothing to remove
    if (error) *error = why;
    return false;
  }
  // unlinkat() removes a link itself, never what it points to.
  if (::unlinkat(dir.fd, n->c_str(), 0) != 0 && errno != ENOENT) {
    if (error) *error = "cannot remove " + (dir_ / *n).string() + ": " + std::strerror(errno);
    return false;
  }
  ::fsync(dir.fd);
  return true;
}

}  // namespace vorn::backend
