/*
 * Tests the directory-backed file store on a real file system, and then the profile store and
 * track cache on top of it. The fixture names a fresh folder per test but does not create it, so a
 * first write has to make it. Files, links, pipes and loose permissions are planted behind the
 * store's back, and the results are checked both through the store and by direct file system
 * calls. The later tests use the same set-ups to see that a refused read or a failed write ends as
 * an empty profile or an uncached track.
 */
#include "backends/files/dir_file_store.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "core/profile.h"
#include "engine/track_cache.h"
#include "headless/fakes.h"

namespace vorn::backend {
namespace {

namespace fs = std::filesystem;

struct DirStore : ::testing::Test {
  // Process id plus test name keeps test processes running side by side out of each other's
  // folders.
  fs::path dir = fs::temp_directory_path() / ("vorn_files_" + std::to_string(::getpid()) + "_" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
  void TearDown() override {
    // The error_code overload does not throw if the test made no folder. remove_all deletes links
    // themselves, so the planted links to /dev/zero are just unlinked.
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
  // The mask drops the file type bits from st_mode; 0600 is read and write for the owner alone.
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
  // A replacement is built as a second file while the old one still exists, so it would carry
  // another inode number. The same number shows that the write was skipped.
  EXPECT_EQ(again.st_ino, first.st_ino) << "not replaced";
  struct Case {
    const char* what;
    std::string text;
  };
  // Each text replaces the one before it: "tw" to "cn" differs at equal length, "cn" to "cn!" only
  // adds to the end, "cn!" to "c" only cuts it. A comparison by size alone, or by the shorter
  // length, would miss one of these. The empty text must read back as a present, empty file.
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
  // The root is one level below the test folder, so "../escape" would land in the test folder,
  // where the check below looks and TearDown cleans up.
  DirFileStore s(dir / "data");
  for (const char* bad : {"", ".", "..", "../escape", "a/b", "/etc/passwd"}) {
    EXPECT_FALSE(s.write(bad, "x", nullptr)) << bad;
    EXPECT_FALSE(s.read(bad).has_value()) << bad;
  }
  EXPECT_FALSE(fs::exists(dir / "escape"));
}

// Plants a file without going through the store, so none of the store's rules on names, size or
// permissions apply.
void put(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(DirStore, ReadsOnlyRegularFilesAndNeverFollowsALink) {
  DirFileStore s(dir);
  put(dir / "elsewhere", R"({"uid":"amy"})");
  fs::create_symlink(dir / "elsewhere", dir / "linked");
  // /dev/zero has no end, so a read that followed this link would not finish by reaching the end
  // of the file.
  fs::create_symlink("/dev/zero", dir / "zero");
  fs::create_directories(dir / "folder");
  struct Case {
    const char* name;
    const char* reason;
  } cases[] = {{"linked", "symbolic link"}, {"zero", "symbolic link"}, {"folder", "not a regular file"}};
  for (const auto& c : cases) {
    std::string why;
    EXPECT_FALSE(s.read(c.name, &why).has_value()) << c.name;
    EXPECT_NE(why.find(c.reason), std::string::npos) << c.name << ": " << why;
    EXPECT_FALSE(s.exists(c.name)) << c.name;
  }
  // A device file itself (not through a link) is refused as well.
  DirFileStore devices("/dev");
  std::string why;
  EXPECT_FALSE(devices.read("zero", &why).has_value());
  EXPECT_NE(why.find("not a regular file"), std::string::npos) << why;
  // A missing file is no fault.
  why = "x";
  // The preset "x" shows that read clears the reason for a missing file, rather than leaving the
  // caller's old text in it.
  EXPECT_FALSE(s.read("missing", &why).has_value());
  EXPECT_EQ(why, "");
  EXPECT_EQ(s.read("elsewhere", &why).value(), R"({"uid":"amy"})");
}

TEST_F(DirStore, APipeInPlaceOfTheFileDoesNotBlockTheRead) {
  DirFileStore s(dir);
  // mkfifo does not create parent folders, and nothing has been written through the store yet.
  fs::create_directories(dir);
  ASSERT_EQ(::mkfifo((dir / "myPlayer").c_str(), 0600), 0);
  // Should the read block, a writer opens the pipe after three seconds to free it.
  std::thread release([fifo = dir / "myPlayer"] {
    std::this_thread::sleep_for(std::chrono::seconds(3));
    // With O_NONBLOCK, opening a pipe that has no reader fails at once, so this thread ends even
    // when the read returned long ago.
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
  });
  const auto start = std::chrono::steady_clock::now();
  std::string why;
  EXPECT_FALSE(s.read("myPlayer", &why).has_value());
  // Taken before the join, which itself waits out the three seconds. A read freed only by the
  // writer would take about 3 s and fail the 1 s bound.
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  release.join();
  EXPECT_LT(took, 1.0);
  EXPECT_NE(why.find("not a regular file"), std::string::npos) << why;
}

TEST_F(DirStore, AFileLargerThanTheLimitIsRefused) {
  // The limit is inclusive: 16 bytes are read, 17 are refused.
  DirFileStore s(dir, 16);
  put(dir / "fits", std::string(16, 'a'));
  put(dir / "big", std::string(17, 'a'));
  EXPECT_EQ(s.read("fits").value(), std::string(16, 'a'));
  std::string why;
  EXPECT_FALSE(s.read("big", &why).has_value());
  EXPECT_NE(why.find("larger than 16 bytes"), std::string::npos) << why;
  // The app's default limit is far above a real profile and far below memory exhaustion.
  DirFileStore app(dir);
  put(dir / "huge", std::string(8 * 1024 * 1024, ' '));
  EXPECT_FALSE(app.read("huge").has_value());
}

TEST_F(DirStore, APlantedProfileIsTheEmptyRecordWithAWarning) {
  DirFileStore files(dir);
  headless::FakeKeyStore keys;
  headless::CapturingLog log;
  ProfileStore store(files, keys, log);
  put(dir / "real", R"({"uid":"amy","pwd":"plain-secret","islogin":1})");
  fs::create_symlink(dir / "real", dir / "myPlayer");
  fs::create_symlink("/dev/zero", dir / "myLanguage");
  // The link's target holds a readable record for "amy", so an empty record here shows that the
  // link was not followed.
  EXPECT_EQ(store.read(), playerState{});
  EXPECT_EQ(store.readLanguage(), std::nullopt);
  EXPECT_TRUE(log.contains("profile ignored as damaged")) << log.all();
  EXPECT_TRUE(log.contains("edition file ignored")) << log.all();
  EXPECT_FALSE(log.contains("plain-secret"));
}

TEST_F(DirStore, RemoveDeletesTheFileOrALinkButNotItsTarget) {
  DirFileStore s(dir);
  ASSERT_TRUE(s.write("myPlayer", "x", nullptr));
  EXPECT_TRUE(s.remove("myPlayer"));
  EXPECT_FALSE(fs::exists(dir / "myPlayer"));
  // Success means that the file is absent afterwards, not that something was deleted.
  EXPECT_TRUE(s.remove("myPlayer"));  // already gone
  put(dir / "target", "keep");
  fs::create_symlink(dir / "target", dir / "myPlayer");
  EXPECT_TRUE(s.remove("myPlayer"));
  // symlink_status looks at the link itself, where a plain exists would look at its target.
  EXPECT_FALSE(fs::is_symlink(fs::symlink_status(dir / "myPlayer")));
  EXPECT_EQ(s.read("target").value(), "keep");
  EXPECT_FALSE(s.remove("../target"));
}

// A file size limit makes every write of the profile fail as on a full disk.
class NoRoomForWrites {
 public:
  explicit NoRoomForWrites(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &old_);
    // Exceeding the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets the
    // write return an error instead, so this must come before the limit is lowered.
    oldHandler_ = ::signal(SIGXFSZ, SIG_IGN);
    rlimit lim = old_;
    // Only the soft limit drops; the hard one stays, so the destructor may raise it again without
    // privileges.
    lim.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &lim);
  }
  // The limit holds for the whole process, so it is lifted at the end of the scope, and before the
  // old signal handler returns.
  ~NoRoomForWrites() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    ::signal(SIGXFSZ, oldHandler_);
  }

 private:
  rlimit old_{};
  sighandler_t oldHandler_;
};

TEST_F(DirStore, ALogoutOnAFullDiskLeavesNoRememberedPassword) {
  DirFileStore files(dir);
  headless::FakeKeyStore keys;
  headless::CapturingLog log;
  ProfileStore store(files, keys, log);
  playerState p;
  p.uid = "amy";
  p.pwd = "secret";
  p.islogin = 1;
  ASSERT_TRUE(store.write(p));
  {
    NoRoomForWrites full(8);
    // The 21 bytes exceed the limit of 8. Without this probe, a limit that had no effect would let
    // the next check pass by an ordinary write.
    EXPECT_FALSE(files.write("probe", "more than eight bytes", nullptr));  // the disk is "full"
    // Reports success although no cleared record can be written, because removing the file needs
    // no room and forgets the password just as well.
    EXPECT_TRUE(store.writeCleared(ProfileKeys::Account));
  }
  EXPECT_FALSE(fs::exists(dir / "myPlayer"));
  EXPECT_FALSE(fs::exists(dir / "myPlayer.tmp"));
  const playerState next = store.read();
  EXPECT_EQ(next.uid, "");
  EXPECT_EQ(next.pwd, "");
  EXPECT_EQ(next.islogin, 0);
  EXPECT_TRUE(log.contains("the profile was removed instead")) << log.all();
}

// The track cache's folder replaced by a link (to a folder the attacker chose): the cache
// neither writes into the link's target nor reads from it, and works again once its own
// folder is back.
TEST_F(DirStore, AFolderReplacedByALinkIsNeitherWrittenNorReadThrough) {
  const fs::path target = dir / "elsewhere";
  fs::create_directories(target);
  put(target / "tracks.json", R"({"tracks":[]})");
  fs::create_symlink(target, dir / "tracks");
  // Here the store's root is itself the link, unlike the earlier tests, where a link stood in
  // place of a file inside the root.
  DirFileStore files(dir / "tracks", 1 << 20, DirFileStore::Durability::Replaceable);
  headless::CapturingLog log;
  engine::TrackCache cache(files, log);
  const std::string url = "https://content.example.test/advance/B1/u1-1.mp3";
  EXPECT_FALSE(cache.store(url, "ID3 a whole track", "\"e1\"", ""));
  // A track that could not be written must not stay listed in memory either.
  EXPECT_EQ(cache.find(url), nullptr);
  // Nothing reached the target: the file that was there, unchanged, and nothing else.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(target)) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"tracks.json"});
  EXPECT_EQ(readAll(target / "tracks.json"), R"({"tracks":[]})");
  // Nor is anything read, seen or removed through the link.
  std::string why;
  EXPECT_FALSE(files.read("tracks.json", &why).has_value());
  EXPECT_EQ(why, (dir / "tracks").string() + " is not a folder (a link or a file)");
  EXPECT_FALSE(files.exists("tracks.json"));
  // Unlike a missing file, which counts as removed, a root that is a link makes remove fail.
  EXPECT_FALSE(files.remove("tracks.json"));
  EXPECT_TRUE(fs::exists(target / "tracks.json"));
  EXPECT_TRUE(log.contains("cannot keep a track")) << log.all();

  // The cache's own folder again: it is made and used.
  fs::remove(dir / "tracks");
  // The same cache object and address as before, so the earlier failure must not be remembered.
  EXPECT_TRUE(cache.store(url, "ID3 a whole track", "\"e1\"", ""));
  EXPECT_TRUE(fs::is_directory(fs::symlink_status(dir / "tracks")));
  EXPECT_EQ(cache.read(url).value_or(""), "ID3 a whole track");
}

}  // namespace
}  // namespace vorn::backend
