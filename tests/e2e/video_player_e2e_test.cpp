// The book video playlist player end to end: the driver signs in to the reference server,
// goes down the book-video pages to a page and plays its clips over HTTPS through libmpv.
// The dumps show the playback advancing; screenshots (video_*.png in the end-to-end
// screenshot folder) show the player windowed and full screen, controls shown and hidden.
#include <gtest/gtest.h>

#include <cstdlib>

#include "e2e/driver_harness.h"
#include "e2e/reference_server.h"
#include "tls_fixture.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace e2e;

// The temporary folder is declared before the server, which is built inside it and must be stopped
// before it is removed. Each test gets its own server, clips and run counter.
class VideoPlayerEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.ok()) << server.log();
    // Lesson clips of unit C3 from page 7 on: a moving colour picture with a tone.
    fs::create_directories(tmp / "content/mp4");
    // Just pages 7 and 8 get a clip. Page 9 must stay absent, because the missing-clip test relies
    // on the server answering 404 for it.
    for (const char* code : {"C3P7", "C3P8"}) {
      // The picture moves at 25 frames a second for 30 s, which the tests rely on when they count
      // pictures and check the length. The faststart flag puts the index at the front of the file,
      // so a player can begin before it has the whole clip. The quotes keep the path in one piece
      // for the shell.
      const std::string cmd =
          "ffmpeg -v error -y -f lavfi -i testsrc2=size=640x360:rate=25 -f lavfi -i sine=frequency=440 -t 30 "
          "-c:v libx264 -preset ultrafast -b:v 400k -pix_fmt yuv420p -c:a aac -movflags +faststart '" +
          (tmp / "content/mp4" / (std::string(code) + ".mp4")).string() + "'";
      ASSERT_EQ(std::system(cmd.c_str()), 0) << "ffmpeg";
    }
  }
  // Counts up with each call, giving data1, data2 and so on, so a run never finds the sign-in or
  // settings of the one before it. Calling it twice for one run would name two different folders.
  std::vector<std::string> args() {
    return {"--api-host", server.url(), "--shared-key", kSharedKey, "--extra-ca", (tmp / "ca.pem").string(), "--data-dir",
            (tmp / ("data" + std::to_string(++runs))).string()};
  }
  std::string dumpTo(const std::string& name) const { return "dump " + (tmp / name).string() + "\n"; }
  json read(const std::string& name) const { return readDump(tmp / name); }
  // Shared by the screenshot command and the brightness checks, so both name the same file.
  static fs::path shotPath(const std::string& name) { return screenshotDir() / ("video_" + name + ".png"); }
  static std::string shot(const std::string& name) { return "screenshot " + shotPath(name).string() + "\n"; }
  // From sign-in to the player on unit C3 (bookno 13), page 7.
  static std::string toPlayer(const std::string& edition) {
    std::string s = signInScript(edition);
    s += edition == "tw" ? "wait-scene SelectMain 20\nsleep 0.5\ntap-bound startSelectB 1\n" : "";
    return s + "wait-scene SelectA 20\nsleep 0.6\ntap-bound startSelectB 13\nwait-scene SelectB 5\nsleep 0.6\n"
               "tap-bound startVideo 7\nwait-scene MoviePlayer/Scenes/VideoPlayer 5\n";
  }
  DriverRun run(const std::string& script) { return runDriver(args(), script, tmp.path()); }

  testing::TempFolder tmp;
  ReferenceServer server{tmp.path(), kSharedKey, kDemoPassword};
  int runs = 0;
};

TEST_F(VideoPlayerEndToEnd, APagePlaysItsClipsWithNextLoopFullScreenAndQuit) {
  for (const std::string ed : {"cn", "tw"}) {
    SCOPED_TRACE(ed);
    // One run walks through the whole visit, and each dump freezes a state to be checked
    // afterwards. The waits carry meaning: the loading panel must go again after Next, because a
    // new clip is loaded, and the 4.5 s without input in full screen give the controls time to
    // hide before the second picture.
    const DriverRun r = run(toPlayer(ed) + "wait-hidden LoadingPanel 15\nsleep 1\n" + dumpTo("first.json") + "sleep 1\n" + dumpTo("later.json") +
                            shot("windowed_" + ed) +
                            // Mode 2, then the next clip.
                            "tap-bound LoopButtonEvent\ntap-bound LoopButtonEvent\ntap-bound NextVideoButtonEvent\n"
                            "wait-hidden LoadingPanel 15\nsleep 0.5\n" + dumpTo("next.json") +
                            "tap-bound FullScreenButtonEvent\nsleep 0.5\n" + shot("fullscreen_controls_" + ed) +
                            dumpTo("full.json") + "sleep 4.5\n" + shot("fullscreen_hidden_" + ed) +
                            dumpTo("hidden.json") +
                            // F: back to the window; the key also brings the controls back.
                            "key F\nsleep 0.6\n" + dumpTo("back.json") +
                            "tap-bound QuitButtonEvent\nwait-scene SelectB 5\n" + dumpTo("quit.json"));
    ASSERT_EQ(r.exitCode, 0) << r.err << server.log();

    const json first = read("first.json"), later = read("later.json");
    // Fatal, since the checks below look into the first entry and mean nothing without it.
    ASSERT_EQ(at(first, "videos").size(), 1u);
    const json v1 = at(first, "videos/0"), v2 = at(later, "videos/0");
    EXPECT_EQ(at(v1, "url"), server.url() + "/content/mp4/C3P7.mp4");
    EXPECT_EQ(at(v1, "prepared"), true);
    EXPECT_EQ(at(v1, "playing"), true);
    EXPECT_EQ(at(v1, "lastError"), "");
    EXPECT_NEAR(at(v1, "length").get<double>(), 30.0, 0.1);
    // The two dumps are about 1 s apart, so more than half a second of clip time must have passed.
    // At 25 pictures a second some 25 new ones are due; asking for more than 10 leaves room for a
    // slow machine while a frozen picture still fails.
    EXPECT_GT(at(v2, "time").get<double>(), at(v1, "time").get<double>() + 0.5) << "the time does not grow";
    EXPECT_GT(at(v2, "pictures").get<long>(), at(v1, "pictures").get<long>() + 10) << "no new pictures";
    EXPECT_EQ(at(v1, "output"), "Canvas/VideoRawImage");
    EXPECT_EQ(at(obj(first, "m_clipNumber"), "text"), "C3-7");
    EXPECT_EQ(at(obj(first, "LoadingPanel"), "visible"), false);
    // The clip's own picture, not black, inside the set.
    EXPECT_GT(brightness(shotPath("windowed_" + ed), 340, 110, 600, 300), 0.15);

    const json next = read("next.json");
    EXPECT_EQ(at(next, "videos/0/url"), server.url() + "/content/mp4/C3P8.mp4");
    EXPECT_EQ(at(next, "videos/0/playing"), true);
    EXPECT_EQ(at(obj(next, "m_clipNumber"), "text"), "C3-8");
    EXPECT_EQ(at(obj(next, "m_loop"), "image"), "player/loop2.png");

    const json full = read("full.json");
    // Full screen moves the same video to another output and hides the television frame; the dump
    // after F shows both changes undone.
    EXPECT_EQ(at(full, "videos/0/output"), "Canvas/MainCamera");
    EXPECT_EQ(at(obj(full, "MainCamera"), "visible"), true);
    EXPECT_EQ(at(obj(full, "TVImage"), "visible"), false);
    EXPECT_EQ(at(obj(full, "Controls"), "visible"), true);
    // Measured on the picture taken after the controls have hidden, over the full width of the top
    // 200 rows, so neither the controls nor the windowed layout can supply the brightness.
    EXPECT_GT(brightness(shotPath("fullscreen_hidden_" + ed), 0, 0, 1280, 200), 0.15) << "the top of the window shows video";
    EXPECT_EQ(at(obj(read("hidden.json"), "Controls"), "visible"), false);

    const json back = read("back.json");
    EXPECT_EQ(at(back, "videos/0/output"), "Canvas/VideoRawImage");
    EXPECT_EQ(at(obj(back, "Controls"), "visible"), true);
    EXPECT_EQ(at(obj(back, "TVImage"), "visible"), true);

    const json quit = read("quit.json");
    EXPECT_EQ(at(quit, "scene"), "SelectB");
    // Leaving the player must also drop its video, or the clip would go on playing behind the page
    // list.
    EXPECT_TRUE(at(quit, "videos").empty());
  }
}

TEST_F(VideoPlayerEndToEnd, AMissingClipShowsTheNetworkTextAndItsRetry) {
  // The text is compared in full for each edition, simplified characters for cn and traditional
  // for tw, so a mix-up of the two fails.
  const std::pair<std::string, std::string> editions[] = {{"cn", "网络错误，请尝试重新连接网络"},
                                                          {"tw", "網路錯誤，請嘗試重新連接網路"}};
  for (const auto& [ed, text] : editions) {
    // The clip goes from C3P7 over C3P8 to C3P9, which fails. From there three ways of retrying
    // are tried in turn. The dump follows each of them at once, to catch the loading state before
    // the next failure, and the wait for the error panel then makes sure the following attempt
    // starts from a shown error.
    SCOPED_TRACE(ed);
    // C3P9 is not on the server: mode 2 and two taps of Next reach it.
    const DriverRun r = run(toPlayer(ed) + "tap-bound LoopButtonEvent\ntap-bound LoopButtonEvent\n"
                            "tap-bound NextVideoButtonEvent\ntap-bound NextVideoButtonEvent\nwait-visible m_error 10\n" +
                            shot("error_" + ed) + dumpTo("error.json") +
                            // Retry loads the clip again (and fails again); Quit still leaves.
                            "tap-bound RetryButtonEvent\n" + dumpTo("retry.json") + "wait-visible m_error 10\n" +
                            dumpTo("again.json") +
                            // Space and the play button over the error do what Retry does.
                            "key Space\n" + dumpTo("space.json") + "wait-visible m_error 10\n" +
                            "tap-bound PlayButtonEvent\n" + dumpTo("play.json") + "wait-visible m_error 10\n" +
                            shot("error_after_play_" + ed) + dumpTo("third.json") +
                            "tap-bound QuitButtonEvent\nwait-scene SelectB 5\n");
    ASSERT_EQ(r.exitCode, 0) << r.err << server.log();
    const json e = read("error.json");
    EXPECT_EQ(at(e, "videos/0/url"), server.url() + "/content/mp4/C3P9.mp4");
    // The player's own error must carry the HTTP status, which shows that the request reached the
    // server and was refused, not that the connection broke.
    EXPECT_NE(at(e, "videos/0/lastError").get<std::string>().find("404"), std::string::npos) << at(e, "videos/0/lastError");
    EXPECT_EQ(at(obj(e, "m_errorText"), "text"), text);
    EXPECT_EQ(at(obj(e, "m_clipNumber"), "text"), "C3-9");
    EXPECT_EQ(at(obj(e, "LoadingPanel"), "visible"), false);
    EXPECT_EQ(at(obj(e, "m_retry"), "visible"), true);
    const json retry = read("retry.json");
    EXPECT_EQ(at(obj(retry, "m_error"), "visible"), false);
    EXPECT_EQ(at(retry, "videos/0/url"), server.url() + "/content/mp4/C3P9.mp4");
    const json again = read("again.json");
    EXPECT_NE(at(again, "videos/0/lastError").get<std::string>().find("404"), std::string::npos);
    // Space and the play button must leave the same state: error gone, loading shown, the same
    // address asked for again. The button keeps its play picture because nothing is playing yet.
    for (const char* file : {"space.json", "play.json"}) {
      SCOPED_TRACE(file);
      const json d = read(file);
      EXPECT_EQ(at(obj(d, "m_error"), "visible"), false);
      EXPECT_EQ(at(obj(d, "LoadingPanel"), "visible"), true);
      EXPECT_EQ(at(d, "videos/0/url"), server.url() + "/content/mp4/C3P9.mp4");
      EXPECT_EQ(at(d, "videos/0/playing"), false);
      EXPECT_EQ(at(obj(d, "m_play"), "image"), "player/play.png") << "the face says playing while nothing plays";
    }
    // After the last failure the error is back and the button still offers play, so repeated
    // attempts do not leave the two out of step.
    const json third = read("third.json");
    EXPECT_EQ(at(third, "videos/0/playing"), false);
    EXPECT_EQ(at(obj(third, "m_play"), "image"), "player/play.png");
    EXPECT_EQ(at(obj(third, "m_error"), "visible"), true);
  }
}

}  // namespace
}  // namespace vorn
