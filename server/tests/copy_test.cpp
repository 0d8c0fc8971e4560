// Moving a school from SQLite to PostgreSQL: every row with its id, the ids continuing
// after the copy, and the refusals that keep a target's rows or a half copy from mixing.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include "copy_database.h"
#include "database.h"
#include "store.h"
#include "test_database.h"

namespace vorn::server {
namespace {

using ::testing::HasSubstr;

// Every row of every table in a fixed order, as text.
std::string dump(const std::string& target) {
  db::Connection c(target, false);
  std::string out;
  for (const auto& table : db::schemaTables()) {
    // Sorting by the first two columns makes dumps of two databases comparable whatever order
    // their rows are stored in.
    auto& st = c.prepare("SELECT * FROM " + table + " ORDER BY 1, 2");
    out += "[" + table + "]\n";
    while (st.step()) {
      // Values are compared as text, so ids and numbers from SQLite and PostgreSQL can match; NULL
      // is written out to keep it apart from an empty text.
      for (int i = 0; i < st.columnCount(); ++i) out += (st.isNull(i) ? std::string("NULL") : st.text(i)) + "\t";
      out += "\n";
    }
    st.reset();
  }
  return out;
}

// Each test copies from the SQLite file file_ to target_, a PostgreSQL test database of its own.
// fill() makes the source; a test that does not call it has to create its own file.
class CopyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp leaves out the test body but not TearDown, which then finds target_ null and
    // dir_ empty and has nothing to remove.
    if (!testing::TestDatabase::postgres()) GTEST_SKIP() << "the copy's target is PostgreSQL";
    // Process id and test name keep parallel runs out of each other's directory.
    dir_ = std::filesystem::temp_directory_path() / ("vorn-copy-test-" + std::to_string(getpid()) + "-" +
                                                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    file_ = (dir_ / "vorn.db").string();
    target_ = std::make_unique<testing::TestDatabase>(dir_ / "unused.db");
  }
  void TearDown() override {
    target_.reset();
    std::filesystem::remove_all(dir_);
  }

  // A school with gaps in its ids (deleted rows), NULLs, texts of both editions.
  void fill() {
    Store::migrate(file_);
    Store s(file_, 1);
    // Gives ids 1 to 1203. Every hundredth pupil from 0 to 1200 remembers a device, which makes 13
    // rows; pupil7, deleted below, is not among them.
    for (int i = 0; i < 1203; ++i) {
      AccountRecord a;
      a.account = "pupil" + std::to_string(i);
      a.name = "王小明" + std::to_string(i);
      a.loginHash = "h";
      a.changeHash = "c";
      const int64_t id = s.createAccount(a, 1000 + i);
      s.setCourse(id, "A", "2027-06-30");
      if (i % 3 == 0) s.recordLogin(id, "device-" + std::to_string(i), 2000 + i);
      s.addPlayRecord(id, "device-" + std::to_string(i), "A1P" + std::to_string(i % 20 + 1), "cn", 3000 + i);
      if (i % 100 == 0) s.rememberDevice(id, std::string(64, 'a' + i % 6), 4000 + i);
    }
    s.deleteAccount("pupil7", true);
    s.addNote({.school = std::nullopt, .year = 2026, .month = 3, .day = 5, .subject = "Unit A1", .content = "看"});
    const int64_t gone = s.addNote({.school = "North", .year = 2026, .month = 3, .day = 6, .subject = "x", .content = ""});
    s.addNote({.school = "North", .year = 2026, .month = 3, .day = 7, .subject = "Homework", .content = "", .video = "A1P3"});
    // Leaves note ids 1 and 3, so a copy that numbered rows afresh would differ in the dump.
    s.deleteNote(gone);
    s.setEflCategory({1, "问候", "問候", {"Hello", "Good bye"}});
    s.setMeta("device_key", "00ff");
  }

  std::filesystem::path dir_;
  std::string file_;
  std::unique_ptr<testing::TestDatabase> target_;
};

TEST_F(CopyTest, EveryRowArrivesWithItsIdAndNewIdsFollowTheCopiedOnes) {
  fill();
  const std::string before = dump(file_);
  CopyResult r = copyDatabase(file_, target_->target());
  EXPECT_EQ(r.schemaVersion, 4);
  // A map allows lookup by table name, and at() throws if the copy did not report a table.
  std::map<std::string, int64_t> rows(r.rows.begin(), r.rows.end());
  EXPECT_EQ(rows.at("accounts"), 1202);
  EXPECT_EQ(rows.at("play_records"), 1202);
  EXPECT_EQ(rows.at("calendar_notes"), 2);
  EXPECT_EQ(rows.at("sign_in_devices"), 13);
  EXPECT_EQ(rows.at("efl_videos"), 2);
  EXPECT_EQ(dump(target_->target()), before);

  Store pg(target_->target(), 1);
  AccountRecord a;
  a.account = "newcomer";
  a.loginHash = "h";
  a.changeHash = "c";
  // Rows inserted with their own ids do not advance a PostgreSQL sequence, so the copy has to move
  // it past the highest id. Here that is 1203 for accounts and 3 for notes; otherwise the next
  // insert would collide with a copied row.
  EXPECT_EQ(pg.createAccount(a, 1), 1204);
  EXPECT_EQ(pg.addNote({.year = 2026, .month = 4, .day = 1, .subject = "n", .content = ""}), 4);
  EXPECT_EQ(pg.findAccount("pupil3")->currentDevice, "device-3");
  EXPECT_FALSE(pg.findAccount("pupil7"));
}

TEST_F(CopyTest, ATargetWithRowsIsRefusedAndKeepsThem) {
  fill();
  Store::migrate(target_->target());
  {
    Store pg(target_->target(), 1);
    pg.setMeta("school", "theirs");
  }
  const std::string before = dump(target_->target());
  // Caught by hand and not with EXPECT_THROW, because the message has to name the table that holds
  // rows.
  try {
    copyDatabase(file_, target_->target());
    FAIL() << "copied into a target that holds rows";
  } catch (const CopyRefused& e) {
    EXPECT_THAT(e.what(), HasSubstr("not empty: meta holds 1 rows"));
  }
  EXPECT_EQ(dump(target_->target()), before);
  // A copy that went through once cannot run again on top of itself.
  testing::TestDatabase fresh(dir_ / "unused2.db");
  // The first copy must succeed, as an exception here fails the test; its rows are what make the
  // second one refuse.
  copyDatabase(file_, fresh.target());
  EXPECT_THROW(copyDatabase(file_, fresh.target()), CopyRefused);
}

TEST_F(CopyTest, AnOlderSourceIsRefusedUntilItIsBroughtUpToDate) {
  // SetUp removed the directory and fill() is not used here, so it has to be made before the file
  // can be opened.
  std::filesystem::create_directories(dir_);
  {
    db::Connection c(file_, true);
    // No tables are needed: the version number alone is enough for the refusal.
    c.impl().setSchemaVersion(1);
  }
  try {
    copyDatabase(file_, target_->target());
    FAIL() << "copied an older schema";
  } catch (const CopyRefused& e) {
    EXPECT_THAT(e.what(), HasSubstr("vorn_admin init"));
  }
  // The target still reads as version 0, so the source is checked before a schema is created
  // there.
  EXPECT_EQ(db::readSchemaVersion(target_->target()), 0);
}

}  // namespace
}  // namespace vorn::server
