// SQLite behind db::Connection: one file in WAL mode.

#include <sqlite3.h>

#include "database_backends.h"

namespace vorn::server::db {
namespace {

// Takes its text from the handle's latest error, so call it straight after the failed call:
// another SQLite call on the same connection may replace the message.
[[noreturn]] void fail(sqlite3* db, const std::string& what) {
  throw Error(what + ": " + (db ? sqlite3_errmsg(db) : "out of memory"));
}

// Owns the prepared statement and finalizes it, but only borrows the connection. It must be
// destroyed before the connection, since sqlite3_close refuses to close a handle that still has
// open statements.
class SqliteStatement final : public StatementImpl {
 public:
  SqliteStatement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  ~SqliteStatement() override { sqlite3_finalize(stmt_); }

  void bindText(int index, std::string_view text) override {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's text may be gone by the time
    // step() runs. The length is passed, so the view needs no closing NUL.
    if (sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT) != SQLITE_OK)
      fail(db_, "bind");
  }
  void bindInteger(int index, int64_t value) override {
    if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) fail(db_, "bind");
  }
  void bindNull(int index) override {
    if (sqlite3_bind_null(stmt_, index) != SQLITE_OK) fail(db_, "bind");
  }
  bool step() override {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    std::string msg = sqlite3_errmsg(db_);
    // The message is copied first; the reset then ends the failed run and lets go of the locks it
    // held.
    sqlite3_reset(stmt_);
    throw Error("sqlite: " + msg);
  }
  void reset() override {
    sqlite3_reset(stmt_);
    // sqlite3_reset keeps the bound values. Clearing them makes a parameter left unbound in the
    // next run NULL instead of the previous run's value.
    sqlite3_clear_bindings(stmt_);
  }
  std::string text(int column) const override {
    const unsigned char* p = sqlite3_column_text(stmt_, column);
    // Asked after the text call, which may convert the value: the byte count is then that of the
    // UTF-8 text returned.
    int n = sqlite3_column_bytes(stmt_, column);
    return p ? std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(n)) : std::string();
  }
  int64_t integer(int column) const override { return sqlite3_column_int64(stmt_, column); }
  bool isNull(int column) const override { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }
  int columnCount() const override { return sqlite3_column_count(stmt_); }

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_;
};

class SqliteConnection final : public ConnectionImpl {
 public:
  SqliteConnection(const std::string& file, bool create, bool readOnly) {
    // readOnly wins over create. NOMUTEX drops SQLite's own locking of the connection, so two
    // threads must not use it at once.
    int flags = (readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_NOMUTEX |
                (create && !readOnly ? SQLITE_OPEN_CREATE : 0);
    if (sqlite3_open_v2(file.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
      std::string msg = db_ ? sqlite3_errmsg(db_) : "out of memory";
      // A failed open usually still leaves a handle, which holds the message and has to be closed.
      sqlite3_close(db_);
      db_ = nullptr;
      throw Error("cannot open database " + file + ": " + msg);
    }
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_timeout(db_, 5000);
    if (readOnly) return;  // nothing written, no journal mode change either
    exec("PRAGMA journal_mode = WAL");
    // SQLite keeps this setting per connection, not in the file, so each writable open turns it on
    // again.
    exec("PRAGMA foreign_keys = ON");
    exec("PRAGMA synchronous = NORMAL");
  }
  ~SqliteConnection() override { sqlite3_close(db_); }

  Backend backend() const override { return Backend::SQLite; }
  std::unique_ptr<StatementImpl> prepare(std::string_view sql) override {
    sqlite3_stmt* stmt = nullptr;
    // Compiles the first statement of the text only; the null tail pointer means that anything
    // after it goes unnoticed.
    if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr) != SQLITE_OK)
      fail(db_, "prepare");
    return std::make_unique<SqliteStatement>(db_, stmt);
  }
  void exec(const char* sql) override {
    char* err = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &err) != SQLITE_OK) {
      std::string msg = err ? err : sqlite3_errmsg(db_);
      sqlite3_free(err);
      throw Error("sqlite: " + msg);
    }
  }
  int64_t lastInsertId() override { return sqlite3_last_insert_rowid(db_); }
  int changes() override { return sqlite3_changes(db_); }
  int schemaVersion() override {
    sqlite3_stmt* st = nullptr;
    // Stays -1 unless a row is read, which tells a failed read from the 0 of a new database.
    int version = -1;
    if (sqlite3_prepare_v2(db_, "PRAGMA user_version", -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
      version = sqlite3_column_int(st, 0);
    std::string msg = sqlite3_errmsg(db_);
    sqlite3_finalize(st);
    if (version < 0) throw Error("cannot read the schema version: " + msg);
    return version;
  }
  // The number lies in the database file's header and is written under the current transaction, so
  // a rollback restores the old one too.
  void setSchemaVersion(int version) override {
    // PRAGMA takes no bound values; the number is ours, not input.
    exec(("PRAGMA user_version = " + std::to_string(version)).c_str());
  }
  // The write lock at the start: a writer's checks hold until it commits.
  void begin(bool) override { exec("BEGIN IMMEDIATE"); }
  void commit() override { exec("COMMIT"); }
  void rollback() override { exec("ROLLBACK"); }

 private:
  sqlite3* db_ = nullptr;
};

}  // namespace

std::unique_ptr<ConnectionImpl> openSqlite(const std::string& file, bool create, bool readOnly) {
  return std::make_unique<SqliteConnection>(file, create, readOnly);
}

}  // namespace vorn::server::db
