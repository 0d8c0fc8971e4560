// Sign-in to the course menu and back out again, end to end: the driver runs the real app
// against the reference school server, started by the test with a database seeded by the
// admin tool and a CA the test made.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <thread>

#include "core/profile.h"
#include "e2e/driver_harness.h"
#include "tls_fixture.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace e2e;

constexpr const char* kKey = "89abcdef0123456789abcdef01234567";
constexpr const char* kPassword = "Demo-pass1";

// The reference server on a free loopback port, with the demo accounts.
class ReferenceServer {
 public:
  explicit ReferenceServer(const fs::path& dir) : dir_(dir) {
    testing::TestCa ca("Vorn Menu E2E Root");
    const auto identity = ca.issueServer("127.0.0.1");
    testing::writeFile(dir / "ca.pem", ca.certPem());
    testing::writeFile(dir / "server.pem", identity.certPem);
    testing::writeFile(dir / "server.key", identity.keyPem);
    testing::writeFile(dir / "shared_key", std::string(kKey) + "\n");
    fs::create_directories(dir / "content");
    testing::writeFile(dir / "server.conf", "port = 0\ncert_file = server.pem\nkey_file = server.key\n"
                                            "shared_key_file = shared_key\ndatabase = vorn.db\ncontent_dir = content\n"
                                            "log_file = server.log\nargon2_time_cost = 1\nargon2_memory_kib = 1024\n");
    const std::string conf = (dir / "server.conf").string();
    ok_ = runProcess({VORN_ADMIN, "--config", conf, "init"}) == 0 &&
          runProcess({VORN_ADMIN, "--config", conf, "seed-demo", "--password", kPassword, "--accounts-out",
                   (dir / "accounts.txt").string()}) == 0;
    if (!ok_) return;
    pid_ = spawnProcess({VORN_SERVER, "--config", conf});
    if (pid_ < 0) {
      ok_ = false;
      return;
    }
    // The server names its port in its log once it listens.
    const std::regex listening("listening on https://127\\.0\\.0\\.1:([0-9]+)");
    for (int i = 0; i < 500 && port_ == 0; ++i) {
      std::smatch m;
      const std::string log = fs::exists(dir / "server.log") ? testing::readFile(dir / "server.log") : "";
      if (std::regex_search(log, m, listening)) port_ = std::stoi(m[1]);
      else std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ok_ = port_ != 0;
  }
  ~ReferenceServer() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  bool ok() const { return ok_; }
  std::string url() const { return "https://127.0.0.1:" + std::to_string(port_); }
  std::string log() const { return testing::readFile(dir_ / "server.log"); }

 private:
  fs::path dir_;
  pid_t pid_ = -1;
  int port_ = 0;
  bool ok_ = false;
};

class MenuEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server.ok()) << server.log(); }
  // Each run starts as a new installation (its own data folder), so remembered inputs of
  // an earlier run do not mix with what the script types.
  std::vector<std::string> args() {
    data = tmp / ("data" + std::to_string(++runs));
    return {"--api-host", server.url(), "--shared-key", kKey, "--extra-ca", (tmp / "ca.pem").string(), "--data-dir",
            data.string()};
  }
  std::string dump() const { return "dump " + (tmp / "dump.json").string() + "\n"; }
  static std::string signIn(const std::string& edition, const std::string& account) {
    return "tap m_btnLang\ntap m_select" + std::string(edition == "tw" ? "TW" : "CN") + "\ntap inputUid\ntype " + account +
           "\ntap inputPwd\ntype " + kPassword + "\ntap m_submit\n";
  }
  DriverRun run(const std::string& script) { return runDriver(args(), script, tmp.path()); }

  testing::TempFolder tmp;
  ReferenceServer server{tmp.path()};
  fs::path data;
  int runs = 0;
};

TEST_F(MenuEndToEnd, HeldCoursesAreUncoveredAndTheBookEntryOpensItsUnitsPage) {
  const fs::path shots = VORN_SCREENSHOT_DIR;
  fs::create_directories(shots);
  // demo_one holds picture book A only: entries 1, 4 and 5 open, phonics and advance covered.
  const DriverRun r = run(signIn("tw", "demo_one") + "wait-scene SelectMain 20\nsleep 1\n" + dump() + "screenshot " +
                          (shots / "menu_tw.png").string() + "\n");
  ASSERT_EQ(r.exitCode, 0) << r.err << server.log();
  EXPECT_EQ(obj(r, "m_bookT")["visible"], false);
  EXPECT_EQ(obj(r, "m_bookTS")["visible"], false);
  EXPECT_EQ(obj(r, "m_bookEFL")["visible"], false);
  EXPECT_EQ(obj(r, "m_bookP")["visible"], true);
  EXPECT_EQ(obj(r, "m_bookA")["visible"], true);
  EXPECT_EQ(obj(r, "btnBookA")["visible"], true) << "the entrance has shown every entry";
  EXPECT_EQ(obj(r, "Title")["text"], "Kalo英語");

  // The tap shakes the entry; the units page opens about 0.7 s later, not at once.
  const std::string toMenu = signIn("tw", "demo_one") + "wait-scene SelectMain 20\nsleep 1\ntap btnBookT\n";
  const DriverRun early = run(toMenu + "sleep 0.55\n" + dump() + "wait-scene SelectA 5\n");
  ASSERT_EQ(early.exitCode, 0) << early.err;
  EXPECT_EQ(early.dump["scene"], "SelectMain") << "still on the menu 0.55 s after the tap";
  const DriverRun late = run(toMenu + "sleep 0.85\n" + dump());
  ASSERT_EQ(late.exitCode, 0) << late.err;
  EXPECT_EQ(late.dump["scene"], "SelectA") << "the units page 0.85 s after the tap";
}

TEST_F(MenuEndToEnd, LogOutReturnsToLoginWithTheClearedProfile) {
  const DriverRun r = run(signIn("tw", "demo") + "wait-scene SelectMain 20\nsleep 0.5\ntap LogoutButton\n"
                          "tap LogoutConfirmButton\nwait-scene Login 5\nframes 2\n" + dump());
  ASSERT_EQ(r.exitCode, 0) << r.err << server.log();
  EXPECT_EQ(r.dump["history"], json::array({"Login", "SelectMain", "Login"}));
  EXPECT_EQ(obj(r, "inputUid")["text"], "");
  // The menu's log-out clears every key of the profile.
  EXPECT_EQ(testing::readFile(data / "myPlayer"),
            serializeProfile(playerState{}, ProfileKeys::All, ""));
}

TEST_F(MenuEndToEnd, SimplifiedEditionGoesThroughTheMenuToTheUnitsPage) {
  const fs::path shots = VORN_SCREENSHOT_DIR;
  const DriverRun r = run(signIn("cn", "demo") + "wait-scene SelectA 20\nframes 2\n" + dump() + "screenshot " +
                          (shots / "units_cn.png").string() + "\n");
  ASSERT_EQ(r.exitCode, 0) << r.err << server.log();
  EXPECT_EQ(r.dump["history"], json::array({"Login", "SelectMain", "SelectA"}));
  EXPECT_EQ(obj(r, "Title")["text"], "Kalo英语");
}

TEST_F(MenuEndToEnd, MenuOfTheTraditionalEditionForAnAccountHoldingEverything) {
  const fs::path shots = VORN_SCREENSHOT_DIR;
  const DriverRun r = run(signIn("tw", "demo") + "wait-scene SelectMain 20\nsleep 1.2\n" + dump() + "screenshot " +
                          (shots / "menu_tw_all.png").string() + "\n");
  ASSERT_EQ(r.exitCode, 0) << r.err << server.log();
  for (const char* cover : {"m_bookT", "m_bookP", "m_bookA", "m_bookTS", "m_bookEFL"})
    EXPECT_EQ(obj(r, cover)["visible"], false) << cover;
}

}  // namespace
}  // namespace vorn
