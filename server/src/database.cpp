#include "database.h"

#include <array>

namespace vorn::server::db {
namespace {

// The message is the connection's latest error, so call this straight after the call that failed.
// A null handle means SQLite could not even allocate the connection.
[[noreturn]] void fail(sqlite3* db, const std::string& what) {
  throw Error(what + ": " + (db ? sqlite3_errmsg(db) : "out of memory"));
}

// Each entry moves the schema from version i to i + 1. Never edit a released entry;
// append a new one instead.
constexpr std::array<const char*, kSchemaVersion> kMigrations = {
    R"SQL(
CREATE TABLE accounts (
  id INTEGER PRIMARY KEY,
  account TEXT NOT NULL UNIQUE CHECK (length(account) BETWEEN 1 AND 64),
  name TEXT NOT NULL DEFAULT '',
  english_name TEXT NOT NULL DEFAULT '',
  school TEXT NOT NULL DEFAULT '',
  type TEXT NOT NULL DEFAULT 'n',
  card_cover INTEGER NOT NULL DEFAULT 0 CHECK (card_cover IN (0, 1)),
  login_hash TEXT NOT NULL,
  change_hash TEXT NOT NULL,
  current_device TEXT,
  last_login_at INTEGER,
  created_at INTEGER NOT NULL,
  demo INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE courses (
  account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  course TEXT NOT NULL CHECK (course IN ('A', 'B', 'C', 'D', 'E', 'F', 'PA', 'AA')),
  expiry TEXT NOT NULL CHECK (expiry GLOB '[0-9][0-9][0-9][0-9]-[0-1][0-9]-[0-3][0-9]'),
  PRIMARY KEY (account_id, course)
);
CREATE TABLE calendar_notes (
  id INTEGER PRIMARY KEY,
  school TEXT,
  year INTEGER NOT NULL CHECK (year BETWEEN 1 AND 9999),
  month INTEGER NOT NULL CHECK (month BETWEEN 1 AND 12),
  day INTEGER NOT NULL CHECK (day BETWEEN 1 AND 31),
  subject TEXT NOT NULL CHECK (instr(subject, '|') = 0),
  content TEXT NOT NULL CHECK (instr(content, '|') = 0),
  video TEXT NOT NULL DEFAULT '' CHECK (instr(video, '|') = 0),
  demo INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX calendar_notes_month ON calendar_notes (year, month, day, id);
CREATE TABLE play_records (
  id INTEGER PRIMARY KEY,
  account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  deviceid TEXT NOT NULL,
  cname TEXT NOT NULL,
  edition TEXT NOT NULL,
  played_at INTEGER NOT NULL
);
CREATE INDEX play_records_account ON play_records (account_id, played_at);
CREATE TABLE efl_categories (
  n INTEGER PRIMARY KEY CHECK (n BETWEEN 1 AND 6),
  name_cn TEXT NOT NULL CHECK (instr(name_cn, '|') = 0 AND instr(name_cn, '&') = 0),
  name_tw TEXT NOT NULL CHECK (instr(name_tw, '|') = 0 AND instr(name_tw, '&') = 0)
);
CREATE TABLE efl_videos (
  category INTEGER NOT NULL REFERENCES efl_categories(n) ON DELETE CASCADE,
  position INTEGER NOT NULL CHECK (position BETWEEN 1 AND 19),
  title TEXT NOT NULL CHECK (instr(title, '|') = 0 AND instr(title, '&') = 0),
  PRIMARY KEY (category, position)
);
CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);
)SQL",
    // Devices that signed in to an account with its password, as keyed hashes: a device id
    // lets its holder act as the account, so it is not kept in the clear here.
    R"SQL(
CREATE TABLE sign_in_devices (
  account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  device_hash TEXT NOT NULL CHECK (length(device_hash) = 64),
  last_seen INTEGER NOT NULL,
  PRIMARY KEY (account_id, device_hash)
) WITHOUT ROWID;
)SQL",
    // The staff's web page: staff accounts apart from the pupils', their sessions (by a hash
    // of the session id, never the id), the log of every change they make, pupils that
    // may not sign in, and the play records of deleted pupils that the staff chose to keep.
    R"SQL(
ALTER TABLE accounts ADD COLUMN disabled INTEGER NOT NULL DEFAULT 0 CHECK (disabled IN (0, 1));
CREATE INDEX accounts_school ON accounts (school, account);
CREATE TABLE staff_accounts (
  id INTEGER PRIMARY KEY,
  account TEXT NOT NULL UNIQUE CHECK (length(account) BETWEEN 1 AND 64),
  name TEXT NOT NULL DEFAULT '',
  password_hash TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  last_sign_in_at INTEGER
);
CREATE TABLE staff_sessions (
  id_hash TEXT PRIMARY KEY CHECK (length(id_hash) = 64),
  staff_id INTEGER NOT NULL REFERENCES staff_accounts(id) ON DELETE CASCADE,
  created_at INTEGER NOT NULL,
  last_seen INTEGER NOT NULL
);
CREATE INDEX staff_sessions_staff ON staff_sessions (staff_id);
CREATE TABLE staff_changes (
  id INTEGER PRIMARY KEY,
  at INTEGER NOT NULL,
  staff TEXT NOT NULL,
  action TEXT NOT NULL,
  pupil TEXT NOT NULL DEFAULT '',
  detail TEXT NOT NULL DEFAULT ''
);
CREATE INDEX staff_changes_at ON staff_changes (at, id);
CREATE TABLE former_play_records (
  id INTEGER PRIMARY KEY,
  account TEXT NOT NULL,
  deviceid TEXT NOT NULL,
  cname TEXT NOT NULL,
  edition TEXT NOT NULL,
  played_at INTEGER NOT NULL,
  deleted_at INTEGER NOT NULL
);
CREATE INDEX former_play_records_account ON former_play_records (account, played_at);
)SQL",
    // The staff pages: a note's Traditional-script texts (empty: the one text serves both
    // editions), and the indexes that keep the play-record pages quick at a school's size
    // (ranges of days; a school's records go by accounts_school of version 3).
    R"SQL(
ALTER TABLE calendar_notes ADD COLUMN subject_tw TEXT NOT NULL DEFAULT '';
ALTER TABLE calendar_notes ADD COLUMN content_tw TEXT NOT NULL DEFAULT '';
CREATE INDEX play_records_time ON play_records (played_at, account_id, cname);
)SQL",
};

}  // namespace

// SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so the text may be a temporary.
// The length is passed along, so no terminating zero is needed.
Statement& Statement::bind(int index, std::string_view text) {
  if (sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT) != SQLITE_OK)
    fail(db_, "bind");
  return *this;
}
Statement& Statement::bind(int index, int64_t value) {
  if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) fail(db_, "bind");
  return *this;
}
Statement& Statement::bindNull(int index) {
  if (sqlite3_bind_null(stmt_, index) != SQLITE_OK) fail(db_, "bind");
  return *this;
}
// nullopt becomes NULL, so it suits only columns that allow it, such as current_device.
Statement& Statement::bindOptional(int index, const std::optional<std::string>& text) {
  return text ? bind(index, *text) : bindNull(index);
}

// On an error the message is copied before the reset, because later SQLite calls on the connection
// can replace it. The reset lets the cached statement be used again and ends any read it held
// open.
bool Statement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  std::string msg = sqlite3_errmsg(db_);
  sqlite3_reset(stmt_);
  throw Error("sqlite: " + msg);
}

// Steps to the end even when rows come back, as with RETURNING, so that the statement completes
// before it is reset.
void Statement::run() {
  while (step()) {
  }
  reset();
}

// sqlite3_reset alone keeps the bound values. Clearing them means a parameter left unbound next
// time reads as NULL, not as the value of the previous use.
void Statement::reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

// The text is fetched before its length, since converting a number to text changes the byte count.
// NULL gives an empty string; isNull() tells the two apart. The result is a copy and outlives the
// next step().
std::string Statement::text(int column) const {
  const unsigned char* p = sqlite3_column_text(stmt_, column);
  int n = sqlite3_column_bytes(stmt_, column);
  return p ? std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(n)) : std::string();
}
// NULL reads as 0 here.
int64_t Statement::integer(int column) const { return sqlite3_column_int64(stmt_, column); }
// Ask this before text() or integer() on the same column: once SQLite has converted a value, the
// type it reports is undefined.
bool Statement::isNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

// Without `create` a missing file is an error, not a new empty database. NOMUTEX leaves out
// SQLite's own locking of the connection, so two threads must not use it at once.
Connection::Connection(const std::filesystem::path& file, bool create) {
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (create ? SQLITE_OPEN_CREATE : 0);
  if (sqlite3_open_v2(file.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
    std::string msg = db_ ? sqlite3_errmsg(db_) : "out of memory";
    // A failed open usually still hands back a handle, which has to be closed here because the
    // destructor does not run when a constructor throws.
    sqlite3_close(db_);
    db_ = nullptr;
    throw Error("cannot open database " + file.string() + ": " + msg);
  }
  sqlite3_extended_result_codes(db_, 1);
  sqlite3_busy_timeout(db_, 5000);
  exec("PRAGMA journal_mode = WAL");
  // SQLite keeps this setting per connection, not in the file. Without it the ON DELETE CASCADE
  // clauses of the schema would do nothing.
  exec("PRAGMA foreign_keys = ON");
  // In WAL mode this syncs at checkpoints and not at each commit: a power cut may lose the latest
  // commits but does not corrupt the file.
  exec("PRAGMA synchronous = NORMAL");
}

Connection::~Connection() {
  // sqlite3_close refuses a connection that still has unfinalised statements, so the cached ones
  // go first.
  cache_.clear();
  sqlite3_close(db_);
}

Statement& Connection::prepare(std::string_view sql) {
  auto it = cache_.find(sql);
  if (it == cache_.end()) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr) != SQLITE_OK)
      fail(db_, "prepare");
    it = cache_.emplace(std::string(sql), std::make_unique<Statement>(db_, stmt)).first;
  }
  // Also clears up after a caller that left early, for instance through an exception between
  // step() and reset().
  it->second->reset();
  return *it->second;
}

// Unlike prepare(), this runs every statement in the text, which the migration scripts need.
void Connection::exec(const char* sql) {
  char* err = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &err) != SQLITE_OK) {
    std::string msg = err ? err : sqlite3_errmsg(db_);
    sqlite3_free(err);
    throw Error("sqlite: " + msg);
  }
}

Transaction::Transaction(Connection& c) : c_(c) { c_.exec("BEGIN IMMEDIATE"); }
// A destructor must not throw, least of all while another exception unwinds, so a failed ROLLBACK
// is swallowed. It can fail because SQLite has already rolled back by itself after certain errors.
Transaction::~Transaction() {
  if (!done_) {
    try {
      c_.exec("ROLLBACK");
    } catch (...) {
    }
  }
}
void Transaction::commit() {
  c_.exec("COMMIT");
  // Set only after COMMIT succeeds: if it throws, the destructor still rolls back.
  done_ = true;
}

int schemaVersion(Connection& c) {
  auto& st = c.prepare("PRAGMA user_version");
  int v = st.step() ? static_cast<int>(st.integer(0)) : 0;
  st.reset();
  return v;
}

std::optional<std::string> newerThanProgram(const std::filesystem::path& file, int version) {
  if (version <= kSchemaVersion) return std::nullopt;
  return "the database " + file.string() + " has schema version " + std::to_string(version) +
         ", newer than this program's (" + std::to_string(kSchemaVersion) +
         "): it was written by a later version; run that version, or restore a backup taken before the upgrade";
}

int readSchemaVersion(const std::filesystem::path& file) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
    std::string msg = db ? sqlite3_errmsg(db) : "out of memory";
    sqlite3_close(db);
    throw Error("cannot open database " + file.string() + ": " + msg);
  }
  sqlite3_busy_timeout(db, 5000);
  sqlite3_stmt* st = nullptr;
  // Stays -1 when no row could be read. SQLite opens files lazily, so one that is not a database
  // often fails only at the query below, not at the open.
  int version = -1;
  if (sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
    version = sqlite3_column_int(st, 0);
  // Copied before the handle it comes from is closed.
  std::string msg = sqlite3_errmsg(db);
  sqlite3_finalize(st);
  sqlite3_close(db);
  if (version < 0) throw Error("cannot read database " + file.string() + ": " + msg);
  return version;
}

int migrate(Connection& c) {
  int v = schemaVersion(c);
  if (v > kSchemaVersion) {
    throw Error("the database has schema version " + std::to_string(v) + ", newer than this program's (" +
                std::to_string(kSchemaVersion) + ")");
  }
  // Entry v leads from version v to v + 1: a database at 2 runs entries 2 and 3 and ends at 4, and
  // one already at 4 runs none.
  for (; v < kSchemaVersion; ++v) {
    // The schema change and its version number commit together. A failure rolls back that step
    // alone, and the next run resumes from the last version completed.
    Transaction t(c);
    c.exec(kMigrations[static_cast<size_t>(v)]);
    // PRAGMA takes no bound values; the number is ours, not input.
    c.exec(("PRAGMA user_version = " + std::to_string(v + 1)).c_str());
    t.commit();
  }
  return v;
}

}  // namespace vorn::server::db
