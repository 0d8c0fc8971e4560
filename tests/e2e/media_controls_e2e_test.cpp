// The desktop's media controls end to end: the driver signs in to the reference server and
// opens the book video player with a private session bus (a dbus-daemon of the test's own);
// the test reads the player's MPRIS properties and calls its methods with gdbus while the
// driver runs, and reads what they did in the driver's dumps. The media keys, pressed
// through the driver, act as the player's buttons. Without a session bus the player plays
// as ever.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "e2e/driver_harness.h"
#include "e2e/reference_server.h"
#include "tls_fixture.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace e2e;
using namespace std::chrono_literals;

// Pairs a scripted app run with a test process that talks to it from outside. The fixture starts
// the reference server and a bus, makes two short clips and builds script pieces; each test joins
// those pieces into one script, so nothing can be sent to the driver once it runs. The first test
// therefore keeps in step by polling for dump files and making its gdbus calls during the script's
// sleeps and waits, while the other two let the driver finish and judge its dumps and log
// afterwards. Output files carry running numbers, so each call and each run keeps its own.
constexpr const char* kPlayer = "/org/mpris/MediaPlayer2";

// The program `name` as found on PATH ("" when it is not there).
std::string onPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  // Without PATH, the two usual system folders are searched.
  std::string dirs = path ? path : "/usr/bin:/bin";
  // For "/a:/b" (size 5) the rounds cover 0 to 2 and 3 to 5; start then becomes 6 and the loop
  // ends. The last entry has no colon, so min() turns npos into the size.
  for (size_t start = 0; start <= dirs.size();) {
    const size_t end = std::min(dirs.find(':', start), dirs.size());
    const fs::path candidate = fs::path(dirs.substr(start, end - start)) / name;
    // An empty entry (end == start) is skipped, so the current folder is never searched by way of
    // one.
    if (end > start && ::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    start = end + 1;
  }
  return {};
}

// Waits for `pid` to end, at most `limit`; kills it then. Its exit code, or -1.
int waitFor(pid_t pid, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  int status = 0;
  // WNOHANG makes waitpid return 0 while the child still runs, which lets the loop watch the clock
  // between looks.
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > end) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      // ADD_FAILURE rather than a fatal assertion, which cannot be used in a function that returns
      // a value. The child has been killed and reaped by then, so no zombie is left.
      ADD_FAILURE() << "process " << pid << " did not end in time";
      return -1;
    }
    std::this_thread::sleep_for(20ms);
  }
  // A process ended by a signal has no exit code and gives -1, so a crash cannot pass for a clean
  // 0.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A session bus of the test's own, gone with the test.
class PrivateBus {
 public:
  explicit PrivateBus(const fs::path& dir) : socket_(dir / "bus") {
    // With --nofork the daemon stays the spawned process itself, so pid_ is the one the destructor
    // has to stop.
    pid_ = spawnProcess({onPath("dbus-daemon"), "--session", "--nofork", "--nopidfile", "--address=unix:path=" + socket_.string()},
                        dir / "bus.out", dir / "bus.err");
    // The socket file is the sign that the daemon is up. The wait ends after about 5 s (250 times
    // 20 ms) without an error; ok() tells the caller how it went.
    for (int i = 0; i < 250 && !fs::exists(socket_); ++i) std::this_thread::sleep_for(20ms);
  }
  ~PrivateBus() { stopProcess(pid_); }
  bool ok() const { return pid_ > 0 && fs::exists(socket_); }
  std::string address() const { return "unix:path=" + socket_.string(); }

 private:
  fs::path socket_;
  pid_t pid_ = -1;
};

class MediaControlsEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.ok()) << server.log();
    ASSERT_TRUE(bus.ok()) << "dbus-daemon did not start: " << testing::readFile(tmp / "bus.err");
    fs::create_directories(tmp / "content/mp4");
    // Page 7, which toPlayer() opens, and the page after it, so that Next has a clip to go to. The
    // 30 s length outlasts the sleeps of the scripts and is checked again in the metadata.
    for (const char* code : {"C3P7", "C3P8"}) {
      const std::string cmd =
          "ffmpeg -v error -y -f lavfi -i testsrc2=size=320x180:rate=25 -f lavfi -i sine=frequency=440 -t 30 "
          "-c:v libx264 -preset ultrafast -b:v 200k -pix_fmt yuv420p -c:a aac -movflags +faststart '" +
          (tmp / "content/mp4" / (std::string(code) + ".mp4")).string() + "'";
      ASSERT_EQ(std::system(cmd.c_str()), 0) << "ffmpeg";
    }
  }
  // Every call counts runs up and names a new data folder (data1, data2), so call it once for each
  // driver run. The bus is passed as an option: an address, or "none" to run without one.
  std::vector<std::string> args(const std::string& sessionBus) {
    return {"--api-host",   server.url(), "--shared-key", kSharedKey, "--extra-ca", (tmp / "ca.pem").string(),
            "--data-dir",   (tmp / ("data" + std::to_string(++runs))).string(), "--session-bus", sessionBus};
  }
  // Only builds the script line; the file appears when the driver reaches it.
  std::string dumpTo(const std::string& name) const { return "dump " + (tmp / name).string() + "\n"; }
  json read(const std::string& name) const { return readDump(tmp / name); }
  // From sign-in to the book video player on unit C3 (bookno 13), page 7, playing.
  static std::string toPlayer() {
    return signInScript("cn") +
           "wait-scene SelectA 20\nsleep 0.6\ntap-bound startSelectB 13\nwait-scene SelectB 5\nsleep 0.6\n"
           "tap-bound startVideo 7\nwait-scene MoviePlayer/Scenes/VideoPlayer 5\nwait-hidden LoadingPanel 15\n";
  }
  // Waits until the driver has written the dump `name` (it writes dumps whole).
  bool waitForDump(const std::string& name, std::chrono::seconds limit = 60s) {
    // If the driver dies early, this still waits out the whole limit before returning false;
    // callers then print the driver's log.
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      if (fs::exists(tmp / name)) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }
  // What gdbus prints for a call on the private bus.
  std::string gdbus(std::vector<std::string> call) {
    // The address is given outright, so the call does not depend on the bus of the desktop running
    // the test.
    std::vector<std::string> argv{onPath("gdbus"), "call", "--address", bus.address(), "--timeout", "10"};
    argv.insert(argv.end(), call.begin(), call.end());
    const fs::path out = tmp / ("gdbus" + std::to_string(++calls) + ".out");
    const pid_t pid = spawnProcess(argv, out, tmp / "gdbus.err");
    if (pid < 0) return "cannot start gdbus";
    // Longer than gdbus's own 10 s timeout, so gdbus normally gives up first and writes its reason
    // to gdbus.err. The exit code is not used: a failed call leaves no reply on standard output,
    // and the comparison with the expected text fails.
    waitFor(pid, 20s);
    return testing::readFile(out);
  }
  std::string property(const std::string& dest, const std::string& interface, const std::string& name) {
    // Get returns a variant inside a tuple, so a string property prints as (<'Playing'>,) and a
    // newline.
    return gdbus({"--dest", dest, "--object-path", kPlayer, "--method", "org.freedesktop.DBus.Properties.Get", interface, name});
  }
  std::string method(const std::string& dest, const std::string& name) {
    // These methods return nothing, so a call that succeeded prints an empty tuple, "()".
    return gdbus({"--dest", dest, "--object-path", kPlayer, "--method", "org.mpris.MediaPlayer2.Player." + name});
  }
  std::string names() {
    return gdbus({"--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus", "--method",
                  "org.freedesktop.DBus.ListNames"});
  }

  // Declared first and so destroyed last: the server and the bus, which work inside this folder,
  // are stopped before it goes.
  testing::TempFolder tmp;
  ReferenceServer server{tmp.path(), kSharedKey, kDemoPassword};
  PrivateBus bus{tmp.path()};
  int runs = 0, calls = 0;
};

// The order is fixed by the script: PlayPause must land in the 4 s sleep after ready.json, and
// Next must come within 30 s of paused.json, when the driver waits for the loading panel to show.
TEST_F(MediaControlsEndToEnd, TheBookVideoPlayerIsAMediaPlayerOfTheSessionBusWhileItIsOpen) {
  // Each dump opens a window in which the test calls the player; a wait for the loading
  // panel waits for the test's Next.
  const std::string script = "frames 5\n" + dumpTo("login.json") + "sleep 1\n" + toPlayer() +
                             "tap-bound LoopButtonEvent\ntap-bound LoopButtonEvent\nsleep 0.5\n" + dumpTo("ready.json") +
                             "sleep 4\n" + dumpTo("paused.json") + "wait-visible LoadingPanel 30\n"
                             "wait-hidden LoadingPanel 15\nsleep 0.5\n" + dumpTo("next.json") + "sleep 4\n"
                             "tap-bound QuitButtonEvent\nwait-scene SelectB 5\nsleep 0.5\n" + dumpTo("quit.json") +
                             "sleep 4\n";
  testing::writeFile(tmp / "script.txt", script);
  std::vector<std::string> argv{VORN_DRIVER};
  for (const auto& a : args(bus.address())) argv.push_back(a);
  argv.push_back((tmp / "script.txt").string());
  // Spawned rather than run to its end, because the test has to make its calls while the driver is
  // alive.
  const pid_t driver = spawnProcess(argv, tmp / "driver.out", tmp / "driver.err");
  ASSERT_GT(driver, 0);
  // The bus name ends in the driver's process id, for example instance4711, so it can only be
  // built after the spawn.
  const std::string name = "org.mpris.MediaPlayer2.vorn_app.instance" + std::to_string(driver);
  auto driverLog = [&] { return testing::readFile(tmp / "driver.err"); };

  // The login screen is no player: nothing on the bus.
  ASSERT_TRUE(waitForDump("login.json")) << driverLog();
  EXPECT_EQ(names().find(name), std::string::npos);

  ASSERT_TRUE(waitForDump("ready.json")) << driverLog();
  // The quotes make this a whole-name match; without them instance12 would also be found in
  // instance123.
  EXPECT_NE(names().find("'" + name + "'"), std::string::npos) << names();
  EXPECT_EQ(property(name, "org.mpris.MediaPlayer2", "DesktopEntry"), "(<'com.kaloenglish.CourseApp'>,)\n");
  EXPECT_EQ(property(name, "org.mpris.MediaPlayer2", "Identity"), "(<'Kalo英语'>,)\n");
  EXPECT_EQ(property(name, "org.mpris.MediaPlayer2.Player", "PlaybackStatus"), "(<'Playing'>,)\n");
  const std::string meta = property(name, "org.mpris.MediaPlayer2.Player", "Metadata");
  EXPECT_NE(meta.find("'xesam:title': <'C3-7'>"), std::string::npos) << meta;
  EXPECT_NE(meta.find("'mpris:trackid': <objectpath '/org/vorn/app/track/C3P7'>"), std::string::npos) << meta;
  // MPRIS gives lengths in microseconds: 30 s is 30000000. Only the leading digits are compared,
  // since an encoded clip can run slightly over.
  EXPECT_NE(meta.find("'mpris:length': <int64 30"), std::string::npos) << meta;
  EXPECT_EQ(property(name, "org.mpris.MediaPlayer2.Player", "CanGoNext"), "(<true>,)\n") << "loop mode 2";
  EXPECT_EQ(property(name, "org.mpris.MediaPlayer2.Player", "CanSeek"), "(<true>,)\n");
  const json ready = read("ready.json");
  EXPECT_EQ(at(ready, "videos/0/playing"), true);
  EXPECT_EQ(method(name, "PlayPause"), "()\n");

  ASSERT_TRUE(waitForDump("paused.json")) << driverLog();
  const json paused = read("paused.json");
  EXPECT_EQ(at(paused, "videos/0/playing"), false);
  EXPECT_EQ(at(paused, "videos/0/url"), server.url() + "/content/mp4/C3P7.mp4");
  EXPECT_EQ(at(obj(paused, "m_play"), "image"), "player/play.png");
  EXPECT_EQ(property(name, "org.mpris.MediaPlayer2.Player", "PlaybackStatus"), "(<'Paused'>,)\n");
  // Sent while the player is paused; next.json must show the new clip playing, not merely loaded.
  EXPECT_EQ(method(name, "Next"), "()\n");

  ASSERT_TRUE(waitForDump("next.json")) << driverLog();
  const json next = read("next.json");
  EXPECT_EQ(at(next, "videos/0/url"), server.url() + "/content/mp4/C3P8.mp4");
  EXPECT_EQ(at(next, "videos/0/playing"), true);
  EXPECT_EQ(at(obj(next, "m_clipNumber"), "text"), "C3-8");
  const std::string meta2 = property(name, "org.mpris.MediaPlayer2.Player", "Metadata");
  EXPECT_NE(meta2.find("'xesam:title': <'C3-8'>"), std::string::npos) << meta2;
  EXPECT_EQ(property(name, "org.mpris.MediaPlayer2.Player", "PlaybackStatus"), "(<'Playing'>,)\n");

  // The player closed: its name is gone while the app runs on.
  ASSERT_TRUE(waitForDump("quit.json")) << driverLog();
  EXPECT_EQ(at(read("quit.json"), "scene"), "SelectB");
  std::string listed = names();
  // The name may go a moment after the scene changes, so the list is read again for a while. The
  // script's last 4 s sleep keeps the app running meanwhile.
  for (int i = 0; i < 50 && listed.find(name) != std::string::npos; ++i) {
    std::this_thread::sleep_for(50ms);
    listed = names();
  }
  EXPECT_EQ(listed.find(name), std::string::npos) << listed;
  // Proves that a real list came back; an empty reply would lack the player's name too.
  EXPECT_NE(listed.find("org.freedesktop.DBus"), std::string::npos) << listed;

  // Reaps the driver; exit code 0 also means that no script step failed.
  EXPECT_EQ(waitFor(driver, 60s), 0) << driverLog() << server.log();
}

TEST_F(MediaControlsEndToEnd, WithoutASessionBusThePlayerPlaysAndTheLogSaysSoOnce) {
  // Each line is searched for as a part of the log. The second stops at the bracket because the
  // text after it is left open.
  const struct {
    std::string bus;
    std::string line;
  } cases[] = {{"none", "no session bus (DBUS_SESSION_BUS_ADDRESS is not set): the desktop's media controls are off"},
               {"unix:path=" + (tmp / "no-such-bus").string(), "the session bus cannot be reached ("}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bus);
    const DriverRun r = runDriver(args(c.bus),
                                  toPlayer() + "sleep 1\ntap-bound QuitButtonEvent\nwait-scene SelectB 5\nsleep 0.6\n"
                                               "tap-bound startVideo 7\nwait-scene MoviePlayer/Scenes/VideoPlayer 5\n"
                                               "wait-hidden LoadingPanel 15\nsleep 0.5\n" + dumpTo("dump.json"),
                                  tmp.path());
    ASSERT_EQ(r.exitCode, 0) << r.err << server.log();
    EXPECT_EQ(at(r, "videos/0/playing"), true);
    EXPECT_EQ(at(r, "videos/0/url"), server.url() + "/content/mp4/C3P7.mp4");
    // One line for the run, although the player opened twice.
    size_t count = 0;
    // Searching on from one past each hit counts repeats. The loop's own variable hides the at()
    // helper only inside this statement.
    for (size_t at = r.err.find(c.line); at != std::string::npos; at = r.err.find(c.line, at + 1)) ++count;
    EXPECT_EQ(count, 1u) << r.err;
  }
}

TEST_F(MediaControlsEndToEnd, TheMediaKeysActAsThePlayersButtons) {
  // Run with "none", which shows that the keys work without a session bus.
  const DriverRun r = runDriver(args("none"),
                                toPlayer() + "sleep 0.5\nkey media-play\nsleep 0.5\n" + dumpTo("paused.json") +
                                    "key media-play\nsleep 0.5\n" + dumpTo("playing.json") +
                                    // Loop mode 2: next is the next clip, previous starts it again.
                                    "tap-bound LoopButtonEvent\ntap-bound LoopButtonEvent\nkey media-next\n"
                                    "wait-hidden LoadingPanel 15\nsleep 1.5\n" + dumpTo("next.json") +
                                    "key media-prev\nsleep 0.3\n" + dumpTo("previous.json") +
                                    "key media-stop\nsleep 0.5\n" + dumpTo("dump.json"),
                                tmp.path());
  ASSERT_EQ(r.exitCode, 0) << r.err << server.log();
  const json paused = read("paused.json"), playing = read("playing.json");
  EXPECT_EQ(at(paused, "videos/0/playing"), false);
  EXPECT_EQ(at(obj(paused, "m_play"), "image"), "player/play.png");
  EXPECT_EQ(at(playing, "videos/0/playing"), true);
  EXPECT_EQ(at(obj(playing, "m_play"), "image"), "player/pause.png");
  const json next = read("next.json");
  EXPECT_EQ(at(next, "videos/0/url"), server.url() + "/content/mp4/C3P8.mp4");
  EXPECT_EQ(at(obj(next, "m_clipNumber"), "text"), "C3-8");
  // More than 1 s must have played here, or the check after media-prev would prove nothing.
  EXPECT_GT(at(next, "videos/0/time").get<double>(), 1.0);
  const json previous = read("previous.json");
  EXPECT_EQ(at(previous, "videos/0/url"), server.url() + "/content/mp4/C3P8.mp4");
  // media-prev is followed by only 0.3 s, so a restarted clip stands near 0.3; one that had simply
  // played on would be past 1.0.
  EXPECT_LT(at(previous, "videos/0/time").get<double>(), 1.0) << "the clip starts again";
  EXPECT_EQ(at(r, "videos/0/playing"), false);
  // Stop differs from pause: the position and the slider both return to 0.
  EXPECT_EQ(at(r, "videos/0/time"), 0.0);
  EXPECT_EQ(at(obj(r, "VideoSlider"), "value"), 0.0);
}

}  // namespace
}  // namespace vorn
