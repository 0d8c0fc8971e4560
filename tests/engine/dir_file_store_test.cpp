#include "backends/files/dir_file_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

namespace vorn::backend {
namespace {

namespace fs = std::filesystem;

struct DirStore : ::testing::Test {
  fs::path dir = fs::temp_directory_path() / ("vorn_files_" + std::to_string(::getpid()) + "_" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

TEST_F(DirStore, WritesWholeFilesAndReadsThemBack) {
  DirFileStore s(dir);
  EXPECT_FALSE(s.exists("myPlayer"));
  EXPECT_FALSE(s.read("myPlayer").has_value());
  ASSERT_TRUE(s.write("myPlayer", "{\"uid\":\"a long first version\"}", nullptr));
  ASSERT_TRUE(s.write("myPlayer", "{}", nullptr));
  EXPECT_EQ(s.read("myPlayer").value(), "{}");  // nothing of the longer old text survives
  EXPECT_FALSE(fs::exists(dir / "myPlayer.tmp"));
  struct stat st {};
  ASSERT_EQ(::stat((dir / "myPlayer").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(DirStore, FailedWriteLeavesTheOlderFileIntact) {
  DirFileStore s(dir);
  ASSERT_TRUE(s.write("myPlayer", "old", nullptr));
  // A directory where the temporary file must go makes the write fail before the rename.
  fs::create_directories(dir / "myPlayer.tmp");
  std::string why;
  EXPECT_FALSE(s.write("myPlayer", "new", &why));
  EXPECT_FALSE(why.empty());
  EXPECT_EQ(s.read("myPlayer").value(), "old");
}

TEST_F(DirStore, TheSameTextAgainLeavesTheFileUntouchedAndAnyOtherTextReplacesIt) {
  DirFileStore s(dir);
  ASSERT_TRUE(s.write("myLanguage", "tw", nullptr));
  struct stat first {};
  ASSERT_EQ(::stat((dir / "myLanguage").c_str(), &first), 0);
  ASSERT_TRUE(s.write("myLanguage", "tw", nullptr));
  struct stat again {};
  ASSERT_EQ(::stat((dir / "myLanguage").c_str(), &again), 0);
  EXPECT_EQ(again.st_ino, first.st_ino) << "not replaced";
  struct Case {
    const char* what;
    std::string text;
  };
  for (const Case& c : {Case{"other text of the same length", "cn"}, Case{"a longer text", "cn!"},
                        Case{"a prefix of the old text", "c"}, Case{"empty", ""}}) {
    ASSERT_TRUE(s.write("myLanguage", c.text, nullptr)) << c.what;
    EXPECT_EQ(s.read("myLanguage").value(), c.text) << c.what;
  }
  // A file with the same text but loose permissions is written anew, private.
  ASSERT_TRUE(s.write("myLanguage", "tw", nullptr));
  fs::permissions(dir / "myLanguage", fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
  ASSERT_TRUE(s.write("myLanguage", "tw", nullptr));
  struct stat st {};
  ASSERT_EQ(::stat((dir / "myLanguage").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(DirStore, RefusesNamesThatAreNotPlainFileNames) {
  DirFileStore s(dir / "data");
  for (const char* bad : {"", ".", "..", "../escape", "a/b", "/etc/passwd"}) {
    EXPECT_FALSE(s.write(bad, "x", nullptr)) << bad;
    EXPECT_FALSE(s.read(bad).has_value()) << bad;
  }
  EXPECT_FALSE(fs::exists(dir / "escape"));
}

}  // namespace
}  // namespace vorn::backend
