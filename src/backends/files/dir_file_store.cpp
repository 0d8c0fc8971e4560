#include "backends/files/dir_file_store.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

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
  return p && std::filesystem::is_regular_file(*p, ec);
}

std::optional<std::string> DirFileStore::read(std::string_view name) {
  auto p = pathOf(name);
  if (!p) return std::nullopt;
  std::ifstream in(*p, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream ss;
  ss << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return ss.str();
}

bool DirFileStore::write(std::string_view name, std::string_view text, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  auto p = pathOf(name);
  if (!p) return fail("not a plain file name");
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
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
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
  if (const int dfd = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return true;
}

bool DirFileStore::remove(std::string_view name) {
  auto p = pathOf(name);
  if (!p) return false;
  std::error_code ec;
  std::filesystem::remove(*p, ec);
  return !ec;
}

}  // namespace vorn::backend
