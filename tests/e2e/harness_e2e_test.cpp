// The harness itself: what an end-to-end test starts (the reference server, the driver)
// dies with the test process however that process ends, so that a crashing test reports
// its own failure and leaves neither a process nor ctest's output pipe behind.
#include <fcntl.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/driver_harness.h"
#include "tls_fixture.h"

extern char** environ;

namespace vorn {
namespace {

using Clock = std::chrono::steady_clock;

// Reads `fd` into `text` until its end (true) or `until` (false).
bool readToEnd(int fd, std::string& text, Clock::time_point until) {
  char buf[4096];
  while (Clock::now() < until) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) return true;
    if (n > 0) text.append(buf, static_cast<size_t>(n));
  }
  return false;
}

// Reaps `pid` (an orphan handed to this process, its subreaper) within `until`; its wait
// status, or -1 when it is still running then.
int reapBy(pid_t pid, Clock::time_point until) {
  int status = 0;
  while (Clock::now() < until) {
    if (::waitpid(pid, &status, WNOHANG) == pid) return status;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return -1;
}

TEST(HarnessDumpReading, APathTheDumpLacksFailsTheTestNamingThePath) {
  // A dump taken after the app left the player for the login screen: no audio outputs.
  const nlohmann::json login = nlohmann::json::parse(
      R"({"scene": "Login", "audios": [], "screen": {"orientation": "auto"},
          "root": {"name": "Canvas", "kind": "panel", "text": "hi"}})");
  struct Case {
    std::string path, says;
  };
  for (const Case& c : {Case{"audios/0/playing", R"(no "audios/0/playing": no entry 0 in the array "audios" of 0)"},
                        Case{"videos/0/url", R"(no "videos/0/url": no key "videos" in a JSON object)"},
                        Case{"screen/sleepNever", R"(no "screen/sleepNever": no key "sleepNever" in "screen")"},
                        Case{"scene/name", R"(no "scene/name": "scene" is string, not an object or array)"},
                        Case{"audios/first", R"(no "audios/first": "first" is no index of the array "audios")"}}) {
    nlohmann::json got = "untouched";
    EXPECT_NONFATAL_FAILURE(got = e2e::at(login, c.path), c.says);
    EXPECT_TRUE(got.is_null()) << c.path;
  }
  nlohmann::json text;
  EXPECT_NONFATAL_FAILURE(text = e2e::at(login.at("root"), "image"), R"(no key "image" in object "Canvas")");

  // What is there comes back as it is, and the dump is left as it was.
  EXPECT_EQ(e2e::at(login, "scene"), "Login");
  EXPECT_EQ(e2e::at(login, "screen/orientation"), "auto");
  EXPECT_EQ(e2e::at(login, "root/text"), "hi");
  EXPECT_EQ(e2e::at(login, "audios"), nlohmann::json::array());
  EXPECT_EQ(e2e::at(login, ""), login);
  EXPECT_FALSE(login.contains("videos"));
}

TEST(HarnessLifetime, TheServerAndTheDriverDieWithATestProcessThatCrashes) {
  // Orphans of the probe come to this process, so that it can see how they end and, when
  // they do not, end them itself.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  for (const auto& [mode, signal] : std::vector<std::pair<std::string, int>>{{"segv", SIGSEGV}, {"abort", SIGABRT}}) {
    SCOPED_TRACE(mode);
    testing::TempFolder dir;
    int out[2];
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    // The pipe stands for ctest's: the probe's standard output, inherited by what it starts.
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    std::vector<std::string> env{"VORN_PROBE_DIR=" + dir.path().string()};
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string probePath = VORN_CRASH_PROBE, modeArg = mode;
    char* argv[] = {probePath.data(), modeArg.data(), nullptr};
    pid_t probe = -1;
    const int rc = ::posix_spawn(&probe, argv[0], &fa, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&fa);
    ::close(out[1]);
    ASSERT_EQ(rc, 0);

    const int probeStatus = reapBy(probe, Clock::now() + std::chrono::seconds(60));
    if (probeStatus == -1) {
      ::kill(probe, SIGKILL);
      ::waitpid(probe, nullptr, 0);
    }
    ASSERT_TRUE(probeStatus != -1 && WIFSIGNALED(probeStatus)) << "the probe did not crash: " << probeStatus;
    EXPECT_EQ(WTERMSIG(probeStatus), signal);

    // Its output ends within seconds of its death: nothing it started still holds the pipe.
    std::string text;
    EXPECT_TRUE(readToEnd(out[0], text, Clock::now() + std::chrono::seconds(10)))
        << "the pipe was still open 10 s after the test process died";
    ::close(out[0]);

    // The probe's own lines among what the admin tool printed there.
    std::map<std::string, pid_t> started;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
      for (const std::string role : {"server", "driver"})
        if (line.rfind(role + " ", 0) == 0) started[role] = std::atoi(line.c_str() + role.size() + 1);
    ASSERT_EQ(started.size(), 2u) << text;
    ASSERT_GT(started["server"], 0) << text;
    ASSERT_GT(started["driver"], 0) << text;
    const auto until = Clock::now() + std::chrono::seconds(5);
    for (const auto& [role, pid] : started) {
      const int status = reapBy(pid, until);
      if (status == -1) {
        ADD_FAILURE() << "the " << role << " outlived the crashed test process";
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        continue;
      }
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << role << " ended with status " << status;
    }
  }
}

}  // namespace
}  // namespace vorn
