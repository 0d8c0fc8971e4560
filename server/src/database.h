#pragma once
// A thin RAII layer over SQLite: one connection, statements prepared once and cached by
// their text, values only ever bound (no SQL is built from input), and schema migrations.
//
// Threading: a Connection is used by one thread at a time (the Store hands them out).

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vorn::server::db {

class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Statement {
 public:
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement() { sqlite3_finalize(stmt_); }

  // Binds by position (1-based); text is copied by SQLite.
  Statement& bind(int index, std::string_view text);
  Statement& bind(int index, int64_t value);
  Statement& bind(int index, int value) { return bind(index, static_cast<int64_t>(value)); }
  Statement& bindNull(int index);
  Statement& bindOptional(int index, const std::optional<std::string>& text);

  // True while there is a row; false when done. Throws on an error.
  bool step();
  // Runs a statement that returns no rows.
  void run();
  void reset();

  std::string text(int column) const;
  int64_t integer(int column) const;
  bool isNull(int column) const;
  int columnCount() const { return sqlite3_column_count(stmt_); }

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_;
};

class Connection {
 public:
  // Opens (and creates when `create`) the file, turns on WAL, foreign keys and a busy wait.
  Connection(const std::filesystem::path& file, bool create);
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  // A cached statement, reset and with its bindings cleared. Valid until the next
  // prepare() of the same text on this connection.
  Statement& prepare(std::string_view sql);
  // Runs fixed SQL (schema text only; never input).
  void exec(const char* sql);

  int64_t lastInsertId() const { return sqlite3_last_insert_rowid(db_); }
  int changes() const { return sqlite3_changes(db_); }
  sqlite3* handle() { return db_; }

 private:
  sqlite3* db_ = nullptr;
  std::map<std::string, std::unique_ptr<Statement>, std::less<>> cache_;
};

// BEGIN IMMEDIATE ... COMMIT; rolls back when destroyed without commit().
class Transaction {
 public:
  explicit Transaction(Connection& c);
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction();
  void commit();

 private:
  Connection& c_;
  bool done_ = false;
};

// The schema version this program writes. Migrations move a database up one version each,
// in order, every one in its own transaction; a database newer than this is never opened
// for writing (see readSchemaVersion()).
inline constexpr int kSchemaVersion = 4;

// Brings the schema to the newest version (from an empty file too). Returns the version.
// Throws Error for a database newer than kSchemaVersion, before changing anything.
int migrate(Connection& c);
int schemaVersion(Connection& c);
// The version of an existing file, read through a read-only connection so that nothing is
// written (no journal mode change either) to a file this program may have to refuse.
int readSchemaVersion(const std::filesystem::path& file);
// The refusal of a database newer than this program, or nullopt when `version` is one it knows.
std::optional<std::string> newerThanProgram(const std::filesystem::path& file, int version);

}  // namespace vorn::server::db
