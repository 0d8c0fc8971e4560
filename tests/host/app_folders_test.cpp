// Where the desktop app keeps its files: resources from its own prefix, tracks in the
// user's cache folder, and the one-time move of the older cache out of the data folder.
#include "backends/files/app_folders.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

namespace vorn::backend {
namespace {

namespace fs = std::filesystem;

// Gives each test its own tree under the temporary folder; the process id and the test name in the
// path keep parallel runs apart.
struct AppFolders : ::testing::Test {
  fs::path root = fs::temp_directory_path() / ("vorn_folders_" + std::to_string(::getpid()) + "_" +
                                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
  fs::path oldDir = root / "data" / "tracks";
  fs::path newDir = root / "cache" / "tracks";
  // Only the parents are made, neither "tracks" folder, so a test decides by put() which of the
  // two caches exists.
  void SetUp() override {
    fs::create_directories(root / "data");
    fs::create_directories(root / "cache");
  }
  void TearDown() override {
    // With an error code remove_all reports a failed clean-up here instead of throwing out of
    // TearDown.
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  // Creates the missing parents too, so putting a file into oldDir is what makes the old cache
  // exist. The stream is a temporary and closes at the end of the statement, so the text is
  // written before the code under test runs.
  static void put(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
  }
  // A missing file reads as an empty string, so comparing with a non-empty text also proves that
  // the file is there.
  static std::string get(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

TEST_F(AppFolders, AnInstalledProgramTakesTheShareFolderOfItsPrefix) {
  fs::create_directories(root / "usr/bin");
  fs::create_directories(root / "usr/share/vorn-app/layouts");
  // Paths compare element by element, without resolving "..", so the result has to come back as
  // usr/share/vorn-app and not as usr/bin/../share/vorn-app.
  EXPECT_EQ(findResourceDir(root / "usr/bin", "../share/vorn-app"), root / "usr/share/vorn-app");
}

TEST_F(AppFolders, AProgramWithoutAnInstalledShareFolderTakesItsOwnFolder) {
  // The build tree: bin/ holds layouts/ itself; a share folder without layouts/ is not the app's.
  fs::create_directories(root / "build/bin/layouts");
  fs::create_directories(root / "build/share/vorn-app/assets");
  EXPECT_EQ(findResourceDir(root / "build/bin", "../share/vorn-app"), root / "build/bin");
}

TEST(UserCacheHome, FollowsTheXdgRule) {
  struct Case {
    const char* xdg;
    const char* home;
    fs::path expected;
  };
  // An absolute first value wins as it is; otherwise an absolute home gets "/.cache" appended;
  // with neither, the result is an empty path.
  const Case cases[] = {
      {"/var/cache/me", "/home/me", "/var/cache/me"},
      {nullptr, "/home/me", "/home/me/.cache"},
      {"", "/home/me", "/home/me/.cache"},
      {"relative/cache", "/home/me", "/home/me/.cache"},  // a relative value is ignored
      {nullptr, nullptr, ""},
      {nullptr, "not/absolute", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(userCacheHome(c.xdg, c.home), c.expected)
        << (c.xdg ? c.xdg : "(unset)") << " / " << (c.home ? c.home : "(unset)");
}

TEST_F(AppFolders, TheOldCacheMovesOnceWithItsFiles) {
  put(oldDir / "a1b2.mp3", "track one");
  put(oldDir / "index", "digests");
  EXPECT_EQ(adoptOldCache(oldDir, newDir), OldCache::Moved);
  EXPECT_FALSE(fs::exists(oldDir));
  EXPECT_EQ(get(newDir / "a1b2.mp3"), "track one");
  EXPECT_EQ(get(newDir / "index"), "digests");
  // The next start finds nothing to move and leaves the new cache alone.
  EXPECT_EQ(adoptOldCache(oldDir, newDir), OldCache::None);
  EXPECT_EQ(get(newDir / "a1b2.mp3"), "track one");
}

TEST_F(AppFolders, AnOldCacheThatCannotBeRenamedIsDropped) {
  put(oldDir / "a1b2.mp3", "track one");
  // Stands in for the rename step: it moves nothing and reports the error a rename between two
  // file systems gives, so the fallback can be tested on one disk.
  const auto acrossFileSystems = [](const fs::path&, const fs::path&, std::error_code& ec) {
    ec = std::make_error_code(std::errc::cross_device_link);
  };
  EXPECT_EQ(adoptOldCache(oldDir, newDir, acrossFileSystems), OldCache::Dropped);
  EXPECT_FALSE(fs::exists(oldDir));
  // Dropped means the files are deleted, not copied: the new folder isn't even created.
  EXPECT_FALSE(fs::exists(newDir));
}

TEST_F(AppFolders, AnOldCacheBesideANewOneIsDroppedAndTheNewOneKept) {
  put(oldDir / "a1b2.mp3", "old");
  put(newDir / "a1b2.mp3", "new");
  EXPECT_EQ(adoptOldCache(oldDir, newDir), OldCache::Dropped);
  EXPECT_FALSE(fs::exists(oldDir));
  // Both files have the same name, so "new" shows that the old one neither replaced it nor was
  // merged over it.
  EXPECT_EQ(get(newDir / "a1b2.mp3"), "new");
}

TEST_F(AppFolders, ALinkInPlaceOfTheOldCacheIsRemovedWithoutFollowingIt) {
  const fs::path elsewhere = root / "someone_elses";
  put(elsewhere / "precious.txt", "keep me");
  fs::create_directory_symlink(elsewhere, oldDir);
  EXPECT_EQ(adoptOldCache(oldDir, newDir), OldCache::Dropped);
  // symlink_status looks at the link itself; a plain exists(oldDir) would follow it and answer for
  // the target folder, which must survive.
  EXPECT_FALSE(fs::exists(fs::symlink_status(oldDir)));
  EXPECT_FALSE(fs::exists(fs::symlink_status(newDir)));  // nothing was moved through the link
  EXPECT_EQ(get(elsewhere / "precious.txt"), "keep me");
}

TEST_F(AppFolders, ALinkInsideTheOldCacheMovesAsALinkAndIsNotFollowedWhenDropped) {
  const fs::path elsewhere = root / "someone_elses";
  put(elsewhere / "precious.txt", "keep me");
  put(oldDir / "a1b2.mp3", "track");
  fs::create_directory_symlink(elsewhere, oldDir / "planted");
  // The failing rename forces the old folder to be deleted, the path on which following the inner
  // link would destroy the files it points to.
  const auto acrossFileSystems = [](const fs::path&, const fs::path&, std::error_code& ec) {
    ec = std::make_error_code(std::errc::cross_device_link);
  };
  EXPECT_EQ(adoptOldCache(oldDir, newDir, acrossFileSystems), OldCache::Dropped);
  EXPECT_FALSE(fs::exists(oldDir));
  EXPECT_EQ(get(elsewhere / "precious.txt"), "keep me");
}

TEST_F(AppFolders, NoOldCacheIsNothingToDo) {
  EXPECT_EQ(adoptOldCache(oldDir, newDir), OldCache::None);
  // With nothing to adopt, the new folder isn't created as a side effect.
  EXPECT_FALSE(fs::exists(newDir));
}

}  // namespace
}  // namespace vorn::backend
