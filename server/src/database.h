#pragma once
// A thin RAII layer over the server's database, SQLite (one file) or PostgreSQL (a libpq
// connection URI): one connection, statements prepared once and cached by their text,
// values only ever bound (no SQL is built from input), and schema migrations.
//
// The SQL is written once for both: "?" or "?N" placeholders (turned into "$N" for
// PostgreSQL), `RETURNING id`, `ON CONFLICT ... DO UPDATE`, count(*), coalesce. Only DDL
// may differ per backend (see the migrations in database.cpp).
//
// Threading: a Connection is used by one thread at a time (the Store hands them out).

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::server::db {

class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class Backend { SQLite, PostgreSQL };

// "postgresql://..." or "postgres://..." (a libpq connection URI); anything else is a file.
bool isPostgresUri(std::string_view target);
inline Backend backendOf(std::string_view target) {
  return isPostgresUri(target) ? Backend::PostgreSQL : Backend::SQLite;
}
// The target as it may be logged or shown: a URI's password (user:PASSWORD@, or
// password=... in its query) replaced by "***". A file name is returned as it is.
std::string redacted(std::string_view target);

// "?" and "?N" placeholders as "$N", outside quoted texts and names; a bare "?" takes one
// more than the largest number before it, as SQLite counts them.
std::string toDollarPlaceholders(std::string_view sql);

// What a backend implements; callers use Statement and Connection below.
class StatementImpl {
 public:
  virtual ~StatementImpl() = default;
  virtual void bindText(int index, std::string_view text) = 0;
  virtual void bindInteger(int index, int64_t value) = 0;
  virtual void bindNull(int index) = 0;
  virtual bool step() = 0;
  virtual void reset() = 0;
  virtual std::string text(int column) const = 0;
  virtual int64_t integer(int column) const = 0;
  virtual bool isNull(int column) const = 0;
  virtual int columnCount() const = 0;
};

class Statement {
 public:
  explicit Statement(std::unique_ptr<StatementImpl> impl) : impl_(std::move(impl)) {}
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Binds by position (1-based); text is copied.
  Statement& bind(int index, std::string_view text) {
    impl_->bindText(index, text);
    return *this;
  }
  Statement& bind(int index, int64_t value) {
    impl_->bindInteger(index, value);
    return *this;
  }
  Statement& bind(int index, int value) { return bind(index, static_cast<int64_t>(value)); }
  Statement& bindNull(int index) {
    impl_->bindNull(index);
    return *this;
  }
  Statement& bindOptional(int index, const std::optional<std::string>& text) {
    return text ? bind(index, *text) : bindNull(index);
  }

  // True while there is a row; false when done. Throws on an error.
  bool step() { return impl_->step(); }
  // Runs a statement and drops any rows it returns.
  void run() {
    while (step()) {
    }
    reset();
  }
  void reset() { impl_->reset(); }

  std::string text(int column) const { return impl_->text(column); }
  int64_t integer(int column) const { return impl_->integer(column); }
  bool isNull(int column) const { return impl_->isNull(column); }
  int columnCount() const { return impl_->columnCount(); }

 private:
  std::unique_ptr<StatementImpl> impl_;
};

class ConnectionImpl {
 public:
  virtual ~ConnectionImpl() = default;
  virtual Backend backend() const = 0;
  virtual std::unique_ptr<StatementImpl> prepare(std::string_view sql) = 0;
  virtual void exec(const char* sql) = 0;
  virtual int64_t lastInsertId() = 0;
  virtual int changes() = 0;
  // Schema version: PRAGMA user_version in SQLite, the table schema_version in PostgreSQL.
  virtual int schemaVersion() = 0;
  virtual void setSchemaVersion(int version) = 0;
  // Transactions (see Transaction).
  virtual void begin(bool writers) = 0;
  virtual void commit() = 0;
  virtual void rollback() = 0;
};

class Connection {
 public:
  // Opens a SQLite file (created when `create`; WAL, foreign keys and a busy wait) or a
  // PostgreSQL database by its URI (`create` does not apply: the database must exist).
  Connection(const std::string& target, bool create);
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  Backend backend() const { return impl_->backend(); }

  // A cached statement, reset and with its bindings cleared. Valid until the next
  // prepare() of the same text on this connection.
  Statement& prepare(std::string_view sql);
  // Runs fixed SQL (schema text only; never input).
  void exec(const char* sql) { impl_->exec(sql); }

  // Prefer `RETURNING id`, which reads the same on both backends.
  int64_t lastInsertId() { return impl_->lastInsertId(); }
  // Rows changed by the last statement run.
  int changes() { return impl_->changes(); }
  ConnectionImpl& impl() { return *impl_; }

 private:
  std::unique_ptr<ConnectionImpl> impl_;
  std::map<std::string, std::unique_ptr<Statement>, std::less<>> cache_;
};

// A write transaction; rolls back when destroyed without commit().
//
// Writers: SQLite's BEGIN IMMEDIATE takes the database's write lock, so the checks a
// transaction makes (a count, a name free) still hold when it writes. On PostgreSQL the
// default, Lock::Writers, gives the same: every such transaction of every process takes one
// transaction-scoped advisory lock first and reads with READ COMMITTED after it, so it sees
// every earlier writer's commit. Lock::Rows leaves the locking to the statements (SELECT ...
// FOR UPDATE, atomic UPSERTs), for hot paths whose transactions touch rows of their own.
class Transaction {
 public:
  enum class Lock { Writers, Rows };
  explicit Transaction(Connection& c, Lock lock = Lock::Writers);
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

// Brings the schema to the newest version (from an empty database too). Returns the version.
// Throws Error for a database newer than kSchemaVersion, before changing anything.
int migrate(Connection& c);
int schemaVersion(Connection& c);
// The version of an existing database, read without writing anything (for SQLite through a
// read-only connection: no journal mode change either) to one this program may have to
// refuse. 0: never initialised.
int readSchemaVersion(const std::string& target);
// The refusal of a database newer than this program, or nullopt when `version` is one it knows.
std::optional<std::string> newerThanProgram(const std::string& target, int version);

// The tables of the schema in an order that parents precede children (for copies).
const std::vector<std::string>& schemaTables();

}  // namespace vorn::server::db
