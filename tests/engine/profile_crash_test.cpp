// A process writing "myPlayer" killed with SIGKILL at random moments: after each kill the
// file holds the old or the new profile whole, and the next start reads it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include "backends/files/dir_file_store.h"
#include "core/profile.h"
#include "headless/fakes.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;

playerState profileOf(const std::string& uid, const std::string& name) {
  playerState p;
  p.uid = uid;
  p.islogin = 1;
  p.name = name;
  p.school_name = "Sunny Bay School";
  p.a_expiry = "2026-08-31";
  p.device_id = "0123456789abcdef0123456789abcdef";
  p.language = "tw";
  return p;
}

int moments() {
  const char* v = std::getenv("VORN_CRASH_MOMENTS");
  return v ? std::atoi(v) : 1000;
}

TEST(ProfileCrash, AKilledWriterLeavesTheOldOrTheNewProfileWhole) {
  const fs::path dir = fs::temp_directory_path() / ("vorn_crash_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  // No password: the text of each record is then the same on every write.
  const playerState oldP = profileOf("amy", "王小明");
  const playerState newP = profileOf("bob-with-a-much-longer-account-name", std::string(2000, 'n'));
  const std::string oldText = serializeProfile(oldP, ProfileKeys::All, "");
  const std::string newText = serializeProfile(newP, ProfileKeys::All, "");

  std::mt19937 random(20260101);
  int killed = 0, midWrite = 0, sawOld = 0, sawNew = 0;
  for (int i = 0; i < moments(); ++i) {
    headless::FakeKeyStore keys;
    headless::CapturingLog log;
    backend::DirFileStore files(dir);
    ProfileStore store(files, keys, log);
    ASSERT_TRUE(store.write(oldP));

    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The writer: the new profile, then back and forth, until killed.
      ::close(ready[0]);
      const char go = 1;
      if (::write(ready[1], &go, 1) != 1) ::_exit(2);
      for (int k = 0;; ++k) store.write(k % 2 == 0 ? newP : oldP);
    }
    ::close(ready[1]);
    char go = 0;
    ASSERT_EQ(::read(ready[0], &go, 1), 1);
    ::close(ready[0]);
    // Within the first few writes, at a random moment.
    std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 3000)(random)));
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    ++killed;
    if (fs::exists(dir / "myPlayer.tmp")) ++midWrite;

    // The next start.
    backend::DirFileStore again(dir);
    const auto text = again.read(kProfileFile);
    ASSERT_TRUE(text.has_value()) << "moment " << i;
    ASSERT_TRUE(*text == oldText || *text == newText) << "moment " << i << ": damaged profile of "
                                                       << text->size() << " bytes";
    (*text == oldText ? sawOld : sawNew) += 1;
    ProfileStore reader(again, keys, log);
    const playerState p = reader.read();
    ASSERT_TRUE(p == oldP || p == newP) << "moment " << i;
    // A later write goes through despite a leftover temporary file.
    ASSERT_TRUE(reader.write(newP));
    ASSERT_EQ(*again.read(kProfileFile), newText);
  }
  fs::remove_all(dir);
  std::printf("killed %d writers: %d in the middle of a write, %d left the old profile, %d the new\n", killed,
              midWrite, sawOld, sawNew);
  // The moments did hit writes, and both outcomes occurred: the test exercised what it claims.
  EXPECT_GT(midWrite, 0);
  EXPECT_GT(sawOld, 0);
  EXPECT_GT(sawNew, 0);
}

}  // namespace
}  // namespace vorn
