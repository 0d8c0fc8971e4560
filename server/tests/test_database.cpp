#include "test_database.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace vorn::server::testing {

bool TestDatabase::postgres() {
  const char* dir = std::getenv("VORN_TEST_POSTGRES");
  return dir && *dir;
}

std::string TestDatabase::clusterUri() {
  const std::filesystem::path file = std::filesystem::path(std::getenv("VORN_TEST_POSTGRES")) / "uri";
  std::ifstream in(file);
  std::string uri;
  if (!in || !std::getline(in, uri) || uri.empty())
    throw std::runtime_error("the tests' PostgreSQL is not running: no " + file.string() +
                             " (ctest starts it with server/tests/postgres_cluster.sh)");
  return uri;
}

TestDatabase::TestDatabase(const std::filesystem::path& sqliteFile) {
  if (!postgres()) {
    target_ = sqliteFile.string();
    return;
  }
  static std::atomic<int> count{0};
  name_ = "vorn_t" + std::to_string(getpid()) + "_" + std::to_string(++count);
  const std::string cluster = clusterUri();
  db::Connection c(cluster, false);
  // The name is made above from numbers only.
  c.exec(("CREATE DATABASE " + name_).c_str());
  const size_t slash = cluster.find("/postgres?");
  target_ = cluster.substr(0, slash) + "/" + name_ + cluster.substr(slash + 9);
}

TestDatabase::~TestDatabase() {
  if (name_.empty()) return;
  try {
    db::Connection c(clusterUri(), false);
    c.exec(("DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)").c_str());
  } catch (...) {
    // The cluster goes at the end of the run with everything in it.
  }
}

}  // namespace vorn::server::testing
