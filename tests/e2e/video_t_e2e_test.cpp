// The single-video player end to end: the driver signs in to the reference server, goes
// down a song book or an everyday-English category to a video and plays it over HTTPS
// through libmpv. The dumps show the stream playing, the control bar hiding itself, the
// restart at the end and the way back to the list; screenshots (videot_*.png in the
// end-to-end screenshot folder) show the player with its controls, without them, turned
// and after a failed stream.
#include <gtest/gtest.h>

#include "e2e/driver_harness.h"
#include "e2e/reference_server.h"
#include "tls_fixture.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace e2e;

class VideoTEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.ok()) << server.log();
    // Song C12 runs 30 s; everyday-English video 203 runs 5 s, a whole number of seconds,
    // so that its end comes from the stream's end rather than a last second seen playing.
    clip("zuppysongs/C12.mp4", 30);
    clip("zarozivevodada/203.mp4", 5);
  }
  void clip(const std::string& file, int seconds) { makeVideo(tmp / "content" / file, seconds); }
  std::vector<std::string> args() {
    return {"--api-host", server.url(), "--shared-key", kSharedKey, "--extra-ca", (tmp / "ca.pem").string(), "--data-dir",
            (tmp / ("data" + std::to_string(++runs))).string()};
  }
  std::string dumpTo(const std::string& name) const { return "dump " + (tmp / name).string() + "\n"; }
  json read(const std::string& name) const { return readDump(tmp / name); }
  static fs::path shotPath(const std::string& name) { return screenshotDir() / ("videot_" + name + ".png"); }
  static std::string shot(const std::string& name) { return "screenshot " + shotPath(name).string() + "\n"; }
  // Signed in, on the list of song book C or of everyday-English category 2. The
  // Traditional menu leads there; the Simplified edition's menu is the book-video units
  // page, so the driver opens the chooser.
  static std::string toList(const std::string& edition, bool songs) {
    std::string s = signInScript(edition);
    const std::string chooser = songs ? "SelectTSA" : "SelectEFLA";
    if (edition == "tw") s += "wait-scene SelectMain 20\nsleep 0.5\ntap-bound startSelectB " + std::string(songs ? "4" : "5") + "\n";
    else s += "wait-scene SelectA 20\nopen-scene " + chooser + "\n";
    s += "wait-scene " + chooser + " 5\nsleep 0.6\ntap-bound startSelectB " + std::string(songs ? "3" : "2") + "\n";
    return s + "wait-scene " + std::string(songs ? "SelectTSB" : "SelectEFLB") + " 5\nframes 2\n";
  }
  DriverRun run(const std::string& script) { return runDriver(args(), script, tmp.path()); }

  testing::TempFolder tmp;
  ReferenceServer server{tmp.path(), kSharedKey, kDemoPassword};
  int runs = 0;
};

TEST_F(VideoTEndToEnd, ASongPlaysHidesItsControlsTurnsAndBackReturnsToTheList) {
  for (const std::string ed : {"cn", "tw"}) {
    SCOPED_TRACE(ed);
    const DriverRun r = run(toList(ed, true) + "wheel m_scroll_view -10\nframes 2\n" +
                            "tap-bound startVideoPlay 12\nwait-scene VideoT 5\nwait-hidden m_loading 10\nsleep 1\n" +
                            dumpTo("first.json") + shot("playing_" + ed) + "sleep 1\n" + dumpTo("later.json") +
                            "sleep 4.5\n" + dumpTo("hidden.json") + shot("hidden_" + ed) +
                            // A tap on the video brings the bar back; rotate turns the picture.
                            "tap-bound showControl\nframes 2\n" + dumpTo("shown.json") + "tap-bound videoVH\nframes 2\n" +
                            shot("rotated_" + ed) + dumpTo("rotated.json") +
                            "tap-bound pauseVideo\nframes 2\n" + dumpTo("paused.json") + "key Space\nframes 2\n" +
                            dumpTo("resumed.json") + "key Back\nwait-scene SelectTSB 5\nframes 2\n" + dumpTo("back.json"));
    ASSERT_EQ(r.exitCode, 0) << r.err << server.log();

    const json first = read("first.json"), later = read("later.json");
    EXPECT_EQ(stateField(first, "books.playPage"), "SelectTSB");
    EXPECT_EQ(at(first, "screen/orientation"), "auto") << "the player follows the device's turns";
    EXPECT_EQ(at(first, "screen/sleepNever"), true);
    ASSERT_EQ(at(first, "videos").size(), 1u);
    const json v1 = at(first, "videos/0"), v2 = at(later, "videos/0");
    EXPECT_EQ(at(v1, "url"), server.url() + "/content/zuppysongs/C12.mp4");
    EXPECT_EQ(at(v1, "prepared"), true);
    EXPECT_EQ(at(v1, "playing"), true);
    EXPECT_EQ(at(v1, "lastError"), "");
    EXPECT_NEAR(at(v1, "length").get<double>(), 30.0, 0.2);
    EXPECT_EQ(at(v1, "output"), "Canvas/m_vPlayer");
    EXPECT_GT(at(v2, "time").get<double>(), at(v1, "time").get<double>() + 0.5) << "the time does not grow";
    EXPECT_GT(at(v2, "pictures").get<long>(), at(v1, "pictures").get<long>() + 10) << "no new pictures";
    EXPECT_EQ(at(obj(first, "m_textTime"), "text"), "0:30");
    EXPECT_EQ(at(obj(first, "videoTitle"), "text"), "");
    EXPECT_EQ(at(obj(first, "m_imgControl"), "visible"), true);
    EXPECT_EQ(at(obj(first, "m_btnPause"), "visible"), true);
    EXPECT_EQ(at(obj(first, "m_btnPlay"), "visible"), false);
    // The clip's own picture in the middle of the window, not black.
    EXPECT_GT(brightness(shotPath("playing_" + ed), 340, 210, 600, 300), 0.15);

    EXPECT_EQ(at(obj(read("hidden.json"), "m_imgControl"), "visible"), false) << "5 s after playback was seen";
    EXPECT_GT(brightness(shotPath("hidden_" + ed), 0, 620, 1280, 100), 0.15) << "the bottom shows video, no bar";
    EXPECT_EQ(at(obj(read("shown.json"), "m_imgControl"), "visible"), true);

    // Turned a quarter, the 1280 x 720 surface is scaled by 720 / 1280 to fit the window's
    // height (the dump gives its scaled rectangle before the turn) and the sides go black.
    const json rect = at(obj(read("rotated.json"), "m_vPlayer"), "rect");
    EXPECT_NEAR(at(rect, "2").get<double>(), 720, 1) << rect;
    EXPECT_NEAR(at(rect, "3").get<double>(), 405, 1) << rect;
    EXPECT_GT(brightness(shotPath("playing_" + ed), 20, 150, 200, 400), 0.15);
    EXPECT_LT(brightness(shotPath("rotated_" + ed), 20, 150, 200, 400), 0.05);
    EXPECT_GT(brightness(shotPath("rotated_" + ed), 540, 150, 200, 400), 0.15) << "the turned picture in the middle";

    const json paused = read("paused.json"), resumed = read("resumed.json");
    EXPECT_EQ(at(paused, "videos/0/playing"), false);
    EXPECT_EQ(at(obj(paused, "m_btnPlay"), "visible"), true);
    EXPECT_EQ(at(resumed, "videos/0/playing"), true) << "Space plays again";

    const json back = read("back.json");
    EXPECT_EQ(at(back, "scene"), "SelectTSB");
    EXPECT_EQ(stateField(back, "books.bookTSno"), 3);
    EXPECT_EQ(at(obj(back, "m_scroll_view"), "scroll"), 1) << "the list at the top";
    EXPECT_EQ(at(back, "screen/orientation"), "landscape-left");
    EXPECT_TRUE(at(back, "videos").empty());
    const json history = at(back, "history");
    ASSERT_GE(history.size(), 2u);
    EXPECT_EQ(history[history.size() - 2], "VideoT");
  }
}

TEST_F(VideoTEndToEnd, AnEverydayEnglishVideoStartsAgainAtItsEndAndTheBackControlReturns) {
  const DriverRun r = run(toList("tw", false) + "tap-bound startVideoPlay 3\nwait-scene VideoT 5\n" +
                          "wait-hidden m_loading 10\nsleep 7.5\n" + dumpTo("again.json") + "sleep 1\n" +
                          dumpTo("later.json") + "tap-bound showControl\nframes 2\ntap-bound stopVideo\n"
                          "wait-scene SelectEFLB 5\nframes 2\n" + dumpTo("back.json"));
  ASSERT_EQ(r.exitCode, 0) << r.err << server.log();
  const json again = read("again.json"), later = read("later.json");
  EXPECT_EQ(at(again, "videos/0/url"), server.url() + "/content/zarozivevodada/203.mp4");
  EXPECT_NEAR(at(again, "videos/0/length").get<double>(), 5.0, 0.2);
  EXPECT_EQ(at(again, "videos/0/playing"), true) << "it plays on from the beginning";
  EXPECT_LT(at(again, "videos/0/time").get<double>(), 4.0);
  EXPECT_GT(at(later, "videos/0/time").get<double>(), at(again, "videos/0/time").get<double>() + 0.5);
  EXPECT_EQ(at(later, "videos/0/lastError"), "");
  const json back = read("back.json");
  EXPECT_EQ(at(back, "scene"), "SelectEFLB");
  EXPECT_EQ(stateField(back, "books.bookEFLno"), 2);
  EXPECT_EQ(at(back, "screen/orientation"), "landscape-left");
  EXPECT_EQ(at(obj(back, "m_scroll_view"), "scroll"), 1);
}

TEST_F(VideoTEndToEnd, AMissingVideoShowsTheNetworkTextAndReplay) {
  for (const std::string ed : {"cn", "tw"}) {
    SCOPED_TRACE(ed);
    // Song C01 is not on the content server.
    const DriverRun r = run(toList(ed, true) + "tap-bound startVideoPlay 1\nwait-scene VideoT 5\nwait-visible m_error 10\n" +
                            shot("error_" + ed) + dumpTo("error.json") + "tap-bound replayVideo\nframes 2\n" +
                            dumpTo("retry.json") + "key Back\nwait-scene SelectTSB 5\n");
    ASSERT_EQ(r.exitCode, 0) << r.err << server.log();
    const json e = read("error.json");
    EXPECT_EQ(at(e, "videos/0/url"), server.url() + "/content/zuppysongs/C01.mp4");
    EXPECT_NE(at(e, "videos/0/lastError").get<std::string>().find("404"), std::string::npos) << at(e, "videos/0/lastError");
    EXPECT_EQ(at(obj(e, "myText"), "text"), ed == "tw" ? "網路錯誤，請嘗試重新連接網路" : "网络错误，请尝试重新连接网络");
    EXPECT_EQ(at(obj(e, "m_loading"), "visible"), false);
    EXPECT_EQ(at(obj(e, "m_btnRetry"), "visible"), true);
    const json retry = read("retry.json");
    EXPECT_EQ(at(obj(retry, "m_error"), "visible"), false) << "replay opens the stream again";
    EXPECT_EQ(at(obj(retry, "m_loading"), "visible"), true);
  }
}

}  // namespace
}  // namespace vorn
