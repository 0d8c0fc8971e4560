/*
 * Runs the staff pages' queries on pupils, each inside Store::withConnection, which hands over the
 * database connection. Results are copied into local variables of the method and returned after
 * the callback ends. Prepared statements are reset once read, before the next query runs. Deletion
 * is the one operation made of several writes, so it has its own transaction.
 */
#include "staff/pupil_store.h"

#include "store_rows.h"

namespace vorn::server::staff {

// The text "50%_A" becomes "%50\%\_a%", so % and _ typed by a user match themselves. Only ASCII
// letters are lowered here.
std::string containsPattern(const std::string& text) {
  std::string out = "%";
  for (char ch : text) {
    if (ch == '%' || ch == '_' || ch == '\\') out += '\\';
    out += (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch - 'A' + 'a') : ch;
  }
  return out + "%";
}

PupilPage PupilStore::search(const std::string& query, int limit, int64_t offset) {
  PupilPage page;
  const std::string pattern = containsPattern(query);
  // An empty query sets the first placeholder to 1, which lets every account through without
  // regard to the LIKE tests.
  const bool all = query.empty();
  // lower() on both sides: SQLite's LIKE ignores case by itself, PostgreSQL's does not.
  const std::string where =
      " FROM accounts WHERE (? = 1 OR lower(account) LIKE ? ESCAPE '\\' OR lower(name) LIKE ? ESCAPE '\\' "
      "OR lower(english_name) LIKE ? ESCAPE '\\' OR lower(school) LIKE ? ESCAPE '\\')";
  store_.withConnection([&](db::Connection& c) {
    // Both statements share the same WHERE text and so the same placeholders 1 to 5. LIMIT and
    // OFFSET follow as 6 and 7; a new condition in the filter would shift them.
    auto bindFilter = [&](db::Statement& st) {
      st.bind(1, all ? 1 : 0);
      for (int i = 2; i <= 5; ++i) st.bind(i, pattern);
    };
    auto& count = c.prepare("SELECT count(*)" + where);
    bindFilter(count);
    // Counts all matches, not just the rows of this page, so the caller can work out the number of
    // pages.
    if (count.step()) page.total = count.integer(0);
    count.reset();
    auto& st =
        c.prepare(std::string("SELECT ") + rows::kAccountColumns + where + " ORDER BY account LIMIT ? OFFSET ?");
    bindFilter(st);
    st.bind(6, static_cast<int64_t>(limit)).bind(7, offset);
    while (st.step()) page.rows.push_back(rows::readAccount(st, rows::DeviceId::Hidden));
    st.reset();
    // Done after the account query is finished and reset. It runs once for each row on the page,
    // so the limit also bounds this work.
    for (auto& a : page.rows) rows::loadCourses(c, a);
  });
  return page;
}

std::optional<AccountRecord> PupilStore::byId(int64_t id) {
  std::optional<AccountRecord> out;
  store_.withConnection([&](db::Connection& c) {
    auto& st = c.prepare(std::string("SELECT ") + rows::kAccountColumns + " FROM accounts WHERE id = ?");
    st.bind(1, id);
    if (st.step()) out = rows::readAccount(st, rows::DeviceId::Hidden);
    st.reset();
    if (out) rows::loadCourses(c, *out);
  });
  return out;
}

int64_t PupilStore::playRecordCount(int64_t id) {
  int64_t n = 0;
  store_.withConnection([&](db::Connection& c) {
    auto& st = c.prepare("SELECT count(*) FROM play_records WHERE account_id = ?");
    st.bind(1, id);
    if (st.step()) n = st.integer(0);
    st.reset();
  });
  return n;
}

// Looks up by account name, because the id is gone once a pupil is deleted. If several deleted
// pupils had the same name, their records are counted together.
int64_t PupilStore::formerRecordCount(const std::string& account) {
  int64_t n = 0;
  store_.withConnection([&](db::Connection& c) {
    auto& st = c.prepare("SELECT count(*) FROM former_play_records WHERE account = ?");
    st.bind(1, account);
    if (st.step()) n = st.integer(0);
    st.reset();
  });
  return n;
}

bool PupilStore::setDisabled(int64_t id, bool disabled) {
  bool found = false;
  store_.withConnection([&](db::Connection& c) {
    if (disabled) {
      // One statement sets the flag and clears the device, so there is no state in between.
      // Enabling again doesn't bring the device back; the pupil has to sign in anew.
      c.prepare("UPDATE accounts SET disabled = 1, current_device = NULL WHERE id = ?").bind(1, id).run();
    } else {
      c.prepare("UPDATE accounts SET disabled = 0 WHERE id = ?").bind(1, id).run();
    }
    // Counts the rows matched by the UPDATE just run, so disabling a pupil who is already disabled
    // still returns true. It must be read before another write on this connection.
    found = c.changes() > 0;
  });
  return found;
}

std::optional<int64_t> PupilStore::deletePupil(int64_t id, bool keepRecords, int64_t now) {
  std::optional<int64_t> records;
  store_.withConnection([&](db::Connection& c) {
    db::Transaction t(c);
    auto& find = c.prepare("SELECT account FROM accounts WHERE id = ?");
    find.bind(1, id);
    std::optional<std::string> account;
    if (find.step()) account = find.text(0);
    find.reset();
    // Nothing has been written yet, and records is still empty, which tells the caller that there
    // is no such pupil.
    if (!account) return;
    // Counted before the deletion, which takes the play records away.
    auto& count = c.prepare("SELECT count(*) FROM play_records WHERE account_id = ?");
    count.bind(1, id);
    records = count.step() ? count.integer(0) : 0;
    count.reset();
    if (keepRecords) {
      // The copy must come before the DELETE, whose cascade empties the source rows. It stores the
      // account name in place of the id, since the id will no longer lead anywhere.
      c.prepare(
           "INSERT INTO former_play_records (account, deviceid, cname, edition, played_at, deleted_at) "
           "SELECT ?, deviceid, cname, edition, played_at, ? FROM play_records WHERE account_id = ?")
          .bind(1, *account)
          .bind(2, now)
          .bind(3, id)
          .run();
    }
    // Courses, devices and play records follow the account (ON DELETE CASCADE).
    c.prepare("DELETE FROM accounts WHERE id = ?").bind(1, id).run();
    // Copy and deletion take effect together here, so records can't be left both copied and still
    // present.
    t.commit();
  });
  return records;
}

}  // namespace vorn::server::staff
