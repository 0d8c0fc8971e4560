#pragma once
// Backup and restore of the server's database, and the lock that tells a running server.
//
// A backup is SQLite's online backup of one read snapshot: the server goes on reading and
// writing while it is taken (WAL: a reader never blocks a writer), and the copy holds every
// transaction committed before the snapshot began. Both directions write a temporary file
// in the target's folder, check it (integrity, schema version), flush it and only then
// rename it into place, so a failure half-way leaves the target as it was.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

namespace vorn::server {

class BackupError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
// Refused as asked (an existing target without replace, a running server): nothing was done.
class BackupRefused : public BackupError {
 public:
  using BackupError::BackupError;
};

// "<database>.lock", which the server holds (flock, exclusive) for as long as it runs.
std::filesystem::path lockFileOf(const std::filesystem::path& database);

// The exclusive lock on lockFileOf(database). The kernel drops it when the process ends,
// however it ends, so a killed server leaves no stale lock behind.
class DatabaseLock {
 public:
  // nullopt when another process holds it. Throws BackupError when the lock file cannot be
  // opened or created.
  static std::optional<DatabaseLock> tryAcquire(const std::filesystem::path& database);
  DatabaseLock(DatabaseLock&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  DatabaseLock& operator=(DatabaseLock&&) = delete;
  DatabaseLock(const DatabaseLock&) = delete;
  ~DatabaseLock();

 private:
  explicit DatabaseLock(int fd) : fd_(fd) {}
  int fd_;
};

struct BackupResult {
  int schemaVersion = 0;
  int64_t accounts = 0;
  int64_t playRecords = 0;
  int64_t bytes = 0;
};
// Copies `database` to `target` (a single file, no journal beside it). An existing target
// is refused (BackupRefused) unless `replace`.
BackupResult backupDatabase(const std::filesystem::path& database, const std::filesystem::path& target,
                            bool replace);

struct RestoreResult {
  BackupResult copy;  // what was put in place
  std::optional<std::filesystem::path> previous;  // where the replaced database is kept
};
// Puts the backup `backup` in place of `database`. Refused (BackupRefused) while a server
// holds the database's lock, and for a file that is not a sound database of a schema
// version this program knows. The replaced database (with its journal) is kept as
// "<database>.before-restore", replacing one kept by an earlier restore.
RestoreResult restoreDatabase(const std::filesystem::path& backup, const std::filesystem::path& database);

}  // namespace vorn::server
