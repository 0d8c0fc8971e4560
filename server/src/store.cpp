/*
 * Keeps accounts, devices, courses, calendar notes, play records, the EFL catalogue and the meta
 * values in one SQLite or PostgreSQL database. The constructor checks the database and its schema
 * version, then opens a fixed pool of connections. The methods that query borrow one through a
 * Lease, wait while none is free, and give it back at the end of the scope, also on an exception.
 * No method may ask for a second lease while it holds one: with a pool of one connection it would
 * wait for itself forever. The rows:: functions therefore take the caller's connection or
 * statement, which also keeps them inside the caller's transaction.
 */
#include "store.h"

#include "store_rows.h"

#include <algorithm>
#include <fcntl.h>
#include <spdlog/spdlog.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vorn::server {

// Lends one pooled connection to a scope. Declare it before any Transaction on it: locals are
// destroyed in reverse order, so the transaction is over before the connection goes back to the
// pool.
class Store::Lease {
 public:
  explicit Lease(Store& s) : s_(s), c_(s.acquire()) {}
  ~Lease() { s_.release(std::move(c_)); }
  db::Connection& operator*() { return *c_; }
  db::Connection* operator->() { return c_.get(); }

 private:
  Store& s_;
  std::unique_ptr<db::Connection> c_;
};

Store::Store(const std::string& database, int connections, Older older)
    : target_(database), backend_(db::backendOf(database)) {
  const std::string name = describe();
  // Only a SQLite target is a path that can be looked up; for PostgreSQL the version read below is
  // the first contact.
  if (backend_ == db::Backend::SQLite && !std::filesystem::exists(target_)) {
    throw StoreError("no database at " + name + " (create it with: vorn_admin init)");
  }
  // Read first without writing: a database of a later version is left exactly as it is.
  int version = 0;
  // Callers of the constructor see a failed read as a StoreError, like the refusals around it.
  try {
    version = db::readSchemaVersion(target_);
  } catch (const db::Error& e) {
    throw StoreError(e.what());
  }
  if (auto newer = db::newerThanProgram(target_, version)) throw StoreError(*newer);
  if (version == 0) {
    throw StoreError("the database " + name + " was never initialised (run: vorn_admin init)");
  }
  // Without Older::Refuse an older database passes here, and the first connection of the pool
  // migrates it below.
  if (version < db::kSchemaVersion && older == Older::Refuse) {
    throw StoreError("the database " + name + " has schema version " + std::to_string(version) +
                     ", expected " + std::to_string(db::kSchemaVersion) +
                     " (run: vorn_admin init, or start the server, which brings it up to date)");
  }
  // At least one connection, whatever was asked for: with an empty pool acquire() would never
  // return.
  for (int i = 0; i < (connections < 1 ? 1 : connections); ++i) {
    auto c = std::make_unique<db::Connection>(target_, false);
    // The first connection migrates before the others are opened, so those start on the current
    // schema.
    if (i == 0 && version < db::kSchemaVersion) {
      int now = db::migrate(*c);
      spdlog::info("database {}: schema brought from version {} to {}", name, version, now);
    }
    free_.push_back(std::move(c));
  }
  // Remembers which file was opened, by device and inode, for notReady() to compare with the file
  // at the same path later.
  struct stat st {};
  if (backend_ == db::Backend::SQLite && ::stat(target_.c_str(), &st) == 0) {
    device_ = static_cast<uint64_t>(st.st_dev);
    inode_ = static_cast<uint64_t>(st.st_ino);
  }
}

Store::~Store() = default;

// Creates the database or brings it up to date without a Store, and returns what db::migrate()
// returns. The version is read first, so a database newer than the program is refused before any
// migration. That refusal is a db::Error here, not a StoreError as in the constructor.
int Store::migrate(const std::string& database) {
  if (db::isPostgresUri(database)) {
    if (auto newer = db::newerThanProgram(database, db::readSchemaVersion(database))) throw db::Error(*newer);
    db::Connection c(database, false);
    return db::migrate(c);
  }
  const std::filesystem::path file(database);
  if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path());
  std::error_code ec;
  // For a missing file file_size() returns the largest value and sets `ec`, so the size alone
  // would look like a filled file. A missing or empty file has no version to read and goes
  // straight on to be created.
  if (std::filesystem::file_size(file, ec) > 0 && !ec) {
    if (auto newer = db::newerThanProgram(database, db::readSchemaVersion(database))) throw db::Error(*newer);
  }
  db::Connection c(database, true);
  return db::migrate(c);
}

void Store::use(const std::function<void(db::Connection&)>& work) {
  Lease c(*this);
  work(*c);
}

// Returns nothing when the database can be used, else the reason of the first check that fails.
// The file checks come first, then a read, then a write, and `now` is the value written.
std::optional<std::string> Store::notReady(int64_t now) {
  // The detail, such as a path or an error text, goes to the log only; the caller gets the short
  // reason.
  auto refuse = [&](const std::string& reason, const std::string& detail) -> std::optional<std::string> {
    spdlog::warn("not ready: {} ({})", reason, detail);
    return reason;
  };
  if (backend_ == db::Backend::SQLite) {
    // The file's own checks; PostgreSQL keeps its files to itself, and the read and the
    // write below tell whether it answers.
    const std::filesystem::path file(target_);
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return refuse("database file missing", file.string());
    // A copy renamed over the database keeps the path but brings another inode, so the stat()
    // above alone would not notice it.
    if (static_cast<uint64_t>(st.st_dev) != device_ || static_cast<uint64_t>(st.st_ino) != inode_) {
      // The server still works on the file it opened, which nobody will see again.
      return refuse("database file replaced", file.string() + " is another file than the one opened at start");
    }
    // As this process's user: a folder or file turned read-only stops the next start, or
    // SQLite's journal files, even while the open handles still write.
    if (::faccessat(AT_FDCWD, file.c_str(), R_OK | W_OK, AT_EACCESS) != 0)
      return refuse("database file not writable", file.string());
    // A bare file name has an empty parent path, which faccessat() would refuse, so the current
    // folder is named instead.
    const std::filesystem::path dir = file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
    // Creating a file in a folder takes both write and search permission on it.
    if (::faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
      return refuse("database folder not writable", dir.string());
  }
  try {
    // This lease ends with its block, before the write check takes its own; nested, the two would
    // block each other in a pool of one.
    Lease c(*this);
    if (int v = db::schemaVersion(*c); v != db::kSchemaVersion)
      return refuse("database at schema version " + std::to_string(v), describe());
    c->prepare("SELECT 1 FROM accounts LIMIT 1").run();
  } catch (const std::exception& e) {
    return refuse("database read failed", e.what());
  }
  try {
    Lease c(*this);
    db::Transaction t(*c, db::Transaction::Lock::Rows);
    // One fixed key, overwritten by each check, so that repeated checks do not make the table
    // grow.
    c->prepare("INSERT INTO meta (key, value) VALUES ('ready_check', ?1) "
               "ON CONFLICT (key) DO UPDATE SET value = excluded.value")
        .bind(1, std::to_string(now))
        .run();
    t.commit();
  } catch (const std::exception& e) {
    return refuse("database write failed", e.what());
  }
  return std::nullopt;
}

// The connection belongs to `work` only until it returns, so no reference to it may be kept.
// `work` must not call the store's other methods either, as they would wait for a second
// connection.
void Store::withConnection(const std::function<void(db::Connection&)>& work) {
  Lease c(*this);
  work(*c);
}

std::unique_ptr<db::Connection> Store::acquire() {
  std::unique_lock lock(mutex_);
  // Waits without a time limit. The condition is tested again after each wake-up, so a false one,
  // or one where another thread was quicker, just waits on.
  available_.wait(lock, [&] { return !free_.empty(); });
  auto c = std::move(free_.back());
  free_.pop_back();
  return c;
}

void Store::release(std::unique_ptr<db::Connection> c) {
  {
    std::lock_guard lock(mutex_);
    free_.push_back(std::move(c));
  }
  // Notified after the lock is given up, so the woken thread need not wait for it at once. One
  // connection came back, so one waiter is enough.
  available_.notify_one();
}

namespace {
// The account with its password hashes, selected after rows::kAccountColumns.
constexpr const char* kAccountWithHashes = ", login_hash, change_hash";
// The hashes stand right behind the account's columns: with eleven of those, at 0 to 10, they are
// columns 11 and 12. A statement read by readAccountWithHashes() must select them in that order.
constexpr int kLoginHash = rows::kAccountColumnCount, kChangeHash = rows::kAccountColumnCount + 1;

AccountRecord readAccountWithHashes(db::Statement& st) {
  AccountRecord a = rows::readAccount(st, rows::DeviceId::Read);
  a.loginHash = st.text(kLoginHash);
  a.changeHash = st.text(kChangeHash);
  return a;
}
}  // namespace

// Reads by position, so the order of rows::kAccountColumns and these numbers change together. The
// hashes and courses are left for the caller to fill.
AccountRecord rows::readAccount(db::Statement& st, DeviceId device) {
  AccountRecord a;
  a.id = st.integer(0);
  a.account = st.text(1);
  a.name = st.text(2);
  a.englishName = st.text(3);
  a.school = st.text(4);
  a.type = st.text(5);
  a.cardCover = static_cast<int>(st.integer(6));
  // Unless the caller asks for the device id, a fixed text takes its place: it still shows that
  // the account is signed in. NULL, which signOut() writes, leaves the field unset.
  if (!st.isNull(7)) a.currentDevice = device == DeviceId::Read ? st.text(7) : std::string("(signed in)");
  if (!st.isNull(8)) a.lastLoginAt = st.integer(8);
  a.demo = st.integer(9) != 0;
  a.disabled = st.integer(10) != 0;
  return a;
}

// Needs a.id, and adds to a.courses without clearing it first.
void rows::loadCourses(db::Connection& c, AccountRecord& a) {
  auto& st = c.prepare("SELECT course, expiry FROM courses WHERE account_id = ?1");
  st.bind(1, a.id);
  while (st.step()) a.courses[st.text(0)] = st.text(1);
  st.reset();
}

// Reads by position in the order of rows::kNoteColumns. A NULL school stays unset, which means a
// note for every school.
Note rows::readNote(db::Statement& st) {
  Note n;
  n.id = st.integer(0);
  if (!st.isNull(1)) n.school = st.text(1);
  n.year = static_cast<int>(st.integer(2));
  n.month = static_cast<int>(st.integer(3));
  n.day = static_cast<int>(st.integer(4));
  n.subject = st.text(5);
  n.content = st.text(6);
  n.video = st.text(7);
  n.demo = st.integer(8) != 0;
  n.subjectTw = st.text(9);
  n.contentTw = st.text(10);
  return n;
}

namespace {
// A note's bytes in the calendar reply: the longer of the two editions' texts (counted
// here, alike in SQLite and PostgreSQL), its clip code, and the separators.
int64_t replyBytes(const std::string& subject, const std::string& content, const std::string& video,
                   const std::string& subjectTw, const std::string& contentTw) {
  // Subject and content are each taken at their longer edition, so the sum covers either one.
  // Subjects of 6 and 9 bytes, contents of 20 and 15 and a clip code of 4 give 9 + 20 + 4 = 33
  // plus the overhead, while the editions alone come to 30 and 28.
  return static_cast<int64_t>(std::max(subject.size(), subjectTw.size()) + std::max(content.size(), contentTw.size()) +
                              video.size()) +
         kNoteReplyOverhead;
}
}  // namespace

int64_t rows::insertNote(db::Connection& c, const Note& n) {
  auto& ins = c.prepare(
      "INSERT INTO calendar_notes (school, year, month, day, subject, content, video, demo, subject_tw, content_tw) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10) RETURNING id");
  ins.bindOptional(1, n.school)
      .bind(2, n.year)
      .bind(3, n.month)
      .bind(4, n.day)
      .bind(5, n.subject)
      .bind(6, n.content)
      .bind(7, n.video)
      .bind(8, n.demo ? 1 : 0)
      .bind(9, n.subjectTw)
      .bind(10, n.contentTw);
  if (!ins.step()) throw StoreError("the note was not stored");
  const int64_t id = ins.integer(0);
  // The statement still stands on its RETURNING row, so it is ended here, before the caller
  // commits.
  ins.reset();
  return id;
}

// Finds how full the month is for the school that sees most of it. With 3 shared notes, 4 of
// school A and 6 of school B, a note for every school gets 6 + 3 = 9, and a note for A gets 4 + 3
// = 7. The new note is in neither total; its own size is kept apart in noteBytes.
rows::MonthRoom rows::monthRoom(db::Connection& c, const Note& n, int64_t except) {
  // The month's notes that a school the note's view includes sees: all of them for a note
  // for every school, else the shared ones and that school's.
  auto& month = c.prepare(
      "SELECT school, subject, content, video, subject_tw, content_tw FROM calendar_notes "
      "WHERE year = ?1 AND month = ?2 AND (school IS NULL OR ?3 IS NULL OR school = ?3) AND id <> ?4");
  // A note for every school binds NULL as ?3, which makes the school condition true for all rows.
  // ?4 drops the note being changed, if it is in this month at all.
  month.bind(1, n.year).bind(2, n.month).bindOptional(3, n.school).bind(4, except);
  int64_t sharedCount = 0, sharedBytes = 0;
  std::map<std::string, std::pair<int64_t, int64_t>> perSchool;  // count, bytes
  while (month.step()) {
    const int64_t bytes = replyBytes(month.text(1), month.text(2), month.text(3), month.text(4), month.text(5));
    if (month.isNull(0)) {
      ++sharedCount, sharedBytes += bytes;
    } else {
      // The first note of a school creates its entry with both sums at zero.
      auto& [count, sum] = perSchool[month.text(0)];
      ++count, sum += bytes;
    }
  }
  month.reset();
  MonthRoom room;
  // The highest count and the highest size may come from different schools: 5 notes of 100 bytes
  // in all and 2 notes of 900 give 5 and 900. Each cap has to hold for every school, so the two
  // are compared on their own.
  for (const auto& [school, v] : perSchool) {
    room.notes = std::max(room.notes, v.first);
    room.bytes = std::max(room.bytes, v.second);
  }
  room.notes += sharedCount;
  room.bytes += sharedBytes;
  room.noteBytes = replyBytes(n.subject, n.content, n.video, n.subjectTw, n.contentTw);
  return room;
}

std::optional<AccountRecord> Store::findAccount(const std::string& account) {
  Lease c(*this);
  // The account and its courses in one statement (a row per course): every request of the
  // app starts here, and on PostgreSQL each statement is a round trip.
  // The account's columns go unqualified: the courses have none of their names.
  auto& st = c->prepare(std::string("SELECT ") + rows::kAccountColumns + kAccountWithHashes +
                        ", c.course, c.expiry FROM accounts a "
                        "LEFT JOIN courses c ON c.account_id = a.id WHERE a.account = ?1");
  st.bind(1, account);
  // The course and its expiry follow the two hashes in the select list, so a column added before
  // them moves these as well.
  constexpr int kCourse = kChangeHash + 1, kExpiry = kChangeHash + 2;
  std::optional<AccountRecord> a;
  while (st.step()) {
    // An account with three courses comes as three rows with the same account columns, so those
    // are read from the first row only.
    if (!a) a = readAccountWithHashes(st);
    // The LEFT JOIN gives an account without courses one row with a NULL course; it is found all
    // the same, with no courses.
    if (!st.isNull(kCourse)) a->courses[st.text(kCourse)] = st.text(kExpiry);
  }
  st.reset();
  return a;
}

// Overwrites the device of the sign-in before, so an account has one current device at a time. An
// unknown id changes nothing and raises no error.
void Store::recordLogin(int64_t accountId, const std::string& deviceid, int64_t now) {
  Lease c(*this);
  c->prepare("UPDATE accounts SET current_device = ?2, last_login_at = ?3 WHERE id = ?1")
      .bind(1, accountId)
      .bind(2, deviceid)
      .bind(3, now)
      .run();
}

// Adds the device or renews its time, then forgets the account's oldest beyond
// kMaxRememberedDevices. A device already known adds no row, so it pushes no other one out.
void Store::rememberDevice(int64_t accountId, const std::string& deviceHash, int64_t now) {
  Lease c(*this);
  // A sign-in's own rows: no need to wait for other writers.
  db::Transaction t(*c, db::Transaction::Lock::Rows);
  c->prepare(
       "INSERT INTO sign_in_devices (account_id, device_hash, last_seen) VALUES (?1, ?2, ?3) "
       "ON CONFLICT (account_id, device_hash) DO UPDATE SET last_seen = excluded.last_seen")
      .bind(1, accountId)
      .bind(2, deviceHash)
      .bind(3, now)
      .run();
  // Runs after the insert, so that the device just seen is ranked with the others. The inner query
  // names the rows to keep; the hash settles which goes first among equal times.
  c->prepare(
       "DELETE FROM sign_in_devices WHERE account_id = ?1 AND device_hash NOT IN "
       "(SELECT device_hash FROM sign_in_devices WHERE account_id = ?1 ORDER BY last_seen DESC, device_hash LIMIT ?2)")
      .bind(1, accountId)
      .bind(2, static_cast<int64_t>(kMaxRememberedDevices))
      .run();
  t.commit();
}

// Only asks: the device's last_seen is not renewed here, but by rememberDevice().
bool Store::knowsDevice(int64_t accountId, const std::string& deviceHash) {
  Lease c(*this);
  auto& st = c->prepare("SELECT 1 FROM sign_in_devices WHERE account_id = ?1 AND device_hash = ?2");
  st.bind(1, accountId).bind(2, deviceHash);
  const bool known = st.step();
  st.reset();
  return known;
}

// Clears the current device only; the remembered devices and the time of the last sign-in stay.
void Store::signOut(int64_t accountId) {
  Lease c(*this);
  c->prepare("UPDATE accounts SET current_device = NULL WHERE id = ?1").bind(1, accountId).run();
}

// Both hashes change in one statement, so they cannot come from different passwords if the write
// fails. The card cover goes back to 0, and the current device stays signed in.
void Store::changePassword(int64_t accountId, const std::string& loginHash, const std::string& changeHash) {
  Lease c(*this);
  c->prepare("UPDATE accounts SET login_hash = ?2, change_hash = ?3, card_cover = 0 WHERE id = ?1")
      .bind(1, accountId)
      .bind(2, loginHash)
      .bind(3, changeHash)
      .run();
}

// The limit cuts after the sorting, so in a month with too many notes it is the latest days that
// are left out.
std::vector<Note> Store::notesFor(const std::string& school, int year, int month, int limit) {
  Lease c(*this);
  auto& st = c->prepare(
      "SELECT " + std::string(rows::kNoteColumns) + " FROM calendar_notes "
      "WHERE year = ?1 AND month = ?2 AND (school IS NULL OR school = ?3) ORDER BY day, id LIMIT ?4");
  st.bind(1, year).bind(2, month).bind(3, school).bind(4, limit);
  std::vector<Note> out;
  while (st.step()) out.push_back(rows::readNote(st));
  st.reset();
  return out;
}

void Store::addPlayRecord(int64_t accountId, const std::string& deviceid, const std::string& cname,
                          const std::string& edition, int64_t now) {
  Lease c(*this);
  c->prepare("INSERT INTO play_records (account_id, deviceid, cname, edition, played_at) VALUES (?1, ?2, ?3, ?4, ?5)")
      .bind(1, accountId)
      .bind(2, deviceid)
      .bind(3, cname)
      .bind(4, edition)
      .bind(5, now)
      .run();
}

// The categories are read to the end before the titles are asked for, one query for each category.
// A category without videos stays in the list with no titles.
std::vector<EflCategory> Store::eflCatalogue() {
  Lease c(*this);
  std::vector<EflCategory> out;
  auto& cats = c->prepare("SELECT n, name_cn, name_tw FROM efl_categories ORDER BY n");
  while (cats.step()) out.push_back({static_cast<int>(cats.integer(0)), cats.text(1), cats.text(2), {}});
  cats.reset();
  auto& vids = c->prepare("SELECT title FROM efl_videos WHERE category = ?1 ORDER BY position");
  for (auto& cat : out) {
    vids.bind(1, cat.n);
    while (vids.step()) cat.titles.push_back(vids.text(0));
    // Ends this category's read, so that the same statement can be bound to the next one.
    vids.reset();
  }
  return out;
}

// Stores the account's own row and returns its id. The courses in `a` are not written; setCourse()
// adds them with that id.
int64_t Store::createAccount(const AccountRecord& a, int64_t now) {
  Lease c(*this);
  auto& st = c->prepare(
      "INSERT INTO accounts (account, name, english_name, school, type, card_cover, login_hash, change_hash, "
      "created_at, demo) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10) RETURNING id");
  st.bind(1, a.account)
      .bind(2, a.name)
      .bind(3, a.englishName)
      .bind(4, a.school)
      .bind(5, a.type)
      .bind(6, a.cardCover)
      .bind(7, a.loginHash)
      .bind(8, a.changeHash)
      .bind(9, now)
      .bind(10, a.demo ? 1 : 0);
  // The insert above is only bound so far and runs at its step() below. Asking first turns a taken
  // name into a clear message instead of the database's constraint error.
  auto& exists = c->prepare("SELECT 1 FROM accounts WHERE account = ?1");
  exists.bind(1, a.account);
  bool taken = exists.step();
  exists.reset();
  if (taken) throw StoreError("the account \"" + a.account + "\" exists already");
  if (!st.step()) throw StoreError("the account \"" + a.account + "\" was not stored");
  const int64_t id = st.integer(0);
  st.reset();
  return id;
}

// The row is found by a.id. The account's name to sign in with, its hashes, device, disabled mark
// and courses are not written, so changes to them in `a` have no effect here.
void Store::updateAccount(const AccountRecord& a) {
  Lease c(*this);
  c->prepare(
       "UPDATE accounts SET name = ?2, english_name = ?3, school = ?4, type = ?5, card_cover = ?6, demo = ?7 "
       "WHERE id = ?1")
      .bind(1, a.id)
      .bind(2, a.name)
      .bind(3, a.englishName)
      .bind(4, a.school)
      .bind(5, a.type)
      .bind(6, a.cardCover)
      .bind(7, a.demo ? 1 : 0)
      .run();
}

// With an expiry the course is added, or its date replaced if the account has it already; without
// one the course is taken away. Removing a course the account does not have is no error.
void Store::setCourse(int64_t accountId, const std::string& course, const std::optional<std::string>& expiry) {
  Lease c(*this);
  if (expiry) {
    c->prepare(
         "INSERT INTO courses (account_id, course, expiry) VALUES (?1, ?2, ?3) "
         "ON CONFLICT (account_id, course) DO UPDATE SET expiry = excluded.expiry")
        .bind(1, accountId)
        .bind(2, course)
        .bind(3, *expiry)
        .run();
  } else {
    c->prepare("DELETE FROM courses WHERE account_id = ?1 AND course = ?2").bind(1, accountId).bind(2, course).run();
  }
}

std::vector<AccountRecord> Store::listAccounts() {
  Lease c(*this);
  auto& st = c->prepare(std::string("SELECT ") + rows::kAccountColumns + kAccountWithHashes +
                        " FROM accounts ORDER BY account");
  std::vector<AccountRecord> out;
  while (st.step()) out.push_back(readAccountWithHashes(st));
  st.reset();
  // Done after the list has been read to its end, with one more query for each account: ten
  // accounts take eleven.
  for (auto& a : out) rows::loadCourses(*c, a);
  return out;
}

// Has three outcomes: nothing for an unknown account, a count with `deleted` false when records
// stand in the way, and `deleted` true once it is gone. An account with 12 records and withRecords
// false gives 12 and false, and stays as it was.
std::optional<Store::AccountDeletion> Store::deleteAccount(const std::string& account, bool withRecords) {
  Lease c(*this);
  db::Transaction t(*c);
  auto& find = c->prepare("SELECT id FROM accounts WHERE account = ?1");
  find.bind(1, account);
  std::optional<int64_t> id;
  if (find.step()) id = find.integer(0);
  find.reset();
  if (!id) return std::nullopt;
  AccountDeletion out;
  auto& count = c->prepare("SELECT count(*) FROM play_records WHERE account_id = ?1");
  count.bind(1, *id);
  out.records = count.step() ? count.integer(0) : 0;
  count.reset();
  if (out.records > 0 && !withRecords) return out;
  // Courses and play records follow the account (ON DELETE CASCADE).
  c->prepare("DELETE FROM accounts WHERE id = ?1").bind(1, *id).run();
  t.commit();
  // Set only after the commit, so a commit that throws never reports a deletion.
  out.deleted = true;
  return out;
}

// Keeps n.demo as given, where NoteBook::add() clears it. The cap is tested inside the transaction
// that inserts, and a refusal leaves before the commit.
int64_t Store::addNote(const Note& n) {
  Lease c(*this);
  db::Transaction t(*c);
  const rows::MonthRoom room = rows::monthRoom(*c, n, 0);
  if (room.full()) {
    throw StoreError("the month " + std::to_string(n.year) + "-" + std::to_string(n.month) + " already has " +
                     std::to_string(room.notes) + " notes for one school; the app shows at most " +
                     std::to_string(kMaxNotesPerMonth));
  }
  if (room.tooLong()) {
    throw StoreError("the month " + std::to_string(n.year) + "-" + std::to_string(n.month) + " already has " +
                     std::to_string(room.bytes) + " bytes of notes for one school; with this note's " +
                     std::to_string(room.noteBytes) + " it would pass the " + std::to_string(kMaxNoteReplyBytes) +
                     " bytes the app reads of a month");
  }
  const int64_t id = rows::insertNote(*c, n);
  t.commit();
  return id;
}

// Lists the notes of all schools together, without the school filter and the limit of notesFor().
std::vector<Note> Store::listNotes(int year, int month) {
  Lease c(*this);
  auto& st = c->prepare(
      "SELECT " + std::string(rows::kNoteColumns) + " FROM calendar_notes "
      "WHERE year = ?1 AND month = ?2 ORDER BY day, id");
  st.bind(1, year).bind(2, month);
  std::vector<Note> out;
  while (st.step()) out.push_back(rows::readNote(st));
  st.reset();
  return out;
}

std::optional<Note> Store::deleteNote(int64_t id) {
  Lease c(*this);
  db::Transaction t(*c);
  auto& st = c->prepare(
      "SELECT " + std::string(rows::kNoteColumns) + " FROM calendar_notes WHERE id = ?1");
  st.bind(1, id);
  std::optional<Note> n;
  // Read before the delete, as the row is what the caller gets back.
  if (st.step()) n = rows::readNote(st);
  st.reset();
  if (!n) return std::nullopt;
  c->prepare("DELETE FROM calendar_notes WHERE id = ?1").bind(1, id).run();
  t.commit();
  return n;
}

int Store::deleteDemoNotes() {
  Lease c(*this);
  c->prepare("DELETE FROM calendar_notes WHERE demo = 1").run();
  // changes() speaks of this connection's last statement, so it is read while the lease still
  // holds the connection.
  return c->changes();
}

std::vector<PlayRecord> Store::listRecords(const std::optional<std::string>& account, int limit) {
  Lease c(*this);
  // ?1 is bound once and used twice: NULL makes the condition true for every account. The id
  // decides between records of the same second, newest first.
  auto& st = c->prepare(
      "SELECT a.account, r.deviceid, r.cname, r.edition, r.played_at FROM play_records r "
      "JOIN accounts a ON a.id = r.account_id WHERE (?1 IS NULL OR a.account = ?1) "
      "ORDER BY r.played_at DESC, r.id DESC LIMIT ?2");
  st.bindOptional(1, account).bind(2, limit);
  std::vector<PlayRecord> out;
  while (st.step()) out.push_back({st.text(0), st.text(1), st.text(2), st.text(3), st.integer(4)});
  st.reset();
  return out;
}

// Replaces the category's names and its whole list of titles. The length is checked before a
// connection is borrowed, and the transaction keeps a half-written list from being stored.
void Store::setEflCategory(const EflCategory& cat) {
  if (cat.titles.size() > static_cast<size_t>(kMaxEflVideos)) {
    throw StoreError("a category holds at most " + std::to_string(kMaxEflVideos) + " videos");
  }
  Lease c(*this);
  db::Transaction t(*c);
  c->prepare(
       "INSERT INTO efl_categories (n, name_cn, name_tw) VALUES (?1, ?2, ?3) "
       "ON CONFLICT (n) DO UPDATE SET name_cn = excluded.name_cn, name_tw = excluded.name_tw")
      .bind(1, cat.n)
      .bind(2, cat.nameCn)
      .bind(3, cat.nameTw)
      .run();
  // The old titles go first: if five were replaced by three, positions 4 and 5 would otherwise
  // remain.
  c->prepare("DELETE FROM efl_videos WHERE category = ?1").bind(1, cat.n).run();
  auto& ins = c->prepare("INSERT INTO efl_videos (category, position, title) VALUES (?1, ?2, ?3)");
  for (size_t i = 0; i < cat.titles.size(); ++i) {
    // Positions count from 1 in the order given, which is the order eflCatalogue() reads them in.
    ins.bind(1, cat.n).bind(2, static_cast<int64_t>(i + 1)).bind(3, cat.titles[i]).run();
  }
  t.commit();
}

// A key that was never set gives nothing, which differs from a key stored with an empty value.
std::optional<std::string> Store::meta(const std::string& key) {
  Lease c(*this);
  auto& st = c->prepare("SELECT value FROM meta WHERE key = ?1");
  st.bind(1, key);
  std::optional<std::string> v;
  if (st.step()) v = st.text(0);
  st.reset();
  return v;
}

// Replaces the value if the key exists. The key "ready_check" is overwritten by notReady(), so it
// cannot hold anything else.
void Store::setMeta(const std::string& key, const std::string& value) {
  Lease c(*this);
  c->prepare("INSERT INTO meta (key, value) VALUES (?1, ?2) ON CONFLICT (key) DO UPDATE SET value = excluded.value")
      .bind(1, key)
      .bind(2, value)
      .run();
}

}  // namespace vorn::server
