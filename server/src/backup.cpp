#include "backup.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "database.h"

namespace vorn::server {
namespace fs = std::filesystem;
namespace {

std::string errnoText() { return std::strerror(errno); }

// One raw SQLite handle, closed on every path out.
class Handle {
 public:
  Handle(const fs::path& file, int flags) {
    if (sqlite3_open_v2(file.c_str(), &db_, flags | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
      std::string msg = db_ ? sqlite3_errmsg(db_) : "out of memory";
      sqlite3_close(db_);
      db_ = nullptr;
      throw BackupError("cannot open " + file.string() + ": " + msg);
    }
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_timeout(db_, 5000);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { close(); }
  void close() {
    if (db_) sqlite3_close(db_);
    db_ = nullptr;
  }
  sqlite3* get() const { return db_; }

  void exec(const char* sql, const fs::path& file) {
    char* err = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &err) != SQLITE_OK) {
      std::string msg = err ? err : sqlite3_errmsg(db_);
      sqlite3_free(err);
      throw BackupError(file.string() + ": " + msg);
    }
  }
  // The first column of each row of a fixed query (no input in it).
  std::vector<std::string> column(const char* sql, const fs::path& file) {
    sqlite3_stmt* st = nullptr;
    std::vector<std::string> out;
    if (sqlite3_prepare_v2(db_, sql, -1, &st, nullptr) != SQLITE_OK)
      throw BackupError(file.string() + ": " + sqlite3_errmsg(db_));
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
      const unsigned char* t = sqlite3_column_text(st, 0);
      out.emplace_back(t ? reinterpret_cast<const char*>(t) : "");
    }
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE) throw BackupError(file.string() + ": " + sqlite3_errmsg(db_));
    return out;
  }

 private:
  sqlite3* db_ = nullptr;
};

void fsyncPath(const fs::path& p, bool directory) {
  int fd = ::open(p.c_str(), (directory ? O_RDONLY | O_DIRECTORY : O_RDWR) | O_CLOEXEC);
  if (fd < 0) throw BackupError("cannot open " + p.string() + " to flush it: " + errnoText());
  int rc = ::fsync(fd);
  int saved = errno;
  ::close(fd);
  errno = saved;
  if (rc != 0) throw BackupError("cannot flush " + p.string() + ": " + errnoText());
}

fs::path folderOf(const fs::path& p) { return p.has_parent_path() ? p.parent_path() : fs::path("."); }

void removeQuietly(const fs::path& p) {
  std::error_code ec;
  fs::remove(p, ec);
}

// A new empty file beside `target` whose name starts with the target's; removed again
// (with any journal SQLite left beside it) unless keep() was called.
class TempFile {
 public:
  explicit TempFile(const fs::path& target) {
    std::string name = target.string() + ".tmp.XXXXXX";
    int fd = ::mkstemp(name.data());
    if (fd < 0) throw BackupError("cannot create a file beside " + target.string() + ": " + errnoText());
    ::close(fd);
    path_ = name;
  }
  ~TempFile() {
    if (keep_) return;
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) removeQuietly(path_.string() + suffix);
  }
  const fs::path& path() const { return path_; }
  void keep() { keep_ = true; }

 private:
  fs::path path_;
  bool keep_ = false;
};

int64_t toInt(const std::string& s) { return s.empty() ? 0 : std::stoll(s); }

// Copies `source` into the empty file `to` with the online backup API, from one read
// snapshot of the source, then checks the copy and flushes it. The copy is left in
// rollback-journal mode, so it is one self-contained file.
BackupResult copyInto(const fs::path& source, int sourceFlags, const fs::path& to) {
  BackupResult r;
  Handle src(source, sourceFlags);
  // The read transaction fixes the snapshot for every step of the copy: the server's
  // commits after it go to its WAL and neither block the copy nor make it start over.
  src.exec("BEGIN", source);
  {
    const auto version = src.column("PRAGMA user_version", source);
    r.schemaVersion = version.empty() ? 0 : static_cast<int>(toInt(version.front()));
    if (r.schemaVersion == 0) throw BackupError(source.string() + " is not a database of this server (schema version 0)");
    if (auto newer = db::newerThanProgram(source, r.schemaVersion)) throw BackupError(*newer);
    r.accounts = toInt(src.column("SELECT count(*) FROM accounts", source).at(0));
    r.playRecords = toInt(src.column("SELECT count(*) FROM play_records", source).at(0));
  }
  Handle dst(to, SQLITE_OPEN_READWRITE);
  sqlite3_backup* b = sqlite3_backup_init(dst.get(), "main", src.get(), "main");
  if (!b) throw BackupError("cannot copy " + source.string() + ": " + sqlite3_errmsg(dst.get()));
  int rc;
  while (true) {
    // Steps of a few hundred pages keep each lock on the copy short.
    rc = sqlite3_backup_step(b, 256);
    if (rc == SQLITE_OK) continue;
    if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      continue;
    }
    break;
  }
  sqlite3_backup_finish(b);
  if (rc != SQLITE_DONE) throw BackupError("copying " + source.string() + " failed: " + sqlite3_errstr(rc));
  src.exec("COMMIT", source);
  src.close();

  dst.exec("PRAGMA journal_mode = DELETE", to);
  const auto check = dst.column("PRAGMA integrity_check", to);
  if (check.size() != 1 || check.front() != "ok") {
    throw BackupError("the copy of " + source.string() + " fails its integrity check: " +
                      (check.empty() ? std::string("no answer") : check.front()));
  }
  dst.close();
  fsyncPath(to, false);
  std::error_code ec;
  r.bytes = static_cast<int64_t>(fs::file_size(to, ec));
  return r;
}

}  // namespace

fs::path lockFileOf(const fs::path& database) { return database.string() + ".lock"; }

std::optional<DatabaseLock> DatabaseLock::tryAcquire(const fs::path& database) {
  const fs::path file = lockFileOf(database);
  const bool existed = fs::exists(file);
  int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) throw BackupError("cannot open the lock file " + file.string() + ": " + errnoText());
  struct stat db {};
  if (!existed && ::stat(database.c_str(), &db) == 0) {
    // Made by root for a database of the server's user: the server must still open it.
    if (::fchown(fd, db.st_uid, db.st_gid) != 0) {
      // Not root: the file is ours, as the database is.
    }
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int saved = errno;
    ::close(fd);
    if (saved == EWOULDBLOCK) return std::nullopt;
    errno = saved;
    throw BackupError("cannot lock " + file.string() + ": " + errnoText());
  }
  return DatabaseLock(fd);
}

DatabaseLock::~DatabaseLock() {
  if (fd_ >= 0) ::close(fd_);
}

BackupResult backupDatabase(const fs::path& database, const fs::path& target, bool replace) {
  if (!fs::exists(database)) throw BackupError("no database at " + database.string());
  if (!replace && fs::exists(fs::symlink_status(target)))
    throw BackupRefused(target.string() + " exists already (give --force to replace it)");
  TempFile tmp(target);
  // Read and write, never create: a missing -shm beside a WAL database is made as usual.
  BackupResult r = copyInto(database, SQLITE_OPEN_READWRITE, tmp.path());
  if (replace) {
    if (::rename(tmp.path().c_str(), target.c_str()) != 0)
      throw BackupError("cannot move the backup to " + target.string() + ": " + errnoText());
  } else {
    // link() refuses an existing target, also one that appeared while the copy ran.
    if (::link(tmp.path().c_str(), target.c_str()) != 0) {
      if (errno == EEXIST) throw BackupRefused(target.string() + " exists already (give --force to replace it)");
      throw BackupError("cannot move the backup to " + target.string() + ": " + errnoText());
    }
    removeQuietly(tmp.path());
  }
  tmp.keep();
  fsyncPath(folderOf(target), true);
  return r;
}

RestoreResult restoreDatabase(const fs::path& backup, const fs::path& database) {
  struct stat st {};
  if (::stat(backup.c_str(), &st) != 0) throw BackupError("cannot read " + backup.string() + ": " + errnoText());
  if (!S_ISREG(st.st_mode)) throw BackupError(backup.string() + " is not a regular file");
  auto lock = DatabaseLock::tryAcquire(database);
  if (!lock) {
    throw BackupRefused("the server is running on " + database.string() + " (it holds " +
                        lockFileOf(database).string() + "): stop it first");
  }
  RestoreResult r;
  TempFile tmp(database);
  r.copy = copyInto(backup, SQLITE_OPEN_READONLY, tmp.path());

  struct stat old {};
  const bool hadDatabase = ::stat(database.c_str(), &old) == 0;
  if (hadDatabase && ::chown(tmp.path().c_str(), old.st_uid, old.st_gid) != 0) {
    // Not root: the new file is ours, as the old one was.
  }
  if (hadDatabase) {
    // The old database stays whole under the new name: the file and the journal of its
    // last commits go there together (links, so nothing is copied and nothing lost).
    const fs::path previous = database.string() + ".before-restore";
    for (const char* suffix : {"", "-wal", "-journal", "-shm"}) removeQuietly(previous.string() + suffix);
    std::vector<fs::path> made;
    auto undo = [&] {
      for (const auto& p : made) removeQuietly(p);
    };
    for (const char* suffix : {"", "-wal", "-journal"}) {
      const fs::path from = database.string() + suffix, to = previous.string() + suffix;
      if (*suffix && !fs::exists(from)) continue;
      if (::link(from.c_str(), to.c_str()) != 0) {
        std::string why = errnoText();
        undo();
        throw BackupError("cannot keep the old database as " + to.string() + ": " + why);
      }
      made.push_back(to);
    }
    // The old journal must not be replayed onto the restored file.
    for (const char* suffix : {"-wal", "-journal", "-shm"}) {
      const fs::path p = database.string() + suffix;
      if (::unlink(p.c_str()) != 0 && errno != ENOENT) {
        std::string why = errnoText();
        throw BackupError("cannot remove " + p.string() + ": " + why + " (the old database is kept as " +
                          previous.string() + ")");
      }
    }
    r.previous = previous;
  }
  if (::rename(tmp.path().c_str(), database.c_str()) != 0)
    throw BackupError("cannot put the backup in place of " + database.string() + ": " + errnoText());
  tmp.keep();
  fsyncPath(folderOf(database), true);
  return r;
}

}  // namespace vorn::server
