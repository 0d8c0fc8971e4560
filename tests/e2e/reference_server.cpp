/*
 * Prepares a folder with certificates, configuration and a seeded database, then runs the school
 * server from it as a separate process. The constructor does this in order and records success in
 * one flag, which callers must test before using the address. The folder is the shared state: the
 * port is learned from the log file there, and later admin commands use the same configuration.
 */
#include "e2e/reference_server.h"

#include <chrono>
#include <regex>
#include <thread>

#include "e2e/driver_harness.h"
#include "tls_fixture.h"

namespace vorn::e2e {

namespace fs = std::filesystem;

ReferenceServer::ReferenceServer(const fs::path& dir, const std::string& sharedKey, const std::string& demoPassword)
    : dir_(dir) {
  testing::TestCa ca("Vorn E2E Root");
  const auto identity = ca.issueServer("127.0.0.1");
  testing::writeFile(dir / "ca.pem", ca.certPem());
  testing::writeFile(dir / "server.pem", identity.certPem);
  testing::writeFile(dir / "server.key", identity.keyPem);
  testing::writeFile(dir / "shared_key", sharedKey + "\n");
  fs::create_directories(dir / "content");
  // Port 0 lets the system pick a free port, so parallel servers do not collide. The low argon2
  // costs keep password hashing quick.
  testing::writeFile(dir / "server.conf", "port = 0\ncert_file = server.pem\nkey_file = server.key\n"
                                          "shared_key_file = shared_key\ndatabase = vorn.db\ncontent_dir = content\n"
                                          "log_file = server.log\nargon2_time_cost = 1\nargon2_memory_kib = 1024\n");
  const std::string conf = (dir / "server.conf").string();
  // Seeding needs the database that init creates, so it is skipped when init fails.
  ok_ = runProcess({VORN_ADMIN, "--config", conf, "init"}) == 0 &&
        runProcess({VORN_ADMIN, "--config", conf, "seed-demo", "--password", demoPassword, "--accounts-out",
                    (dir / "accounts.txt").string()}) == 0;
  if (!ok_) return;
  pid_ = spawnProcess({VORN_SERVER, "--config", conf});
  if (pid_ < 0) {
    ok_ = false;
    return;
  }
  // The server names its port in its log once it listens.
  const std::regex listening("listening on https://127\\.0\\.0\\.1:([0-9]+)");
  // Polls up to 500 times with 10 ms pauses, about 5 s, then gives up with the port still 0.
  for (int i = 0; i < 500 && port_ == 0; ++i) {
    std::smatch m;
    const std::string text = fs::exists(dir / "server.log") ? testing::readFile(dir / "server.log") : "";
    if (std::regex_search(text, m, listening)) port_ = std::stoi(m[1]);
    else std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ok_ = port_ != 0;
}

ReferenceServer::~ReferenceServer() {
  stopProcess(pid_);
}

std::string ReferenceServer::log() const {
  return fs::exists(dir_ / "server.log") ? testing::readFile(dir_ / "server.log") : "";
}

}  // namespace vorn::e2e

namespace vorn::e2e {

bool ReferenceServer::admin(const std::vector<std::string>& args) const {
  std::vector<std::string> argv = {VORN_ADMIN, "--config", (dir_ / "server.conf").string()};
  argv.insert(argv.end(), args.begin(), args.end());
  return runProcess(argv) == 0;
}

}  // namespace vorn::e2e
