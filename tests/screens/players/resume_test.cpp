// Picking a clip up where it was left, on the headless host with the fake playback: the
// book video player and the single-video player start a clip left part way where it was
// left (within 14 days, by the device's clock, per account), with the note on the picture
// and its start-over control; a clip played to its end is kept as watched instead.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/watch_progress.h"
#include "headless/test_host.h"
#include "screens/players/VideoManager.h"

namespace vorn {
namespace {

using headless::FakeVideoPlayback;
using headless::TestHost;

constexpr const char* kScene = "MoviePlayer/Scenes/VideoPlayer";
constexpr std::int64_t kDay = 24LL * 60 * 60 * 1000;

// The book video player on unit A3 from page 18, its clips 60 s long.
struct Lesson {
  TestHost host;
  explicit Lesson(std::string language = "cn") {
    host.state.books.videoUrl = "https://media.example.test/mp4/";
    host.state.player.uid = "amy";
    host.state.app.deviceId = "dev1";
    host.state.app.language = std::move(language);
    host.state.books.playPage = "SelectB";
    host.state.books.bookno = 3;
    host.state.books.bookpage = 18;
  }
  // Opens the player (again) in a new run of the app, as a student does after a while.
  void open() {
    host.start(kScene);
    host.frame();
  }
  FakeVideoPlayback& video() { return *host.video.players.at(0); }
  void prepare() {
    video().completePrepare(60 * 25, 25);
    host.frame();
  }
  void playFor(double seconds) {
    video().advance(seconds);
    host.frame();
  }
  void quit() {
    host.tap("m_quit");
    host.frame();
    ASSERT_EQ(host.sceneName(), "SelectB");
  }
  bool noteShown() { return host.node("m_resumeNote").activeInHierarchy(); }
  std::vector<std::string> calls() { return video().calls; }
  WatchProgress file() { return WatchProgress::parse(host.files.files()["myProgress"]); }
};

TEST(Resume, ALessonClipLeftPartWayStartsThereWithTheNote) {
  Lesson t;
  t.open();
  EXPECT_FALSE(t.noteShown());
  t.prepare();
  t.playFor(42);
  t.quit();
  ASSERT_EQ(t.file().entries().size(), 1u);
  EXPECT_EQ(t.file().entries()[0].clip, "A3P18");
  EXPECT_NEAR(t.file().entries()[0].position, 42, 0.1);

  t.host.device.utcMs += 3 * kDay;
  t.host.tap("ButtonP18");
  t.host.frame();
  ASSERT_EQ(t.host.sceneName(), kScene);
  // Where playback begins is set before the clip is asked for.
  const auto c = t.calls();
  const auto setTime = std::find(c.begin(), c.end(), "setTime");
  ASSERT_NE(setTime, c.end());
  EXPECT_LT(setTime - c.begin(), std::find(c.begin(), c.end(), "prepare") - c.begin());
  EXPECT_NEAR(t.video().time(), 42, 0.1);
  EXPECT_TRUE(t.noteShown());
  EXPECT_EQ(t.host.node("m_resumeText").text(), "从 0:42 继续");
  EXPECT_EQ(t.host.node("m_startOverText").text(), "从头播放");
  EXPECT_NEAR(t.host.state.progress.resumeFrom, 42, 0.1);
  EXPECT_EQ(t.host.state.progress.clip, "A3P18");
  t.prepare();
  EXPECT_NEAR(t.video().time(), 42, 0.1);
  EXPECT_TRUE(t.video().isPlaying());
  // A few seconds later the note goes by itself.
  t.host.seconds(ResumeNote::kShownFor + 0.2);
  EXPECT_FALSE(t.noteShown());
  EXPECT_EQ(t.host.http.countContaining("cname=A3P18"), 2u) << "one record per viewing, as before";
}

TEST(Resume, TheStartOverControlStartsFromTheBeginningPreparedOrNot) {
  for (const bool prepared : {false, true}) {
    SCOPED_TRACE(prepared ? "prepared" : "still loading");
    Lesson t("tw");
    t.open();
    t.prepare();
    t.playFor(30);
    t.quit();
    t.host.tap("ButtonP18");
    t.host.frame();
    ASSERT_TRUE(t.noteShown());
    EXPECT_EQ(t.host.node("m_resumeText").text(), "從 0:30 繼續");
    EXPECT_EQ(t.host.node("m_startOverText").text(), "從頭播放");
    if (prepared) t.prepare();
    t.host.tap("m_startOver");
    t.host.frame();
    if (!prepared) t.prepare();
    EXPECT_FALSE(t.noteShown());
    EXPECT_LT(t.video().time(), 0.1);
    EXPECT_DOUBLE_EQ(t.host.state.progress.resumeFrom, 0);
  }
}

TEST(Resume, WhatIsKeptOfAClipByWhereAndWhenItWasLeft) {
  struct Case {
    const char* what;
    double playedTo;          // seconds of the 60 s clip when left
    std::int64_t reopenedAfter;
    std::string reopenedBy;
    double startsAt;
    bool watched;
  } cases[] = {
      {"part way, the same day", 30, 0, "amy", 30, false},
      {"part way, 14 days on", 30, 14 * kDay, "amy", 30, false},
      {"part way, 15 days on", 30, 15 * kDay, "amy", 0, false},
      {"part way, another account", 30, 0, "ben", 0, false},
      {"in its first seconds", 3, 0, "amy", 0, false},
      {"in its last seconds", 56, 0, "amy", 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Lesson t;
    t.open();
    t.prepare();
    t.playFor(c.playedTo);
    t.quit();
    t.host.device.utcMs += c.reopenedAfter;
    t.host.state.player.uid = c.reopenedBy;
    t.host.tap("ButtonP18");
    t.host.frame();
    EXPECT_NEAR(t.host.state.progress.resumeFrom, c.startsAt, 0.1);
    EXPECT_EQ(t.noteShown(), c.startsAt > 0);
    EXPECT_EQ(t.file().watched("amy", "A3P18"), c.watched);
  }
}

TEST(Resume, AClipPlayedToItsEndIsWatchedAndStartsFromTheBeginning) {
  Lesson t;
  t.open();
  t.prepare();
  t.playFor(59.5);  // its last second: the clip ends (loop mode 0: stopped at 0)
  EXPECT_TRUE(t.file().watched("amy", "A3P18"));
  EXPECT_DOUBLE_EQ(t.file().resumeAt("amy", "A3P18", t.host.device.utcMs), 0);
  t.quit();
  EXPECT_EQ(t.host.state.progress.watched, std::vector<std::string>{"A3P18"});
  t.host.tap("ButtonP18");
  t.host.frame();
  EXPECT_FALSE(t.noteShown());
  const auto c = t.calls();
  EXPECT_EQ(std::count(c.begin(), c.end(), "setTime"), 1) << "only the stop before the address";
}

TEST(Resume, AClipLeftForTheNextOneIsKeptWhereItWasLeft) {
  Lesson t;
  t.open();
  t.prepare();
  t.host.tap("m_loop");
  t.host.tap("m_loop");  // mode 2: Next moves on through the playlist
  t.host.frame();
  t.host.tap("m_next");
  t.host.frame();
  ASSERT_EQ(t.video().url(), "https://media.example.test/mp4/A3P19.mp4");
  t.prepare();
  t.playFor(20);
  t.host.tap("m_next");  // on to A3P20: A3P19 is kept at 20 s
  t.host.frame();
  t.prepare();
  EXPECT_FALSE(t.noteShown());
  t.quit();
  t.host.tap("ButtonP19");
  t.host.frame();
  EXPECT_NEAR(t.host.state.progress.resumeFrom, 20, 0.1);
  EXPECT_TRUE(t.noteShown());
}

TEST(Resume, ADamagedFileIsReadAsEmptyWithAWarningAndTheClipPlaysFromItsStart) {
  Lesson t;
  t.host.files.files()["myProgress"] = "{\"version\":1,\"entries\":[{";
  t.open();
  EXPECT_FALSE(t.noteShown());
  EXPECT_TRUE(t.host.log.contains("viewing progress read as empty: not a JSON object"));
  t.prepare();
  t.playFor(30);
  t.quit();
  EXPECT_NEAR(t.file().resumeAt("amy", "A3P18", t.host.device.utcMs), 30, 0.1) << "written anew";
}

// ---- the single-video player

constexpr const char* kSong = "https://cdn.example.test/vorn/zuppysongs/A03.mp4";

struct Song {
  TestHost host;
  Song() {
    host.state.app.language = "cn";
    host.state.player.uid = "amy";
    host.state.books.videoUrl = "https://cdn.example.test/vorn/mp4/";
    host.state.books.bookTSno = 1;
    host.state.books.playPage = "SelectTSB";
    host.state.books.tsVideoUrl = kSong;
    host.start("VideoT");
    host.frame();
  }
  FakeVideoPlayback& video() { return *host.video.players.at(0); }
  void prepare() {
    video().completePrepare(3135, 25);  // 125.4 s
    host.frame();
  }
  bool noteShown() { return host.node("m_resumeNote").activeInHierarchy(); }
  WatchProgress file() { return WatchProgress::parse(host.files.files()["myProgress"]); }
};

TEST(ResumeVideoT, ASongLeftPartWayStartsThereAndTheListMarksOnePlayedToItsEnd) {
  Song t;
  t.prepare();
  t.video().setTime(47.3);
  t.host.frame();
  t.host.press(platform::Key::Back);
  t.host.frame();
  ASSERT_EQ(t.host.sceneName(), "SelectTSB");
  EXPECT_NEAR(t.file().resumeAt("amy", "zuppysongs/A03", t.host.device.utcMs), 47.3, 0.1);

  t.host.tap("ButtonTS (3)");  // "A1-Hello": A03.mp4
  t.host.frame();
  ASSERT_EQ(t.host.sceneName(), "VideoT");
  EXPECT_EQ(t.video().calls, (std::vector<std::string>{std::string("setUrl ") + kSong, "setTime", "prepare", "play"}));
  EXPECT_TRUE(t.noteShown());
  EXPECT_EQ(t.host.node("m_resumeText").text(), "从 0:47 继续");
  EXPECT_EQ(t.host.state.progress.clip, "zuppysongs/A03");
  t.prepare();
  EXPECT_NEAR(t.video().time(), 47.3, 0.1);

  // To its last second: it starts again from the beginning, and counts as watched.
  t.video().setTime(125.1);
  t.host.frame();
  EXPECT_LT(t.video().time(), 1);
  EXPECT_TRUE(t.file().watched("amy", "zuppysongs/A03"));
  t.host.tap("m_btnBack");
  t.host.frame();
  ASSERT_EQ(t.host.sceneName(), "SelectTSB");
  EXPECT_TRUE(t.host.node("ButtonTS (3)").child("m_watched")->activeInHierarchy());
  EXPECT_FALSE(t.host.node("ButtonTS (2)").child("m_watched")->activeInHierarchy());
  EXPECT_EQ(t.host.state.progress.watched, std::vector<std::string>{"zuppysongs/A03"});
}

TEST(ResumeVideoT, StartOverBeforeThePictureComesStartsAtZero) {
  Song t;
  t.prepare();
  t.video().setTime(80);
  t.host.frame();
  t.host.tap("m_btnPause");
  t.host.frame();
  EXPECT_NEAR(t.file().resumeAt("amy", "zuppysongs/A03", t.host.device.utcMs), 80, 0.1) << "kept on pause";
  t.host.tap("m_btnBack");
  t.host.frame();
  t.host.tap("ButtonTS (3)");
  t.host.frame();
  ASSERT_TRUE(t.noteShown());
  t.host.tap("m_startOver");
  t.host.frame();
  EXPECT_FALSE(t.noteShown());
  t.prepare();
  EXPECT_LT(t.video().time(), 0.1);
}

}  // namespace
}  // namespace vorn
