#pragma once
// The reference school server for end-to-end tests: a fresh database seeded with the demo
// accounts by the admin tool, a certificate from a CA the test makes (its PEM is written to
// dir/ca.pem for the app's --extra-ca), on a free loopback port.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace vorn::e2e {

class ReferenceServer {
 public:
  ReferenceServer(const std::filesystem::path& dir, const std::string& sharedKey, const std::string& demoPassword);
  ~ReferenceServer();
  ReferenceServer(const ReferenceServer&) = delete;
  ReferenceServer& operator=(const ReferenceServer&) = delete;

  bool ok() const { return ok_; }
  std::string url() const { return "https://127.0.0.1:" + std::to_string(port_); }
  std::string log() const;
  pid_t pid() const { return pid_; }
  // Runs the admin tool on the server's database ("account-set", "demo_one", ...).
  bool admin(const std::vector<std::string>& args) const;

 private:
  std::filesystem::path dir_;
  pid_t pid_ = -1;
  int port_ = 0;
  bool ok_ = false;
};

}  // namespace vorn::e2e
