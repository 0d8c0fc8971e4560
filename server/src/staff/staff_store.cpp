/*
 * Keeps staff accounts, their sessions and the change log in three tables, reached through the
 * shared Store. Each method does its SQL inside one withConnection() call and carries a result out
 * through a local variable captured by reference. The caller passes the time as `now`; no clock is
 * read here. A session begins in openSession(), is checked and kept alive by session(), and ends
 * by closeSession(), a password change or its limits.
 */
#include "staff/staff_store.h"

namespace vorn::server::staff {
namespace {
// A session's last use is written at most this often: a page view is then a read only.
constexpr int64_t kTouchSeconds = 60;
}  // namespace

// The look-up and the insert share one transaction, and a throw leaves it without commit().
// Looking first gives the caller a StoreError that names the account instead of a plain database
// error.
int64_t StaffStore::addStaff(const std::string& account, const std::string& name, const std::string& passwordHash,
                             int64_t now) {
  int64_t id = 0;
  store_.withConnection([&](db::Connection& c) {
    db::Transaction t(c);
    auto& exists = c.prepare("SELECT 1 FROM staff_accounts WHERE account = ?");
    exists.bind(1, account);
    const bool taken = exists.step();
    // Reset before the throw below, so the exception does not leave the statement in the middle of
    // its result.
    exists.reset();
    if (taken) throw StoreError("the staff account \"" + account + "\" exists already");
    auto& st = c.prepare(
        "INSERT INTO staff_accounts (account, name, password_hash, created_at) VALUES (?, ?, ?, ?) RETURNING id");
    st.bind(1, account).bind(2, name).bind(3, passwordHash).bind(4, now);
    if (st.step()) id = st.integer(0);
    st.reset();
    t.commit();
  });
  return id;
}

namespace {
// The order is a contract with readStaff(), which reads by position: a column added in the middle
// shifts the indexes there.
constexpr const char* kStaffColumns = "id, account, name, password_hash, created_at, last_sign_in_at";
StaffAccount readStaff(db::Statement& st) {
  StaffAccount a;
  a.id = st.integer(0);
  a.account = st.text(1);
  a.name = st.text(2);
  a.passwordHash = st.text(3);
  a.createdAt = st.integer(4);
  if (!st.isNull(5)) a.lastSignInAt = st.integer(5);
  return a;
}
}  // namespace

std::optional<StaffAccount> StaffStore::findStaff(const std::string& account) {
  std::optional<StaffAccount> out;
  store_.withConnection([&](db::Connection& c) {
    auto& st = c.prepare(std::string("SELECT ") + kStaffColumns + " FROM staff_accounts WHERE account = ?");
    st.bind(1, account);
    if (st.step()) out = readStaff(st);
    st.reset();
  });
  return out;
}

std::vector<StaffAccount> StaffStore::listStaff() {
  std::vector<StaffAccount> out;
  store_.withConnection([&](db::Connection& c) {
    auto& st = c.prepare(std::string("SELECT ") + kStaffColumns + " FROM staff_accounts ORDER BY account");
    while (st.step()) out.push_back(readStaff(st));
    st.reset();
  });
  return out;
}

bool StaffStore::removeStaff(const std::string& account) {
  bool removed = false;
  store_.withConnection([&](db::Connection& c) {
    c.prepare("DELETE FROM staff_accounts WHERE account = ?").bind(1, account).run();
    removed = c.changes() > 0;
  });
  return removed;
}

bool StaffStore::setStaffPassword(const std::string& account, const std::string& passwordHash) {
  bool found = false;
  store_.withConnection([&](db::Connection& c) {
    db::Transaction t(c);
    c.prepare("UPDATE staff_accounts SET password_hash = ? WHERE account = ?")
        .bind(1, passwordHash)
        .bind(2, account)
        .run();
    // Read before the next statement runs: changes() speaks of the latest one, so after the DELETE
    // an account without sessions would look unknown.
    found = c.changes() > 0;
    // Whoever knew the old password is signed out with it.
    c.prepare("DELETE FROM staff_sessions WHERE staff_id IN (SELECT id FROM staff_accounts WHERE account = ?)")
        .bind(1, account)
        .run();
    t.commit();
  });
  return found;
}

// Ended sessions go first, by the same bounds as in session(): at now = 100000 with the default
// limits, rows with last_seen below 96400 or created_at below 56800 are deleted, and one idle for
// exactly 3600 seconds stays. The new row and the sign-in time are committed together.
void StaffStore::openSession(const std::string& idHash, int64_t staffId, int64_t now, const SessionLimits& limits) {
  store_.withConnection([&](db::Connection& c) {
    db::Transaction t(c);
    c.prepare("DELETE FROM staff_sessions WHERE last_seen < ? OR created_at < ?")
        .bind(1, now - limits.idleSeconds)
        .bind(2, now - limits.maxSeconds)
        .run();
    c.prepare("INSERT INTO staff_sessions (id_hash, staff_id, created_at, last_seen) VALUES (?, ?, ?, ?)")
        .bind(1, idHash)
        .bind(2, staffId)
        .bind(3, now)
        .bind(4, now)
        .run();
    c.prepare("UPDATE staff_accounts SET last_sign_in_at = ? WHERE id = ?").bind(1, now).bind(2, staffId).run();
    t.commit();
  });
}

// Applies the limits itself, since an ended session may still have its row. The JOIN yields
// nothing once the account is gone.
std::optional<StaffSessionRecord> StaffStore::session(const std::string& idHash, int64_t now,
                                                      const SessionLimits& limits) {
  std::optional<StaffSessionRecord> out;
  store_.withConnection([&](db::Connection& c) {
    auto& st = c.prepare(
        "SELECT s.staff_id, a.account, a.name, s.created_at, s.last_seen FROM staff_sessions s "
        "JOIN staff_accounts a ON a.id = s.staff_id WHERE s.id_hash = ?");
    st.bind(1, idHash);
    if (st.step()) out = StaffSessionRecord{st.integer(0), st.text(1), st.text(2), st.integer(3), st.integer(4)};
    st.reset();
    if (!out) return;
    // A clock set back does not make a session younger than its last use.
    if (now - out->lastSeen > limits.idleSeconds || now - out->createdAt > limits.maxSeconds) {
      c.prepare("DELETE FROM staff_sessions WHERE id_hash = ?").bind(1, idHash).run();
      out.reset();
      return;
    }
    // With last_seen 9940, a request at 9999 writes nothing and one at 10000 stores the new time.
    // The idle limit may thus count from up to 59 seconds before the real last use.
    if (now - out->lastSeen >= kTouchSeconds) {
      c.prepare("UPDATE staff_sessions SET last_seen = ? WHERE id_hash = ?").bind(1, now).bind(2, idHash).run();
      out->lastSeen = now;
    }
  });
  return out;
}

void StaffStore::closeSession(const std::string& idHash) {
  store_.withConnection(
      [&](db::Connection& c) { c.prepare("DELETE FROM staff_sessions WHERE id_hash = ?").bind(1, idHash).run(); });
}

// Counts rows, so a session past its limits is included until openSession() or session() removes
// it.
int64_t StaffStore::sessionCount() {
  int64_t n = 0;
  store_.withConnection([&](db::Connection& c) {
    auto& st = c.prepare("SELECT count(*) FROM staff_sessions");
    if (st.step()) n = st.integer(0);
    st.reset();
  });
  return n;
}

void StaffStore::logChange(const std::string& staff, const std::string& action, const std::string& pupil,
                           const std::string& detail, int64_t now) {
  store_.withConnection([&](db::Connection& c) {
    c.prepare("INSERT INTO staff_changes (at, staff, action, pupil, detail) VALUES (?, ?, ?, ?, ?)")
        .bind(1, now)
        .bind(2, staff)
        .bind(3, action)
        .bind(4, pupil)
        .bind(5, detail)
        .run();
  });
}

// The pupil is bound twice: NULL makes the first half of the condition true for every row, a value
// leaves the comparison to decide. The CAST gives the bare parameter a type for PostgreSQL. The id
// orders changes of the same second, so pages cut by LIMIT and OFFSET stay consistent.
std::vector<StaffChange> StaffStore::changes(int limit, int offset, const std::optional<std::string>& pupil) {
  std::vector<StaffChange> out;
  store_.withConnection([&](db::Connection& c) {
    auto& st = c.prepare(
        "SELECT id, at, staff, action, pupil, detail FROM staff_changes WHERE (CAST(? AS TEXT) IS NULL OR pupil = ?) "
        "ORDER BY at DESC, id DESC LIMIT ? OFFSET ?");
    st.bindOptional(1, pupil).bindOptional(2, pupil).bind(3, limit).bind(4, offset);
    while (st.step()) out.push_back({st.integer(0), st.integer(1), st.text(2), st.text(3), st.text(4), st.text(5)});
    st.reset();
  });
  return out;
}

}  // namespace vorn::server::staff
