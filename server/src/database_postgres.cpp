// PostgreSQL behind db::Connection, on libpq: statements prepared once per connection
// (names s1, s2, ...), values sent as text and typed by the server from the statement, a
// lost connection reopened at its next use.

#include <libpq-fe.h>

#include <cstdlib>
#include <vector>

#include "database_backends.h"

namespace vorn::server::db {
namespace {

// Every transaction of Lock::Writers takes this advisory lock, as SQLite's BEGIN
// IMMEDIATE takes its file's write lock. Any number of our own; "vorn" in ASCII.
constexpr const char* kWritersLock = "SELECT pg_advisory_xact_lock(1987212910)";

// The primary message and the SQL state only: the detail lines name the values of a row
// ("Failing row contains (...)": hashes, device ids), which must not reach a log.
std::string describe(const PGresult* r, PGconn* c) {
  const char* primary = r ? PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
  const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
  std::string msg = primary ? primary : (c ? PQerrorMessage(c) : "out of memory");
  while (!msg.empty() && (msg.back() == '\n' || msg.back() == ' ')) msg.pop_back();
  if (state) msg += std::string(" (SQLSTATE ") + state + ")";
  return "postgresql: " + msg;
}

struct Result {
  PGresult* r = nullptr;
  Result() = default;
  explicit Result(PGresult* p) : r(p) {}
  Result(const Result&) = delete;
  Result(Result&& o) noexcept : r(o.r) { o.r = nullptr; }
  Result& operator=(Result&& o) noexcept {
    std::swap(r, o.r);
    return *this;
  }
  ~Result() { PQclear(r); }
  bool ok() const {
    const auto s = PQresultStatus(r);
    return r && (s == PGRES_TUPLES_OK || s == PGRES_COMMAND_OK);
  }
};

int largestPlaceholder(const std::string& sql) {
  int largest = 0;
  for (size_t i = 0; i < sql.size(); ++i) {
    if (sql[i] != '$') continue;
    int n = 0;
    size_t j = i + 1;
    while (j < sql.size() && sql[j] >= '0' && sql[j] <= '9') n = n * 10 + (sql[j++] - '0');
    if (n > largest) largest = n;
  }
  return largest;
}

class PgConnection;

class PgStatement final : public StatementImpl {
 public:
  PgStatement(PgConnection& c, std::string sql, std::string name)
      : c_(c),
        sql_(std::move(sql)),
        name_(std::move(name)),
        params_(static_cast<size_t>(largestPlaceholder(sql_))),
        kinds_(params_.size(), kText) {}

  void bindText(int index, std::string_view text) override {
    // libpq passes values as C strings: a NUL would cut the value short, so that
    // "student\0x" were looked up as "student". PostgreSQL's text holds no NUL anyway.
    if (text.find('\0') != std::string_view::npos) throw Error("postgresql: a text value holds a NUL byte");
    slot(index) = std::string(text);
    kinds_[static_cast<size_t>(index - 1)] = kText;
  }
  void bindInteger(int index, int64_t value) override {
    slot(index) = std::to_string(value);
    kinds_[static_cast<size_t>(index - 1)] = kInt8;
  }
  void bindNull(int index) override {
    slot(index).reset();
    kinds_[static_cast<size_t>(index - 1)] = kText;
  }
  bool step() override;
  void reset() override {
    result_ = Result();
    executed_ = false;
    row_ = -1;
    for (auto& p : params_) p.reset();
  }
  std::string text(int column) const override {
    check(column);
    return std::string(PQgetvalue(result_.r, row_, column), static_cast<size_t>(PQgetlength(result_.r, row_, column)));
  }
  int64_t integer(int column) const override {
    check(column);
    const char* v = PQgetvalue(result_.r, row_, column);
    if (*v == 't') return 1;  // a boolean
    if (*v == 'f') return 0;
    return std::strtoll(v, nullptr, 10);
  }
  bool isNull(int column) const override {
    check(column);
    return PQgetisnull(result_.r, row_, column) != 0;
  }
  int columnCount() const override { return result_.r ? PQnfields(result_.r) : 0; }

 private:
  std::optional<std::string>& slot(int index) {
    if (index < 1 || static_cast<size_t>(index) > params_.size())
      throw Error("bind: no parameter " + std::to_string(index) + " in the statement");
    return params_[static_cast<size_t>(index - 1)];
  }
  void check(int column) const {
    if (!result_.r || row_ < 0 || row_ >= PQntuples(result_.r) || column < 0 || column >= PQnfields(result_.r))
      throw Error("postgresql: no column " + std::to_string(column) + " in the current row");
  }
  Result execute();

  PgConnection& c_;
  const std::string sql_;
  const std::string name_;
  // The server types each parameter from where it stands; one that stands alone ("? IS
  // NULL") gets the type of the value bound first: text (also for a NULL) or bigint.
  static constexpr Oid kText = 25, kInt8 = 20;
  std::vector<std::optional<std::string>> params_;
  std::vector<Oid> kinds_;
  uint64_t preparedIn_ = 0;  // the connection's generation it was prepared in; 0: not yet
  Result result_;
  bool executed_ = false;
  int row_ = -1;
};

class PgConnection final : public ConnectionImpl {
 public:
  explicit PgConnection(const std::string& uri) : uri_(uri) {
    // The URI first; what follows it overrides: our texts are UTF-8, and the server's
    // sessions show who they are.
    const char* keys[] = {"dbname", "client_encoding", "application_name", "connect_timeout", nullptr};
    const char* values[] = {uri.c_str(), "UTF8", "vorn_server", "10", nullptr};
    conn_ = PQconnectdbParams(keys, values, 1);
    if (!conn_ || PQstatus(conn_) != CONNECTION_OK) {
      std::string msg = conn_ ? PQerrorMessage(conn_) : "out of memory";
      while (!msg.empty() && (msg.back() == '\n' || msg.back() == ' ')) msg.pop_back();
      PQfinish(conn_);
      conn_ = nullptr;
      throw Error("cannot connect to the database " + redacted(uri) + ": " + msg);
    }
    settle();
  }
  ~PgConnection() override { PQfinish(conn_); }

  Backend backend() const override { return Backend::PostgreSQL; }
  std::unique_ptr<StatementImpl> prepare(std::string_view sql) override {
    return std::make_unique<PgStatement>(*this, toDollarPlaceholders(sql), "s" + std::to_string(++statements_));
  }
  void exec(const char* sql) override {
    ensureOpen();
    Result r(PQexec(conn_, sql));
    if (!r.ok()) throw Error(describe(r.r, conn_));
    changes_ = std::atoi(PQcmdTuples(r.r));
  }
  int64_t lastInsertId() override {
    ensureOpen();
    Result r(PQexec(conn_, "SELECT lastval()"));
    if (!r.ok() || PQntuples(r.r) != 1) throw Error(describe(r.r, conn_));
    return std::strtoll(PQgetvalue(r.r, 0, 0), nullptr, 10);
  }
  int changes() override { return changes_; }
  int schemaVersion() override {
    Result exists = read("SELECT to_regclass('schema_version') IS NOT NULL");
    if (!exists.ok() || PQntuples(exists.r) != 1) throw Error(describe(exists.r, conn_));
    if (PQgetvalue(exists.r, 0, 0)[0] != 't') return 0;
    Result r = read("SELECT coalesce(max(version), 0) FROM schema_version");
    if (!r.ok() || PQntuples(r.r) != 1) throw Error(describe(r.r, conn_));
    return std::atoi(PQgetvalue(r.r, 0, 0));
  }
  void setSchemaVersion(int version) override {
    exec("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)");
    exec("DELETE FROM schema_version");
    // The number is ours, not input.
    exec(("INSERT INTO schema_version (version) VALUES (" + std::to_string(version) + ")").c_str());
  }
  void begin(bool writers) override {
    exec("BEGIN ISOLATION LEVEL READ COMMITTED");
    inTransaction_ = true;
    if (writers) {
      try {
        exec(kWritersLock);
      } catch (...) {
        rollback();
        throw;
      }
    }
  }
  void commit() override {
    // Lost inside the transaction, exec() throws rather than reopen: a COMMIT in a new
    // session would pass (with a warning) and report work as done that was rolled back.
    exec("COMMIT");
    inTransaction_ = false;
  }
  void rollback() override {
    inTransaction_ = false;
    if (PQstatus(conn_) == CONNECTION_OK) exec("ROLLBACK");
  }

  // Reopens a connection that was lost (the server restarted, the session was ended):
  // every statement is prepared again in the new session.
  void ensureOpen() {
    if (PQstatus(conn_) == CONNECTION_OK) return;
    if (inTransaction_) throw Error("the connection to the database " + redacted(uri_) + " was lost in a transaction");
    PQreset(conn_);
    if (PQstatus(conn_) != CONNECTION_OK) {
      std::string msg = PQerrorMessage(conn_);
      while (!msg.empty() && (msg.back() == '\n' || msg.back() == ' ')) msg.pop_back();
      throw Error("the connection to the database " + redacted(uri_) + " is lost: " + msg);
    }
    settle();
  }
  bool lost() const { return PQstatus(conn_) != CONNECTION_OK; }
  bool inTransaction() const { return inTransaction_; }
  uint64_t generation() const { return generation_; }
  PGconn* get() { return conn_; }
  void setChanges(int n) { changes_ = n; }

 private:
  // A fixed read, tried once more on a connection opened again when the first try finds
  // the connection lost (outside a transaction only).
  Result read(const char* sql) {
    ensureOpen();
    Result r(PQexec(conn_, sql));
    if (!r.ok() && lost() && !inTransaction_) {
      ensureOpen();
      r = Result(PQexec(conn_, sql));
    }
    return r;
  }
  void settle() {
    ++generation_;
    inTransaction_ = false;
    // Quiet: notices (such as "relation already exists, skipping") are not errors.
    PQsetNoticeProcessor(conn_, [](void*, const char*) {}, nullptr);
  }

  const std::string uri_;
  PGconn* conn_ = nullptr;
  uint64_t generation_ = 0;
  int statements_ = 0;
  int changes_ = 0;
  bool inTransaction_ = false;
};

Result PgStatement::execute() {
  c_.ensureOpen();
  if (preparedIn_ != c_.generation()) {
    // In a transaction a failed PREPARE would abort it: try it under a savepoint.
    const bool inTransaction = c_.inTransaction();
    if (inTransaction) c_.exec("SAVEPOINT vorn_prepare");
    Result p(PQprepare(c_.get(), name_.c_str(), sql_.c_str(), static_cast<int>(params_.size()), nullptr));
    const char* state = p.ok() ? nullptr : PQresultErrorField(p.r, PG_DIAG_SQLSTATE);
    if (state && std::string_view(state) == "42P08") {  // indeterminate datatype
      if (inTransaction) c_.exec("ROLLBACK TO SAVEPOINT vorn_prepare");
      p = Result(PQprepare(c_.get(), name_.c_str(), sql_.c_str(), static_cast<int>(params_.size()), kinds_.data()));
    }
    if (!p.ok()) {
      if (c_.lost()) return p;  // step() decides whether to try again
      throw Error(describe(p.r, c_.get()));
    }
    if (inTransaction) c_.exec("RELEASE SAVEPOINT vorn_prepare");
    preparedIn_ = c_.generation();
  }
  std::vector<const char*> values;
  values.reserve(params_.size());
  for (const auto& p : params_) values.push_back(p ? p->c_str() : nullptr);
  return Result(PQexecPrepared(c_.get(), name_.c_str(), static_cast<int>(values.size()), values.data(), nullptr,
                               nullptr, 0));
}

bool PgStatement::step() {
  if (!executed_) {
    Result r = execute();
    // A connection lost before this statement (the database restarted while the
    // connection lay in the pool) is reopened and a read tried once more; a write is not
    // repeated, since it may have committed before the connection went.
    if (!r.ok() && c_.lost() && !c_.inTransaction() && sql_.compare(0, 6, "SELECT") == 0) r = execute();
    if (!r.ok()) throw Error(describe(r.r, c_.get()));
    c_.setChanges(std::atoi(PQcmdTuples(r.r)));
    result_ = std::move(r);
    executed_ = true;
    row_ = -1;
  }
  ++row_;
  return row_ < PQntuples(result_.r);
}

}  // namespace

std::unique_ptr<ConnectionImpl> openPostgres(const std::string& uri) { return std::make_unique<PgConnection>(uri); }

}  // namespace vorn::server::db
