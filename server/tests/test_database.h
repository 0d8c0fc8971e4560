#pragma once
// The database a test runs on: a SQLite file, or, when VORN_TEST_POSTGRES names the state
// folder of the tests' PostgreSQL (postgres_cluster.sh, started by ctest as a fixture), a
// new PostgreSQL database of the test's own, dropped again at its end. The same tests thus
// run on both stores.

#include <filesystem>
#include <string>

#include "database.h"

namespace vorn::server::testing {

class TestDatabase {
 public:
  // Whether the tests of this run use PostgreSQL.
  static bool postgres();
  // The maintenance database of the tests' cluster (to create and drop databases in).
  static std::string clusterUri();

  // `sqliteFile` is the database when the run is not on PostgreSQL; nothing is created yet.
  explicit TestDatabase(const std::filesystem::path& sqliteFile);
  ~TestDatabase();
  TestDatabase(const TestDatabase&) = delete;
  TestDatabase& operator=(const TestDatabase&) = delete;

  // A file name or a postgresql:// URI, for the `database` setting.
  const std::string& target() const { return target_; }
  db::Backend backend() const { return db::backendOf(target_); }

 private:
  std::string target_;
  std::string name_;  // of the PostgreSQL database; empty for SQLite
};

}  // namespace vorn::server::testing
