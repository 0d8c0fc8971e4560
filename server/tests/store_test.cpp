// The store, on SQLite or on PostgreSQL (test_database.h): schema from nothing, constraints
// that keep the reply line intact, and the note limit of a month.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include "database.h"
#include "demo_seed.h"
#include "passwords.h"
#include "store.h"
#include "test_database.h"
#include "core/md5.h"
#include <algorithm>
#include <ctime>
#include <map>
#include <set>
#include <cstdio>

namespace vorn::server {
namespace {

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("vorn-store-test-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    database_ = std::make_unique<testing::TestDatabase>(dir_ / "sub" / "vorn.db");
    file_ = database_->target();
  }
  void TearDown() override {
    store_.reset();
    database_.reset();
    std::filesystem::remove_all(dir_);
  }
  bool postgres() const { return database_->backend() == db::Backend::PostgreSQL; }

  Store& open() {
    Store::migrate(file_);
    store_ = std::make_unique<Store>(file_, 2);
    return *store_;
  }

  int64_t account(Store& s, const std::string& name, const std::string& school = "S") {
    AccountRecord a;
    a.account = name;
    a.school = school;
    a.loginHash = "x";
    a.changeHash = "y";
    return s.createAccount(a, 1);
  }

  std::filesystem::path dir_;
  std::string file_;
  std::unique_ptr<testing::TestDatabase> database_;
  std::unique_ptr<Store> store_;
};

TEST_F(StoreTest, MigrationsBuildTheSchemaFromNothingAndRunOnce) {
  EXPECT_EQ(Store::migrate(file_), db::kSchemaVersion);
  EXPECT_EQ(Store::migrate(file_), db::kSchemaVersion);
  db::Connection c(file_, false);
  EXPECT_EQ(db::schemaVersion(c), 4);
  for (const auto& table : db::schemaTables()) {
    // Table names are fixed, not input.
    EXPECT_NO_THROW(c.prepare("SELECT count(*) FROM " + table).run()) << table;
  }
  if (postgres()) return;
  auto& st = c.prepare("PRAGMA journal_mode");
  ASSERT_TRUE(st.step());
  EXPECT_EQ(st.text(0), "wal");
}

TEST_F(StoreTest, OpeningAMissingOrUnmigratedDatabaseFailsClearly) {
  if (postgres()) {
    // A database that does not exist, and one that holds nothing of ours.
    const std::string missing = file_.substr(0, file_.find('?')) + "_missing" + file_.substr(file_.find('?'));
    EXPECT_THROW(Store(missing, 1), StoreError);
  } else {
    EXPECT_THROW(Store(file_, 1), StoreError);
    std::filesystem::create_directories(std::filesystem::path(file_).parent_path());
    db::Connection c(file_, true);
  }
  try {
    Store s(file_, 1);
    FAIL() << "opened an unmigrated database";
  } catch (const StoreError& e) {
    EXPECT_THAT(e.what(), ::testing::HasSubstr("vorn_admin init"));
  }
}

TEST_F(StoreTest, ANewerSchemaIsNotTouched) {
  if (!postgres()) std::filesystem::create_directories(std::filesystem::path(file_).parent_path());
  {
    db::Connection c(file_, true);
    c.impl().setSchemaVersion(99);
  }
  EXPECT_THROW(Store::migrate(file_), db::Error);
  EXPECT_THROW(Store(file_, 1), StoreError);
  db::Connection c(file_, false);
  EXPECT_EQ(db::schemaVersion(c), 99);
  // Nothing was created beside the version.
  EXPECT_THROW(c.prepare("SELECT count(*) FROM accounts").run(), db::Error);
}

TEST_F(StoreTest, TextsThatWouldBreakTheReplyLineAreRejectedByTheSchema) {
  Store& s = open();
  EXPECT_THROW(s.addNote({.year = 2026, .month = 3, .day = 1, .subject = "a|b", .content = "c"}), db::Error);
  EXPECT_THROW(s.addNote({.year = 2026, .month = 3, .day = 32, .subject = "a", .content = "c"}), db::Error);
  EXPECT_THROW(s.setEflCategory({1, "a&b", "c", {}}), db::Error);
  EXPECT_THROW(s.setEflCategory({1, "a", "c", {"x|y"}}), db::Error);
  EXPECT_THROW(s.setCourse(account(s, "a"), "G", "2026-01-01"), db::Error);
  EXPECT_THROW(s.setCourse(account(s, "b"), "A", "soon"), db::Error);
  EXPECT_TRUE(s.listNotes(2026, 3).empty());
}

TEST_F(StoreTest, AFailedCatalogueWriteKeepsTheOldCategory) {
  Store& s = open();
  s.setEflCategory({2, "家庭", "家庭", {"One", "Two"}});
  EXPECT_THROW(s.setEflCategory({2, "家庭", "家庭", {"Fine", "Bad|title"}}), db::Error);
  auto cat = s.eflCatalogue();
  ASSERT_EQ(cat.size(), 1u);
  EXPECT_EQ(cat[0].titles, (std::vector<std::string>{"One", "Two"}));
}

TEST_F(StoreTest, AMonthHoldsAtMost1000NotesPerSchoolView) {
  Store& s = open();
  // Five a day on thirty days, the month the old limit of 149 refused, and more.
  for (int i = 0; i < 150; ++i) s.addNote({.school = std::nullopt, .year = 2026, .month = 5, .day = 1 + i % 30, .subject = "shared", .content = ""});
  for (int i = 0; i < 850; ++i) s.addNote({.school = "North", .year = 2026, .month = 5, .day = 2, .subject = "n", .content = ""});
  EXPECT_THROW(s.addNote({.school = "North", .year = 2026, .month = 5, .day = 3, .subject = "1001st", .content = ""}), StoreError);
  EXPECT_THROW(s.addNote({.school = std::nullopt, .year = 2026, .month = 5, .day = 3, .subject = "1001st", .content = ""}), StoreError);
  // Another school still has room, and so has another month.
  EXPECT_NO_THROW(s.addNote({.school = "South", .year = 2026, .month = 5, .day = 3, .subject = "s", .content = ""}));
  EXPECT_NO_THROW(s.addNote({.school = "North", .year = 2026, .month = 6, .day = 3, .subject = "n", .content = ""}));
  EXPECT_EQ(s.notesFor("North", 2026, 5, kMaxNotesPerMonth).size(), 1000u);
  EXPECT_EQ(s.notesFor("South", 2026, 5, kMaxNotesPerMonth).size(), 151u);
}

TEST_F(StoreTest, AMonthsNotesStayWithinTheBytesTheAppReadsOfAReply) {
  Store& s = open();
  // 2,000-byte contents (in three-byte characters, so that bytes and not characters count)
  // and 500-byte subjects: 2,506 bytes a note in the reply, 399 of them fit in 1,000,000.
  std::string content;
  while (content.size() + 3 <= 2000) content += "\u5b66";
  content += "xx";
  const std::string subject(500, 's');
  for (int i = 0; i < 200; ++i) s.addNote({.school = std::nullopt, .year = 2026, .month = 7, .day = 1 + i % 31, .subject = subject, .content = content});
  for (int i = 0; i < 199; ++i) s.addNote({.school = "North", .year = 2026, .month = 7, .day = 1, .subject = subject, .content = content});
  EXPECT_THROW(s.addNote({.school = "North", .year = 2026, .month = 7, .day = 2, .subject = subject, .content = content}), StoreError);
  EXPECT_THROW(s.addNote({.school = std::nullopt, .year = 2026, .month = 7, .day = 2, .subject = subject, .content = content}), StoreError);
  // A short note still fits: the limit is on bytes, not on a count of 399.
  EXPECT_NO_THROW(s.addNote({.school = "North", .year = 2026, .month = 7, .day = 2, .subject = "short", .content = ""}));
  EXPECT_NO_THROW(s.addNote({.school = "South", .year = 2026, .month = 7, .day = 2, .subject = subject, .content = content}));
  EXPECT_EQ(s.notesFor("North", 2026, 7, kMaxNotesPerMonth).size(), 400u);
}

TEST_F(StoreTest, ADeletedNoteLeavesTheCalendarOfEverySchool) {
  Store& s = open();
  const int64_t twice = s.addNote({.school = std::nullopt, .year = 2026, .month = 3, .day = 5, .subject = "Unit A1", .content = "Watch"});
  const int64_t again = s.addNote({.school = std::nullopt, .year = 2026, .month = 3, .day = 5, .subject = "Unit A1", .content = "Watch"});
  const int64_t homework = s.addNote({.school = "North", .year = 2026, .month = 3, .day = 6, .subject = "Homework", .content = ""});

  auto gone = s.deleteNote(again);
  ASSERT_TRUE(gone.has_value());
  EXPECT_EQ(gone->subject, "Unit A1");
  EXPECT_EQ(gone->day, 5);
  EXPECT_FALSE(gone->school.has_value());
  std::vector<std::string> north;
  for (const auto& n : s.notesFor("North", 2026, 3, kMaxNotesPerMonth)) north.push_back(std::to_string(n.id) + " " + n.subject);
  EXPECT_EQ(north, (std::vector<std::string>{std::to_string(twice) + " Unit A1", std::to_string(homework) + " Homework"}));
  EXPECT_EQ(s.notesFor("South", 2026, 3, kMaxNotesPerMonth).size(), 1u);

  EXPECT_FALSE(s.deleteNote(again).has_value());  // once only
  EXPECT_FALSE(s.deleteNote(999).has_value());
  EXPECT_EQ(s.listNotes(2026, 3).size(), 2u);
}

TEST_F(StoreTest, AnAccountWithPlayRecordsIsDeletedOnlyWithThem) {
  Store& s = open();
  const int64_t anna = account(s, "anna");
  const int64_t bob = account(s, "bob");
  s.setCourse(anna, "A", "2030-01-01");
  s.addPlayRecord(anna, "dev1", "A1P1", "cn", 10);
  s.addPlayRecord(anna, "dev1", "A1P2", "cn", 11);
  s.setCourse(bob, "B", "2030-01-01");

  auto kept = s.deleteAccount("anna", false);
  ASSERT_TRUE(kept.has_value());
  EXPECT_FALSE(kept->deleted);
  EXPECT_EQ(kept->records, 2);
  ASSERT_TRUE(s.findAccount("anna").has_value());
  EXPECT_EQ(s.findAccount("anna")->courses.at("A"), "2030-01-01");
  EXPECT_EQ(s.listRecords(std::string("anna"), 10).size(), 2u);

  auto both = s.deleteAccount("anna", true);
  ASSERT_TRUE(both.has_value());
  EXPECT_TRUE(both->deleted);
  EXPECT_EQ(both->records, 2);
  EXPECT_FALSE(s.findAccount("anna").has_value());
  EXPECT_TRUE(s.listRecords(std::nullopt, 10).empty());

  // Without records no flag is needed; the courses go with the account.
  auto plain = s.deleteAccount("bob", false);
  ASSERT_TRUE(plain.has_value());
  EXPECT_TRUE(plain->deleted);
  EXPECT_EQ(plain->records, 0);
  EXPECT_TRUE(s.listAccounts().empty());
  EXPECT_FALSE(s.deleteAccount("bob", true).has_value());
  // The name is free again, without courses from before.
  account(s, "bob");
  EXPECT_TRUE(s.findAccount("bob")->courses.empty());
}

TEST_F(StoreTest, ReadinessWritesItsRowAndALostConnectionIsOpenedAgain) {
  Store& s = open();
  const int64_t anna = account(s, "anna");
  EXPECT_EQ(s.notReady(5), std::nullopt);
  EXPECT_EQ(s.meta("ready_check"), "5");
  if (!postgres()) return;
  // The database server ends every session of this database (a restart, a failover).
  {
    db::Connection admin(testing::TestDatabase::clusterUri(), false);
    auto& kill = admin.prepare(
        "SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity WHERE datname = ?1 AND pid <> pg_backend_pid()");
    kill.bind(1, file_.substr(file_.find(":///") + 4, file_.find('?') - file_.find(":///") - 4));
    ASSERT_TRUE(kill.step());
    EXPECT_GE(kill.integer(0), 2);
    kill.reset();
  }
  // Reads go on: the connection is opened again and the read tried once more.
  ASSERT_TRUE(s.findAccount("anna").has_value());
  EXPECT_EQ(s.notReady(6), std::nullopt);
  EXPECT_EQ(s.meta("ready_check"), "6");
  s.addPlayRecord(anna, "dev", "A1P1", "cn", 7);
  EXPECT_EQ(s.listRecords(std::string("anna"), 10).size(), 1u);
}

TEST_F(StoreTest, AccountNamesAreUnique) {
  Store& s = open();
  account(s, "anna");
  EXPECT_THROW(account(s, "anna"), StoreError);
  EXPECT_EQ(s.listAccounts().size(), 1u);
}

TEST_F(StoreTest, DemoSeedHoldsTheCasesTheAppShows) {
  Store& s = open();
  const std::string key = "0123456789abcdef0123456789abcdef";
  const Argon2Cost cheap{1, 64, 1};
  std::tm tm{};
  tm.tm_year = 2026 - 1900;
  tm.tm_mon = 0;  // January: the notes reach back into December of the year before
  tm.tm_mday = 20;
  tm.tm_hour = 12;
  tm.tm_isdst = -1;
  const int64_t now = std::mktime(&tm);
  auto accounts = seedDemo(s, key, cheap, now, std::nullopt);
  ASSERT_EQ(accounts.size(), 4u);
  for (const auto& a : accounts) {
    EXPECT_EQ(a.password.size(), 8u);
    auto rec = s.findAccount(a.account);
    ASSERT_TRUE(rec);
    EXPECT_TRUE(verifyDigest(rec->loginHash, Md5Sum(a.password))) << a.account;
  }
  auto all = s.findAccount("demo"), typeS = s.findAccount("demo_s"), one = s.findAccount("demo_one"),
       expired = s.findAccount("demo_expired");
  ASSERT_TRUE(all && typeS && one && expired);
  EXPECT_EQ(all->courses.size(), 8u);
  EXPECT_EQ(typeS->type, "s");
  EXPECT_EQ(one->courses.size(), 1u);
  EXPECT_EQ(one->courses.count("A"), 1u);
  for (const auto& [c, e] : expired->courses) EXPECT_LT(e, "2026-01-20");
  for (const auto& [c, e] : all->courses) EXPECT_GT(e, "2026-01-20");

  auto current = s.notesFor(all->school, 2026, 1, kMaxNotesPerMonth);
  std::map<int, int> perDay;
  bool heldByOne = false, notHeldByOne = false, noVideo = false;
  for (const auto& n : current) {
    ++perDay[n.day];
    if (!n.video.empty() && n.video[0] == 'A') heldByOne = true;
    if (!n.video.empty() && n.video[0] != 'A') notHeldByOne = true;
    if (n.video.empty()) noVideo = true;
  }
  EXPECT_TRUE(heldByOne && notHeldByOne && noVideo);
  EXPECT_TRUE(std::any_of(perDay.begin(), perDay.end(), [](auto& p) { return p.second == 6; }));
  EXPECT_FALSE(s.notesFor(all->school, 2025, 12, kMaxNotesPerMonth).empty());
  EXPECT_FALSE(s.notesFor(all->school, 2026, 2, kMaxNotesPerMonth).empty());

  auto cat = s.eflCatalogue();
  ASSERT_EQ(cat.size(), 6u);
  for (const auto& c : cat) {
    EXPECT_FALSE(c.nameCn.empty());
    EXPECT_FALSE(c.titles.empty());
    EXPECT_LE(c.titles.size(), 19u);
  }
  EXPECT_EQ(demoSeedMonth(s), "2026-01");

  // Seeding again refreshes instead of duplicating, and a given password is used.
  auto again = seedDemo(s, key, cheap, now, std::string("demo-pass"));
  EXPECT_EQ(s.listAccounts().size(), 4u);
  EXPECT_EQ(s.notesFor(all->school, 2026, 1, kMaxNotesPerMonth).size(), current.size());
  EXPECT_TRUE(verifyDigest(s.findAccount("demo")->loginHash, Md5Sum("demo-pass")));
}

TEST_F(StoreTest, GeneratedContentCoversEverythingTheDemoReaches) {
  const std::string script = std::string(VORN_REPO_DIR) + "/tools/content/generate_content.py";
  FILE* p = popen(("python3 '" + script + "' --list 2>/dev/null").c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::set<std::string> files;
  char line[512];
  while (std::fgets(line, sizeof line, p)) {
    std::string s(line);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    files.insert(s);
  }
  if (pclose(p) != 0 || files.empty()) GTEST_SKIP() << "python3 cannot run the content generator here";

  Store& s = open();
  seedDemo(s, "0123456789abcdef0123456789abcdef", {1, 64, 1}, std::time(nullptr), std::string("demopw1"));
  auto demo = s.findAccount("demo");
  ASSERT_TRUE(demo);
  int notes = 0;
  for (int offset = -2; offset <= 2; ++offset) {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    int m = (tm.tm_year + 1900) * 12 + tm.tm_mon + offset;
    for (const auto& n : s.notesFor(demo->school, m / 12, m % 12 + 1, kMaxNotesPerMonth)) {
      ++notes;
      if (!n.video.empty()) {
        EXPECT_EQ(files.count("mp4/" + n.video + ".mp4"), 1u) << n.video;
      }
    }
  }
  EXPECT_GT(notes, 10);
  // Every unit page of the six books.
  for (char book : std::string("ABCDEF")) {
    for (int unit = 1; unit <= 5; ++unit) {
      for (int page = 1; page <= 20; ++page) {
        std::string code = std::string(1, book) + std::to_string(unit) + "P" + std::to_string(page);
        EXPECT_EQ(files.count("mp4/" + code + ".mp4"), 1u) << code;
      }
    }
  }
  for (const auto& cat : s.eflCatalogue()) {
    for (size_t i = 1; i <= cat.titles.size(); ++i) {
      char name[40];
      std::snprintf(name, sizeof name, "zarozivevodada/%d%02zu.mp4", cat.n, i);
      EXPECT_EQ(files.count(name), 1u) << name;
    }
  }
  for (const char* f : {"zuppysongs/A14.mp4", "zuppysongs/C12.mp4", "zuppysongs/D13.mp4", "mp4/advance/B3/u9-19.mp3",
                        "mp4/advance/B1/u6-1.mp3", "mp4/advance/B6/u7-19.mp3", "phonics/B1/u19-4.mp3",
                        "phonics/B4/u18-5.mp3", "download/index.html"})
    EXPECT_EQ(files.count(f), 1u) << f;
  EXPECT_EQ(files.count("zuppysongs/C13.mp4"), 0u);
  EXPECT_EQ(files.count("phonics/B1/u19-5.mp3"), 0u);
}

}  // namespace
}  // namespace vorn::server
