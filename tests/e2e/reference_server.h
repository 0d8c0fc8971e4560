#pragma once
// The reference school server on a free loopback port, with the demo accounts and the demo
// calendar notes, started for one test in its folder (a CA, a key and a database of its own).

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace vorn::e2e {

inline constexpr const char* kServerKey = "89abcdef0123456789abcdef01234567";
inline constexpr const char* kDemoPassword = "Demo-pass1";

class ReferenceServer {
 public:
  explicit ReferenceServer(const std::filesystem::path& dir);
  ~ReferenceServer();
  ReferenceServer(const ReferenceServer&) = delete;
  ReferenceServer& operator=(const ReferenceServer&) = delete;
  bool ok() const { return ok_; }
  std::string url() const { return "https://127.0.0.1:" + std::to_string(port_); }
  std::string log() const;
  // Runs the admin tool on the server's database ("account-set", "demo_one", ...).
  bool admin(const std::vector<std::string>& args) const;

 private:
  std::filesystem::path dir_;
  pid_t pid_ = -1;
  int port_ = 0;
  bool ok_ = false;
};

}  // namespace vorn::e2e
