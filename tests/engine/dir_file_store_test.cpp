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
