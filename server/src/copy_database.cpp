/*
 * Streams the tables of a SQLite database into PostgreSQL one at a time, in the order of
 * schemaTables(), so that rows others refer to arrive first. Refusals that need only a URI or a
 * version number come before either connection is opened. After that a single transaction on the
 * target spans the emptiness check, the inserts, the sequences and the final counts, and an
 * exception before its commit undoes the rows through the transaction's destructor.
 */
#include "copy_database.h"

#include <optional>

#include "database.h"

namespace vorn::server {
namespace {

int64_t countRows(db::Connection& c, const std::string& table) {
  // Table names come from the schema's list, not from input.
  auto& st = c.prepare("SELECT count(*) FROM " + table);
  const int64_t n = st.step() ? st.integer(0) : 0;
  st.reset();
  return n;
}

std::vector<std::string> columnsOf(db::Connection& sqlite, const std::string& table) {
  auto& st = sqlite.prepare("SELECT name FROM pragma_table_info(?1) ORDER BY cid");
  st.bind(1, table);
  std::vector<std::string> out;
  while (st.step()) out.push_back(st.text(0));
  st.reset();
  if (out.empty()) throw db::Error("the table " + table + " is missing in the source");
  return out;
}

// Rows go over in batches of one multi-row INSERT each: a round trip per batch, not per row.
constexpr int kBatchRows = 500;

// Numbers the placeholders row by row: columns a and b with 2 rows end in VALUES (?1, ?2), (?3,
// ?4). The caller has to bind in that same order.
std::string insertText(const std::string& table, const std::vector<std::string>& columns, int rows) {
  std::string sql = "INSERT INTO " + table + " (";
  for (size_t i = 0; i < columns.size(); ++i) sql += (i ? ", " : "") + columns[i];
  sql += ") VALUES ";
  int n = 0;
  for (int r = 0; r < rows; ++r) {
    sql += r ? ", (" : "(";
    for (size_t i = 0; i < columns.size(); ++i) sql += (i ? ", ?" : "?") + std::to_string(++n);
    sql += ")";
  }
  return sql;
}

}  // namespace

CopyResult copyDatabase(const std::string& from, const std::string& to) {
  if (db::backendOf(from) != db::Backend::SQLite) throw CopyRefused("the source must be a SQLite database file");
  if (db::backendOf(to) != db::Backend::PostgreSQL)
    throw CopyRefused("the target must be a PostgreSQL database (postgresql://...)");
  CopyResult result;
  result.schemaVersion = db::readSchemaVersion(from);
  if (result.schemaVersion != db::kSchemaVersion) {
    if (auto newer = db::newerThanProgram(from, result.schemaVersion)) throw CopyRefused(*newer);
    throw CopyRefused("the database " + from + " has schema version " + std::to_string(result.schemaVersion) +
                      ", expected " + std::to_string(db::kSchemaVersion) + " (run: vorn_admin init first)");
  }
  // 0 passes: such a database was never initialised, and migrate() below fills it.
  const int targetVersion = db::readSchemaVersion(to);
  if (targetVersion != 0 && targetVersion != db::kSchemaVersion)
    throw CopyRefused("the target " + db::redacted(to) + " has schema version " + std::to_string(targetVersion) +
                      ", not " + std::to_string(db::kSchemaVersion));

  db::Connection source(from, false);
  db::Connection target(to, false);
  // migrate() commits transactions of its own, so it has to finish before t begins.
  db::migrate(target);
  // One read snapshot of the source, one transaction on the target: all or nothing.
  source.exec("BEGIN");
  db::Transaction t(target);
  for (const auto& table : db::schemaTables()) {
    if (const int64_t n = countRows(target, table); n > 0)
      throw CopyRefused("the target " + db::redacted(to) + " is not empty: " + table + " holds " + std::to_string(n) +
                        " rows");
  }
  for (const auto& table : db::schemaTables()) {
    const auto columns = columnsOf(source, table);
    const int width = static_cast<int>(columns.size());
    std::string select = "SELECT ";
    for (size_t i = 0; i < columns.size(); ++i) select += (i ? ", " : "") + columns[i];
    auto& rows = source.prepare(select + " FROM " + table + " ORDER BY 1");
    int inBatch = 0;
    int64_t copied = 0;
    // Values travel as text (NULL as NULL); the target types them by its columns.
    std::vector<std::optional<std::string>> pending;
    // Value i belongs to row i / width and column i % width, matching the numbering of
    // insertText(). Full batches share one SQL text and so one cached statement: 1200 rows go as
    // 500, 500 and 200, and only the last needs another text.
    auto send = [&](int count) {
      auto& st = target.prepare(insertText(table, columns, count));
      for (int i = 0; i < count * width; ++i) st.bindOptional(i + 1, pending[static_cast<size_t>(i)]);
      st.run();
      pending.clear();
    };
    while (rows.step()) {
      for (int i = 0; i < width; ++i)
        pending.push_back(rows.isNull(i) ? std::nullopt : std::optional<std::string>(rows.text(i)));
      ++copied;
      if (++inBatch == kBatchRows) {
        send(inBatch);
        inBatch = 0;
      }
    }
    rows.reset();
    // Skipped at 0, since an INSERT without a row of values is not valid SQL.
    if (inBatch > 0) send(inBatch);
    result.rows.emplace_back(table, copied);
  }
  // New rows continue after the ids copied.
  for (const char* table :
       {"accounts", "calendar_notes", "play_records", "staff_accounts", "staff_changes", "former_play_records"}) {
    // With false as the last argument the next id is exactly the value set: 42 after a highest id
    // of 41, and 1 for an empty table.
    target.exec(("SELECT setval(pg_get_serial_sequence('" + std::string(table) + "', 'id'), coalesce(max(id), 0) + 1, "
                 "false) FROM " + table).c_str());
  }
  for (const auto& [table, copied] : result.rows) {
    const int64_t there = countRows(target, table);
    // The source still reads from its snapshot, so rows added there meanwhile do not upset the
    // comparison.
    if (there != copied || countRows(source, table) != copied)
      throw db::Error("the copy of " + table + " holds " + std::to_string(there) + " rows, the source " +
                      std::to_string(copied) + ": nothing was written");
  }
  t.commit();
  source.exec("COMMIT");
  return result;
}

}  // namespace vorn::server
