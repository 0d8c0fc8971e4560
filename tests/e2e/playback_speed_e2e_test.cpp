// The playback speed end to end, in both editions: the driver presses "]" and "[" (and
// Backspace) in the book video player, the single-video player and both audio players on
// the real backends (libmpv over HTTPS, SDL_mixer with the time stretcher); the dumps show
// the speed each output plays at and its clip time going faster, the speed kept for the
// next player and the next run, and the requests to the school server the same as at 1x.
// Screenshots: speed_*.png in the end-to-end screenshot folder.
#include <gtest/gtest.h>

#include "e2e/driver_harness.h"
#include "e2e/reference_server.h"
#include "screens/login/login_test_support.h"
#include "tls_fixture.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace e2e;

// Builds one driver line that saves a picture in the shared screenshot folder rather than the
// test's temporary one, so callers put the edition into the name; otherwise the tw pass would
// overwrite the cn picture.
std::string shot(const std::string& name) { return "screenshot " + (screenshotDir() / ("speed_" + name + ".png")).string() + "\n"; }

// GoogleTest builds a new fixture for each test, so no database or saved speed passes from one
// test to another. The temporary folder is declared before the server because the server writes
// its files there while being constructed, and members are destroyed in reverse, which stops the
// server before the folder goes.
class PlaybackSpeedEndToEnd : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test body from running, so a server that did not start is
  // reported once with its log, not as a series of driver errors.
  void SetUp() override { ASSERT_TRUE(server.ok()) << server.log(); }
  // The caller picks the data folder because it stands for the device: a new folder has no saved
  // speed, while one prepared with a speed file acts as a device used before. The ca.pem named
  // here is written by the server's constructor.
  std::vector<std::string> args(const fs::path& data) {
    return {"--api-host", server.url(), "--shared-key", kSharedKey, "--extra-ca", (tmp / "ca.pem").string(), "--data-dir",
            data.string()};
  }
  // Dump names are the same for both editions, so a later run overwrites them. Tests therefore
  // check the exit code and read the dumps before starting the next run that writes the same
  // names.
  std::string dumpTo(const std::string& name) const { return "dump " + (tmp / name).string() + "\n"; }
  json read(const std::string& name) const { return readDump(tmp / name); }

  testing::TempFolder tmp;
  ReferenceServer server{tmp.path(), kSharedKey, kDemoPassword};
};

TEST_F(PlaybackSpeedEndToEnd, TheBookVideoPlayerTakesTheKeysAndKeepsTheSpeedForTheNextPlayerAndRun) {
  // The name must match the clip that the taps below lead to: book entry 13 and page 7 ask for
  // C3P7.mp4. Thirty seconds leaves the clip still playing at the last timed dump.
  makeVideo(tmp / "content/mp4/C3P7.mp4", 30);
  for (const std::string ed : {"cn", "tw"}) {
    SCOPED_TRACE(ed);
    const fs::path data = tmp / ("data-" + ed);
    std::string s = signInScript(ed);
    // The tw edition lands on SelectMain after sign-in and needs one more tap to reach SelectA,
    // where cn arrives directly.
    s += ed == "tw" ? "wait-scene SelectMain 20\nsleep 0.5\ntap-bound startSelectB 1\n" : "";
    s += "wait-scene SelectA 20\nsleep 0.6\ntap-bound startSelectB 13\nwait-scene SelectB 5\nsleep 0.6\n";
    // Kept apart from the sign-in steps because the first run enters the player twice. Waiting for
    // the loading panel to go means the clip is ready before keys are pressed and times compared.
    const std::string toPlayer = "tap-bound startVideo 7\nwait-scene MoviePlayer/Scenes/VideoPlayer 5\nwait-hidden LoadingPanel 15\n";
    // The speed goes 1, then 1.5 after two presses up, then 1.25 after one press down, and the
    // player is left and opened again at that value. The few frames after a key let the app handle
    // it before the dump is taken.
    const DriverRun r = runDriver(
        args(data),
        s + toPlayer + "sleep 0.5\n" + dumpTo("normal.json") + "key ]\nkey ]\nframes 3\n" + dumpTo("fast.json") + shot("video_" + ed) +
            "sleep 2\n" + dumpTo("fast2.json") + "key [\nframes 3\n" + dumpTo("slower.json") +
            "tap-bound QuitButtonEvent\nwait-scene SelectB 5\nsleep 0.6\n" + toPlayer + "frames 3\n" + dumpTo("again.json"),
        tmp.path());
    ASSERT_EQ(r.exitCode, 0) << r.err << server.log();

    const json normal = read("normal.json"), fast = read("fast.json"), fast2 = read("fast2.json");
    EXPECT_EQ(at(normal, "videos/0/speed"), 1.0);
    EXPECT_EQ(at(obj(normal, "m_speedText"), "text"), "1×");
    EXPECT_EQ(at(fast, "videos/0/speed"), 1.5) << "two presses of ]";
    EXPECT_EQ(at(obj(fast, "m_speedText"), "text"), "1.5×");
    EXPECT_EQ(at(fast2, "videos/0/playing"), true);
    // The clip time is compared between two dumps about 2 s apart. At 1.5x that gives 3.0 s, and
    // the tolerance accepts 2.4 to 3.6, so a clip still running at 1x, gaining about 2.0 s, fails
    // even though the label says 1.5×.
    const double gained = at(fast2, "videos/0/time").get<double>() - at(fast, "videos/0/time").get<double>();
    EXPECT_NEAR(gained, 3.0, 0.6) << "2 s of play at 1.5x are 3 s of the clip";
    EXPECT_NEAR(at(fast2, "videos/0/length").get<double>(), 30.0, 0.2) << "the length stays the clip's";
    EXPECT_EQ(at(read("slower.json"), "videos/0/speed"), 1.25);
    const json again = read("again.json");
    EXPECT_EQ(at(again, "videos/0/speed"), 1.25) << "the next player opens at the device's speed";
    EXPECT_EQ(at(obj(again, "m_speedText"), "text"), "1.25×");
    EXPECT_EQ(testing::readFile(data / "playbackSpeed"), "1.25");

    // The next run of the app on the device (the speed file kept, a fresh sign-in);
    // Backspace puts it back to 1x.
    const fs::path nextData = tmp / ("data-next-" + ed);
    // copy_file does not create missing folders, so the target comes first. The speed file alone
    // is copied, which keeps the earlier sign-in out of the new run and lets the same sign-in
    // script work again.
    fs::create_directories(nextData);
    fs::copy_file(data / "playbackSpeed", nextData / "playbackSpeed");
    const DriverRun next = runDriver(args(nextData), s + toPlayer + "frames 3\n" + dumpTo("next.json") + "key Backspace\nframes 3\n" +
                                                     dumpTo("reset.json"),
                                     tmp.path());
    ASSERT_EQ(next.exitCode, 0) << next.err;
    EXPECT_EQ(at(read("next.json"), "videos/0/speed"), 1.25) << next.err;
    EXPECT_EQ(at(read("reset.json"), "videos/0/speed"), 1.0);
    EXPECT_EQ(at(obj(read("reset.json"), "m_speedText"), "text"), "1×");
    // Going back to normal is saved too: the file holds 1 and is not left at 1.25, so the reset
    // would also reach a later run.
    EXPECT_EQ(testing::readFile(nextData / "playbackSpeed"), "1");
  }
}

TEST_F(PlaybackSpeedEndToEnd, TheSingleVideoPlayerTakesTheKeysAndTheButton) {
  makeVideo(tmp / "content/zuppysongs/C12.mp4", 30);
  for (const std::string ed : {"cn", "tw"}) {
    SCOPED_TRACE(ed);
    std::string s = signInScript(ed);
    // In tw the song list is reached through entry 4 of the main menu; in cn the driver opens the
    // scene by name. Both then follow the same steps.
    if (ed == "tw") s += "wait-scene SelectMain 20\nsleep 0.5\ntap-bound startSelectB 4\n";
    else s += "wait-scene SelectA 20\nopen-scene SelectTSA\n";
    // The list is scrolled before item 12 is tapped, with frames on both sides so that the layout
    // and the scroll have taken effect by then.
    s += "wait-scene SelectTSA 5\nsleep 0.6\ntap-bound startSelectB 3\nwait-scene SelectTSB 5\nframes 2\n"
         "wheel m_scroll_view -10\nframes 2\ntap-bound startVideoPlay 12\nwait-scene VideoT 5\nwait-hidden m_loading 10\n";
    const DriverRun r = runDriver(args(tmp / ("data-t-" + ed)),
                                  s + "key [\nframes 3\n" + dumpTo("slow.json") + "sleep 2\n" + dumpTo("slow2.json") +
                                      "tap-bound cycleSpeed\nframes 3\n" + shot("videot_" + ed) + dumpTo("tapped.json"),
                                  tmp.path());
    ASSERT_EQ(r.exitCode, 0) << r.err << server.log();
    const json slow = read("slow.json"), slow2 = read("slow2.json");
    EXPECT_EQ(at(slow, "videos/0/speed"), 0.75);
    EXPECT_EQ(at(obj(slow, "m_speedText"), "text"), "0.75×");
    // About 2 s at 0.75x gives 1.5 s of clip. The accepted range is 1.05 to 1.95, which leaves out
    // the 2.0 s that normal speed would give.
    const double gained = at(slow2, "videos/0/time").get<double>() - at(slow, "videos/0/time").get<double>();
    EXPECT_NEAR(gained, 1.5, 0.45) << "2 s of play at 0.75x are 1.5 s of the clip";
    EXPECT_EQ(at(obj(slow2, "m_textTime"), "text"), "0:30") << "the clip's own length";
    EXPECT_EQ(at(read("tapped.json"), "videos/0/speed"), 1.0) << "a tap steps from 0.75x to 1x";
  }
}

// The audio players against a school server that records what it is asked: the same
// visit at 1x and at 1.5x sends the same requests (unit record, track, and the sign-in
// check 10 s after play began, the shortest interval the players keep).
class AudioSpeedEndToEnd : public ::testing::Test {
 protected:
  // The tone is read into memory once and handed out by the handler for any .mp3 path. Its 18 s
  // outlast the sign-in check even at 1.5x, where 10 s of real time use up 15 s of the clip.
  void SetUp() override {
    testing::writeFile(tmp / "ca.pem", ca.certPem());
    makeMp3Tone(tmp / "tone.mp3", 18);
    tone = testing::readFile(tmp / "tone.mp3");
  }
  // The phonics base points at the recording server as well, so audio fetched from there shows up
  // in the compared requests.
  std::vector<std::string> args(const testing::TestHttpsServer& s, const fs::path& data) const {
    return {"--api-host", s.url(), "--shared-key", kSharedKey, "--extra-ca", (tmp / "ca.pem").string(),
            "--data-dir", data.string(), "--phonics-base", s.url() + "/content/"};
  }
  // The handler reads base when a request arrives, not when it is created, because the server's
  // address is known only after the server has been built with this handler. The .mp3 test comes
  // first, so audio paths get the tone whatever their query holds.
  testing::TestHttpsServer::Handler handler() {
    return [this](const testing::TestHttpsServer::Seen& q) {
      if (q.path.find(".mp3") != std::string::npos) return testing::TestHttpsServer::Reply{200, tone};
      if (q.param("action") == "userLogin")
        return testing::TestHttpsServer::Reply{200, testing::successReply({{11, base + "/content/mp4/"}, {25, "10"}})};
      return testing::TestHttpsServer::Reply{200, "1|ok"};
    };
  }
  // The entry number matters for tw alone; cn opens the scene by its name. Both end on the same
  // scene, where the player's own path takes over.
  static std::string reach(const std::string& ed, int entry, const std::string& scene) {
    std::string s = signInScript(ed);
    if (ed == "tw") s += "wait-scene SelectMain 20\nsleep 0.5\ntap-bound startSelectB " + std::to_string(entry) + "\n";
    else s += "wait-scene SelectA 20\nopen-scene " + scene + "\n";
    return s + "wait-scene " + scene + " 5\nsleep 0.6\n";
  }
  // The requests of a run: path and query, in order (the sign-in's own left out). Each
  // run is a new device: its identifier, and the signature over it, are named, not kept.
  static std::vector<std::string> asked(const testing::TestHttpsServer& s) {
    std::vector<std::string> out;
    for (const auto& q : s.requests()) {
      if (q.param("action") == "userLogin") continue;
      std::string line = q.path;
      // The two values that differ between devices become their own names, as in
      // deviceid=<deviceid>. The parameter stays in the line, so a run that stopped sending it
      // would still differ.
      for (const auto& [k, v] : q.params) line += " " + k + "=" + (k == "deviceid" || k == "safekey" ? "<" + k + ">" : v);
      out.push_back(line);
    }
    return out;
  }

  testing::TempFolder tmp;
  testing::TestCa ca{"Vorn Speed School"};
  std::string tone;
  std::string base;
};

TEST_F(AudioSpeedEndToEnd, BothAudioPlayersPlayFasterWithTheSameRequests) {
  struct Player {
    const char* scene;
    std::string path;
  };
  const Player players[] = {
      {"PlayPAudio", "tap-bound startSelectB 1\nwait-scene SelectPB 5\nsleep 0.6\ntap-bound startVideo 7\nwait-scene PlayPAudio 5\n"},
      {"PlayAAudio", "tap-bound startSelectB 3\nwait-scene SelectAB 5\nsleep 0.6\ntap-bound startVideo 1\nwait-scene PlayAAudio 5\n"}};
  for (const std::string ed : {"cn", "tw"}) {
    for (const auto& p : players) {
      SCOPED_TRACE(ed + " " + p.scene);
      const bool phonics = std::string(p.scene) == "PlayPAudio";
      const std::string to = reach(ed, phonics ? 2 : 3, phonics ? "SelectPA" : "SelectAA") + p.path + "frames 2\n";
      std::vector<std::string> requests[2];
      // The pass at 1x comes first and fills requests[0], the one at 1.5x fills requests[1]. A new
      // server per pass keeps their recordings apart; its changed port does not matter, since the
      // recorded lines start from the path.
      for (int fast = 0; fast < 2; ++fast) {
        testing::TestHttpsServer server(ca.issueServer("127.0.0.1"), tmp.path(), handler());
        // Must be set before the driver starts, as the sign-in reply is built from it.
        base = server.url();
        const std::string keys = fast ? "key ]\nkey ]\nframes 2\n" : "";
        // The speed keys are pressed before play starts, so the whole playback runs at the chosen
        // speed. The sleeps add up to 12.5 s after play began: long enough for the check at 10 s,
        // too short for a second one at 20 s.
        const std::string script = to + keys + "tap-bound playAudio 1\nwait-visible m_btnPause 5\nsleep 1.5\n" +
                                   "dump " + (tmp / "a.json").string() + "\n" + (fast ? shot(std::string(p.scene) + "_" + ed) : "") +
                                   "sleep 2\ndump " + (tmp / "b.json").string() + "\nsleep 9\n";
        // Edition, scene and pass all go into the folder name, so a speed saved by a 1.5x pass
        // cannot leak into a later 1x pass.
        const DriverRun r = runDriver(args(server, tmp / ("data-" + ed + p.scene + std::to_string(fast))), script, tmp.path());
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const json a = readDump(tmp / "a.json"), b = readDump(tmp / "b.json");
        EXPECT_EQ(at(a, "scene"), p.scene);
        EXPECT_EQ(at(a, "audios/0/playing"), true);
        EXPECT_EQ(at(a, "audios/0/speed"), fast ? 1.5 : 1.0);
        EXPECT_EQ(at(obj(a, "m_speedText"), "text"), fast ? "1.5×" : "1×");
        EXPECT_EQ(at(obj(a, "m_speedCaption"), "text"), ed == "tw" ? "語速" : "语速");
        const double gained = at(b, "audios/0/time").get<double>() - at(a, "audios/0/time").get<double>();
        // The accepted ranges, 1.55 to 2.45 at 1x and 2.55 to 3.45 at 1.5x, do not overlap, so
        // playing at the other speed fails in either pass.
        EXPECT_NEAR(gained, fast ? 3.0 : 2.0, 0.45) << "2 s of play";
        EXPECT_NEAR(at(b, "audios/0/length").get<double>(), 18.0, 0.1) << "the clip's own length";
        EXPECT_EQ(at(obj(b, "text_Count"), "text"), "0:18");
        requests[fast] = asked(server);
      }
      EXPECT_EQ(requests[1], requests[0]) << "the same requests at 1.5x as at 1x";
      size_t checks = 0;
      // Adds one for each line that holds the check. Without this count, two runs that both ended
      // too early would compare equal and prove nothing about the timer.
      for (const auto& q : requests[0]) checks += q.find("action=isLogin") != std::string::npos;
      EXPECT_EQ(checks, 1u) << "the sign-in check is in the comparison";
    }
  }
}

}  // namespace
}  // namespace vorn
