// The single-video player "VideoT" on the fake playback: set-up, length and position texts,
// the restart in the last second, the slider's once-a-second follow, the control bar's
// hider, the rotate control, leaving, and a failed stream with its replay.
#include "screens/players/VideoT.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "headless/test_host.h"
#include "screens/players/time_text.h"

namespace vorn {
namespace {

using headless::FakeVideoPlayback;
using headless::TestHost;
using platform::Key;
using platform::Orientation;
using platform::VideoEvent;

// The same constant goes into the book state and into the expected setUrl call, so a comparison
// fails only if the screen changes the address on the way.
constexpr const char* kUrl = "https://cdn.example.test/vorn/zuppysongs/C12.mp4";

// Shared fixture for the tests that need no special screen size. When it is built, the scene is
// already running and has asked its playback to prepare and play, but the stream counts as
// unprepared until prepare() is called.
struct Player {
  TestHost h;

  // The state must be filled before start, because the scene takes its address, language and
  // return page from it while it is being set up.
  explicit Player(std::string language = "tw", std::string playPage = "SelectTSB") {
    h.state.app.language = std::move(language);
    h.state.books.playPage = std::move(playPage);
    h.state.books.tsVideoUrl = kUrl;
    h.state.books.tsVideoName = "Zuppy Songs:C5-What Do You See?";
    h.start("VideoT");
  }
  // Valid only while the screen is open: leaving it empties the player list, and at(0) then throws
  // instead of handing back a dead reference.
  FakeVideoPlayback& video() { return *h.video.players.at(0); }
  // The cast yields null for another scene's controller, so call this only while VideoT is the
  // current scene.
  VideoT& screen() { return *dynamic_cast<VideoT*>(h.scene().controller()); }
  bool shown(const char* name) { return h.node(name).activeInHierarchy(); }
  std::string text(const char* name) { return h.node(name).text(); }
  float slider() { return h.node("m_slider").value(); }
  // The stream is prepared with this length (at 25 frames a second) and seen playing.
  void prepare(double seconds) {
    // Adding a half before the cut to long rounds to the nearest frame: 125.4 s gives 3135 frames,
    // which at 25 a second is 125.4 s again. The frame that follows is the one in which the screen
    // reads the length.
    video().completePrepare(static_cast<long>(seconds * 25 + 0.5), 25);
    h.frame();
  }
  // The video shows this position (a position the backend reached by playing).
  void at(double seconds) { video().setTime(seconds); }
  // Compares the whole recorded text, so a setUrl entry is found only with its address appended.
  // The count runs from the creation of the player, so a test interested in one step must take a
  // difference or know the earlier calls.
  long count(const std::string& call) { return std::count(video().calls.begin(), video().calls.end(), call); }
};

// ---- set-up

TEST(VideoT, SetUpStreamsTheChosenVideoWithTheIndicatorAndThePauseFace) {
  Player p;
  EXPECT_EQ(p.h.screen.sleepNever, true);
  EXPECT_TRUE(p.h.screen.autoRotation);
  EXPECT_TRUE(p.shown("m_loading"));
  EXPECT_EQ(p.video().url(), kUrl);
  // The order matters: play is requested right after prepare, without waiting for the stream to be
  // ready.
  EXPECT_EQ(p.video().calls, (std::vector<std::string>{std::string("setUrl ") + kUrl, "prepare", "play"}));
  EXPECT_FALSE(p.shown("m_btnPlay"));
  EXPECT_TRUE(p.shown("m_btnPause"));
  EXPECT_EQ(p.text("videoTitle"), "") << "the title is not shown";
  EXPECT_FALSE(p.shown("m_error"));
  EXPECT_TRUE(p.h.log.contains("1280 x 720"));
  // isShow stays true while the length is still to be read, and drops in the first playing frame
  // of a prepared video.
  EXPECT_TRUE(p.screen().isShow);
  EXPECT_TRUE(p.screen().isVideo);
  ASSERT_EQ(p.h.scene().videos().size(), 1u);
  EXPECT_EQ(p.h.scene().videos()[0].output, &p.h.node("m_vPlayer")) << "the pictures show on the surface";
  p.prepare(125.4);
  // Seventy seconds stay well inside the 125.4 s clip, so no restart mixes into this check.
  p.h.seconds(70);
  EXPECT_TRUE(p.h.http.requests().empty()) << "no saveRecord and no sign-in check from this screen";
}

TEST(VideoT, TheIndicatorStaysUntilThePreparedVideoPlays) {
  Player p;
  p.h.seconds(2);  // the fake plays at once, but nothing is prepared yet
  EXPECT_TRUE(p.shown("m_loading"));
  EXPECT_EQ(p.text("m_textTime"), "0:00");
  p.prepare(125.4);
  EXPECT_FALSE(p.shown("m_loading"));
}

TEST(VideoT, TheLengthIsReadOnceInTheFirstPlayingFrame) {
  Player p;
  p.prepare(125.4);
  EXPECT_FLOAT_EQ(p.h.node("m_slider").maxValue(), 125.4f);
  EXPECT_EQ(p.text("m_textTime"), "2:05");
  EXPECT_FALSE(p.screen().isShow);
  // 300 s would read 5:00, so a second reading could not pass unnoticed. The dropped isShow flag
  // is what keeps the first length.
  p.video().completePrepare(25 * 300, 25);  // a different length reported later is not read
  p.h.frames(3);
  EXPECT_EQ(p.text("m_textTime"), "2:05");
  EXPECT_FLOAT_EQ(p.h.node("m_slider").maxValue(), 125.4f);
}

// ---- the time text

TEST(ShortTimeText, WholeMinutesAndTwoDigitSeconds) {
  // Seconds are cut, not rounded, so 59.99 stays 0:59. Minutes do not roll over into hours: 6005 s
  // is 100 * 60 + 5, hence 100:05. A slightly negative position must give 0:00, without a minus
  // sign.
  struct Case {
    double seconds;
    const char* text;
  } cases[] = {{0, "0:00"},       {0.99, "0:00"},    {5, "0:05"},      {59.99, "0:59"}, {60, "1:00"},
               {65.9, "1:05"},    {125.4, "2:05"},   {600, "10:00"},   {6005, "100:05"}, {-0.04, "0:00"}};
  for (const auto& c : cases) EXPECT_EQ(shortTimeText(c.seconds), c.text) << c.seconds;
}

TEST(VideoT, ThePositionTextFollowsEveryFrame) {
  Player p;
  p.prepare(125.4);
  p.at(65.9);
  p.h.frame();
  EXPECT_EQ(p.text("text_Time"), "1:05") << "65.9 s and one frame of playing";
  // Pausing keeps the position at 64.5 s, which shows that the text also follows a jump backwards
  // and is updated while paused.
  p.at(64.5);
  p.h.tap("m_btnPause");
  p.h.frame();
  EXPECT_EQ(p.text("text_Time"), "1:04");
  // Despite its name, hour holds the minutes, and mint holds the seconds: 64 = 1 * 60 + 4.
  EXPECT_EQ(p.screen().hour, 1);
  EXPECT_EQ(p.screen().mint, 4);
}

// ---- the end of the video

TEST(VideoT, TheLastWholeSecondStartsTheVideoAgain) {
  // The rule under test compares whole seconds: the video restarts when the cut position equals
  // the cut length. For 125.4 s that means from 125.0 on; 124.9 plus one frame is still second
  // 124. For 60.0 s the match would need second 60, so 59.5 does not restart.
  struct Case {
    double length;
    double position;
    bool paused;
    bool restarts;
  } cases[] = {
      {125.4, 124.9, false, false},  // second 124 of a clip whose last second is 125
      {125.4, 125.0, false, true},
      {125.4, 125.2, true, true},  // paused in the last second
      {125.4, 124.5, true, false},
      {60.0, 59.5, false, false},  // a clip of whole seconds ends at 60
  };
  for (const auto& c : cases) {
    Player p;
    p.prepare(c.length);
    if (c.paused) {
      p.h.tap("m_btnPause");
      // Lets the pause take effect before the position is set, so that the position is judged with
      // the video already paused.
      p.h.frame();
    }
    p.at(c.position);
    const long stops = p.count("stop");
    p.h.frame();
    EXPECT_EQ(p.count("stop") - stops, c.restarts ? 1 : 0) << c.length << " at " << c.position;
    if (c.restarts) {
      EXPECT_LT(p.video().time(), 0.1) << c.position;
      EXPECT_TRUE(p.video().isPlaying()) << "it plays on from the beginning";
      EXPECT_TRUE(p.shown("m_btnPause")) << "and says so";
      EXPECT_FALSE(p.shown("m_btnPlay"));
      EXPECT_LT(p.slider(), 0.1f);
      // The restart puts the position back to second 0, which no longer matches second 125, so
      // further frames must not stop the video again.
      p.h.frames(3);
      EXPECT_EQ(p.count("stop") - stops, 1) << "once";
    }
  }
}

TEST(VideoT, AnUnpreparedVideoNeverRestarts) {
  Player p;
  // Cut to whole seconds, 0.5 and the zero position are both 0, so the end test alone would match
  // here. Only the missing preparation holds the restart back.
  p.h.node("m_slider").setMaxValue(0.5f);  // a slider maximum below 1 matches the zero position
  p.h.seconds(3);
  EXPECT_EQ(p.count("stop"), 0);
  // Prepared but not yet seen playing (its length unread): still no restart.
  p.h.tap("m_btnPause");
  p.h.frame();
  // The pause came first, so this one-second clip is prepared without being seen playing. The
  // slider maximum is still 0.5 and still matches position zero, which leaves the unread length as
  // the reason not to restart.
  p.video().completePrepare(25, 25);
  p.h.frames(3);
  EXPECT_EQ(p.count("stop"), 0);
}

TEST(VideoT, TheBackendsEndOfAWholeSecondClipRestartsIt) {
  Player p;
  p.prepare(120.0);
  p.at(119.96);  // the last picture of a 120 s clip; second 119 is not its last whole second
  p.h.frame();
  EXPECT_EQ(p.count("stop"), 0);
  p.h.tap("m_btnPause");  // the backend stops at the end
  // The whole-second rule cannot catch this end, since 119 is not 120. The reported end has to
  // cause the restart, and it must do so although the video is paused.
  p.video().emit({VideoEvent::Kind::EndReached, {}});
  p.h.frame();
  EXPECT_EQ(p.count("stop"), 1);
  EXPECT_TRUE(p.video().isPlaying());
  // An end reported while the video is far from its end is not one.
  p.at(3);
  p.video().emit({VideoEvent::Kind::EndReached, {}});
  p.h.frames(2);
  EXPECT_EQ(p.count("stop"), 1);
}

TEST(VideoT, BackInTheFrameOfARestartIsNotTakenTheNextFramesIs) {
  Player p;
  p.prepare(125.4);
  // Second 125 is the last one, so the next frame has both a restart and a Back press to deal
  // with. The restart wins and the press is lost; a new press is needed to leave.
  p.at(125.1);
  p.h.press(Key::Back);
  p.h.frame();
  EXPECT_EQ(p.h.sceneName(), "VideoT");
  EXPECT_EQ(p.count("stop"), 1);
  p.h.press(Key::Back);
  p.h.frame();
  EXPECT_EQ(p.h.sceneName(), "SelectTSB");
}

// ---- the slider

TEST(VideoT, TheSliderFollowsOnceASecond) {
  Player p;
  p.prepare(125.4);
  std::vector<float> values{p.slider()};
  std::vector<std::string> texts{p.text("text_Time")};
  // The host runs 60 frames a second, so this is four seconds. A value is stored only when it
  // changes, which makes the list length the starting value plus the number of moves.
  for (int i = 0; i < 60 * 4; ++i) {
    p.h.frame();
    if (p.slider() != values.back()) values.push_back(p.slider());
    if (p.text("text_Time") != texts.back()) texts.push_back(p.text("text_Time"));
  }
  EXPECT_GE(values.size(), 4u);
  EXPECT_LE(values.size(), 6u) << "about one move a second over four seconds";
  // Starts at 2 to leave out the step from the initial value, which need not be a full second.
  // Later steps lie between two regular moves.
  for (size_t i = 2; i < values.size(); ++i) EXPECT_NEAR(values[i] - values[i - 1], 1.0f, 0.05f);
  // The slider may trail the playback by up to a second, because it moves only once in that time,
  // while the text is renewed in every frame.
  EXPECT_NEAR(p.slider(), p.video().time(), 1.0);
  EXPECT_EQ(texts.back(), "0:04");
}

TEST(VideoT, APausedVideoKeepsItsSliderStill) {
  Player p;
  p.prepare(125.4);
  p.h.seconds(2.5);
  p.h.tap("m_btnPause");
  p.h.frame();
  const float at = p.slider();
  // Three seconds span several of the once-a-second moves, so a follow that ignored the pause
  // would show.
  p.h.seconds(3);
  EXPECT_EQ(p.slider(), at);
  EXPECT_FALSE(p.video().isPlaying());
  EXPECT_FALSE(p.screen().isVideo);
}

TEST(VideoT, SeekingTakesWholeSecondsOfAPreparedVideo) {
  Player p;
  p.h.node("m_slider").setMaxValue(200);
  p.h.node("m_slider").setValue(42.7f);
  p.screen().MoveVideo();
  EXPECT_EQ(p.count("setTime"), 0) << "nothing is prepared yet";
  p.prepare(125.4);
  // Set again because preparing the video gives the slider a new maximum and lets it follow the
  // playback.
  p.h.node("m_slider").setValue(42.7f);
  p.screen().MoveVideo();
  // 42.7 is cut to 42. The comparison can be exact because no frame runs between the seek and the
  // check.
  EXPECT_DOUBLE_EQ(p.video().time(), 42.0);
  EXPECT_EQ(p.text("text_Time"), "0:42");
  // A negative target is held at the beginning instead of being passed on to the playback.
  p.screen().ChangeVideo(-3);
  EXPECT_DOUBLE_EQ(p.video().time(), 0.0);
}

// ---- play, pause, replay

TEST(VideoT, PauseAndPlaySwapTheFaces) {
  Player p;
  p.prepare(125.4);
  p.h.tap("m_btnPause");
  p.h.frame();
  EXPECT_TRUE(p.shown("m_btnPlay"));
  EXPECT_FALSE(p.shown("m_btnPause"));
  EXPECT_FALSE(p.video().isPlaying());
  p.h.tap("m_btnPlay");
  p.h.frame();
  EXPECT_FALSE(p.shown("m_btnPlay"));
  EXPECT_TRUE(p.shown("m_btnPause"));
  EXPECT_TRUE(p.video().isPlaying());
  EXPECT_TRUE(p.screen().isVideo);
}

TEST(VideoT, ReplayStartsFromTheBeginningAndReadsTheLengthAgain) {
  Player p;
  p.prepare(125.4);
  p.h.seconds(30);
  p.h.tap("m_tap");  // the bar hid itself long ago
  p.h.frame();
  p.h.tap("m_btnReplay");
  p.h.frame();
  // At about 30 s the video is far from its end, so this single stop can come only from the replay
  // control.
  EXPECT_EQ(p.count("stop"), 1);
  EXPECT_LT(p.video().time(), 0.1);
  EXPECT_TRUE(p.video().isPlaying());
  EXPECT_FALSE(p.screen().isShow) << "read again in the first playing frame";
  EXPECT_EQ(p.text("m_textTime"), "2:05");
  EXPECT_FALSE(p.shown("m_loading"));
}

TEST(VideoT, TheIndicatorShowsWhileTheStreamWaitsForData) {
  Player p;
  p.prepare(125.4);
  ASSERT_FALSE(p.shown("m_loading"));
  p.h.seconds(3);
  p.video().buffering = true;
  p.h.frame();
  EXPECT_TRUE(p.shown("m_loading"));
  // The indicator follows the waiting state itself and not a timer, so it neither times out here
  // nor lingers once data flows again.
  p.h.seconds(2);
  EXPECT_TRUE(p.shown("m_loading")) << "for as long as it waits";
  p.video().buffering = false;
  p.h.frame();
  EXPECT_FALSE(p.shown("m_loading"));
}

// ---- desktop keys

TEST(VideoT, SpacePlaysOrPausesAndTheArrowsSeekFiveSeconds) {
  Player p;
  p.h.press(Key::Right);
  p.h.frame();
  EXPECT_EQ(p.count("setTime"), 0) << "nothing to seek in before the video is prepared";
  p.prepare(125.4);
  p.h.press(Key::Space);
  p.h.frame();
  EXPECT_FALSE(p.video().isPlaying());
  EXPECT_TRUE(p.shown("m_btnPlay"));
  p.h.press(Key::Space);
  p.h.frame();
  EXPECT_TRUE(p.video().isPlaying());
  EXPECT_TRUE(p.shown("m_btnPause"));

  // Seeks start from the cut position: 30.4 becomes 30, then 35 or 25. 3 - 5 is held at 0. 122 + 5
  // = 127 is held at 124, one below the last whole second 125. The tolerance of 0.05 s leaves room
  // for the frame of playing that follows.
  struct Case {
    double from;
    Key key;
    double to;
  } cases[] = {{30.4, Key::Right, 35}, {30.4, Key::Left, 25}, {3.2, Key::Left, 0},
               {122.0, Key::Right, 124}};  // not into the last second, which restarts the video
  for (const auto& c : cases) {
    p.at(c.from);
    p.h.press(c.key);
    p.h.frame();
    EXPECT_NEAR(p.video().time(), c.to, 0.05) << c.from;
    EXPECT_NEAR(p.slider(), c.to, 0.05) << "the slider goes along";
  }
  EXPECT_EQ(p.count("stop"), 0);
}

// ---- the control bar

TEST(VideoT, TheControlBarHidesFiveSecondsAfterTheLatestTap) {
  Player p;
  p.prepare(125.4);  // playback first seen: hidden 5 s later
  p.h.seconds(4.9);
  EXPECT_TRUE(p.shown("m_imgControl"));
  p.h.seconds(0.2);
  EXPECT_FALSE(p.shown("m_imgControl"));
  // Taps at 0 s and 3 s: the bar stays until 8 s, not 5 s.
  p.h.tap("m_tap");
  p.h.frame();
  EXPECT_TRUE(p.shown("m_imgControl"));
  p.h.seconds(3);
  p.h.tap("m_tap");
  // Now 7.8 s after the first tap and 4.8 s after the second: past the first tap's five seconds,
  // but still within the second's.
  p.h.seconds(4.8);
  EXPECT_TRUE(p.shown("m_imgControl")) << "the earlier tap's hide was dropped";
  p.h.seconds(0.4);
  EXPECT_FALSE(p.shown("m_imgControl"));
}

TEST(VideoT, APausedVideoKeepsItsControlsAndPlayHidesThemAgain) {
  Player p;
  p.prepare(125.4);
  p.h.seconds(2);
  p.h.tap("m_btnPause");
  // The hide started by the first playing frame falls due three seconds into this pause and must
  // find the play face showing.
  p.h.seconds(10);
  EXPECT_TRUE(p.shown("m_imgControl")) << "the pending hide does nothing with the play face";
  // Pressing play starts a new five-second wait, hence shown after 4.8 s and hidden after 5.2 s.
  p.h.tap("m_btnPlay");
  p.h.seconds(4.8);
  EXPECT_TRUE(p.shown("m_imgControl"));
  p.h.seconds(0.4);
  EXPECT_FALSE(p.shown("m_imgControl"));
  EXPECT_EQ(p.screen().controlFlag, 1);
}

// ---- the rotate control

TEST(VideoT, RotateTurnsTheVideoToFitAndBack) {
  // The turned scale is the smaller of canvas width / surface height and canvas height / surface
  // width. For 1280 x 720 these are 1.78 and 0.5625, so 0.5625 is taken; the larger one would push
  // the picture off the screen.
  struct Case {
    int w, h;
    Orientation o;
    float width, height;  // the surface fitted upright, canvas units (1280 wide)
    float turnedScale;    // turned a quarter, it fits the screen at this scale
  } cases[] = {
      // 2340 x 1080: canvas 1280 x 590.8; a 16:9 surface 1050.3 x 590.8; turned, its
      // 1050.3 units must fit into 590.8: 590.8 / 1050.3 = 9 / 16.
      {2340, 1080, Orientation::LandscapeLeft, 1050.26f, 590.77f, 0.5625f},
      // 1080 x 2340: canvas 1280 x 2773.3; surface 1280 x 720; turned, 720 fits into
      // 1280 (16 / 9) and 1280 into 2773.3 (2.17): 16 / 9.
      {1080, 2340, Orientation::Portrait, 1280.0f, 720.0f, 1.7778f},
      {1280, 720, Orientation::LandscapeRight, 1280.0f, 720.0f, 0.5625f},
  };
  for (const auto& c : cases) {
    // Builds its own host instead of a Player, because the screen size and orientation must be set
    // before the scene starts.
    TestHost h;
    h.screen.widthPx = c.w;
    h.screen.heightPx = c.h;
    h.screen.current = c.o;
    h.state.books.playPage = "SelectTSB";
    h.start("VideoT");
    h.frame();
    auto& surface = h.node("m_vPlayer");
    EXPECT_NEAR(surface.size().x, c.width, 0.05f) << c.w << "x" << c.h;
    EXPECT_NEAR(surface.size().y, c.height, 0.05f) << c.w << "x" << c.h;
    EXPECT_EQ(surface.rotation(), 0);
    EXPECT_EQ(dynamic_cast<VideoT*>(h.scene().controller())->controlVH, c.h > c.w ? 1 : 0);
    // Four presses make two full rounds, which shows that the control toggles between 0 and 90
    // degrees and that neither angle nor scale builds up.
    for (int press = 1; press <= 4; ++press) {
      h.tap("m_btnRotate");
      h.frame();
      const bool turned = press % 2 == 1;
      EXPECT_EQ(surface.rotation(), turned ? 90 : 0) << c.w << "x" << c.h << " press " << press;
      EXPECT_NEAR(surface.scale().x, turned ? c.turnedScale : 1.0f, 0.001f) << c.w << "x" << c.h << " press " << press;
      EXPECT_EQ(surface.scale().x, surface.scale().y);
    }
  }
}

TEST(VideoT, TurningTheDeviceFitsTheVideoUprightAnew) {
  Player p;
  // Turned first, so that the upright fit after the device turns has something to undo.
  p.h.tap("m_btnRotate");
  p.h.frame();
  ASSERT_EQ(p.h.node("m_vPlayer").rotation(), 90);
  p.h.screen.current = Orientation::Portrait;
  p.h.screen.widthPx = 720;
  p.h.screen.heightPx = 1280;
  p.h.frame();
  EXPECT_EQ(p.screen().controlVH, 1);
  EXPECT_EQ(p.h.node("m_vPlayer").rotation(), 0);
  EXPECT_EQ(p.h.node("m_vPlayer").scale().x, 1);
  EXPECT_NEAR(p.h.node("m_vPlayer").size().x, 1280, 0.01);
  EXPECT_NEAR(p.h.node("m_vPlayer").size().y, 720, 0.01);
  // One press must give 90 degrees again: the device turn also reset the toggle, so this is not
  // the press that turns back.
  p.h.tap("m_btnRotate");
  p.h.frame();
  EXPECT_EQ(p.h.node("m_vPlayer").rotation(), 90);
  EXPECT_NEAR(p.h.node("m_vPlayer").scale().x, 1.7778f, 0.001f);
}

// ---- leaving

TEST(VideoT, BackAndTheBackControlReturnToTheListThatOpenedIt) {
  // The page that opened the video is where both ways out lead. An empty page name falls back to
  // SelectMain.
  struct Case {
    const char* playPage;
    const char* opens;
  } cases[] = {{"SelectTSB", "SelectTSB"}, {"SelectEFLB", "SelectEFLB"}, {"", "SelectMain"}};
  for (const auto& c : cases)
    for (bool byKey : {true, false}) {
      Player p("tw", c.playPage);
      p.prepare(125.4);
      p.h.seconds(1);
      if (byKey) p.h.press(Key::Back);
      else p.h.tap("m_btnBack");
      p.h.frame();
      EXPECT_EQ(p.h.sceneName(), c.opens) << c.playPage << (byKey ? " Back key" : " back control");
      EXPECT_TRUE(p.h.video.players.empty()) << "the playback ends with the screen";
    }
}

TEST(VideoT, BackLeavesWhileLoadingAndAfterAnError) {
  for (bool failed : {false, true}) {
    Player p("cn", "SelectEFLB");
    if (failed) p.video().emit({VideoEvent::Kind::Error, "connection refused"});
    // Lets the screen handle the error before Back is pressed, so the second round really leaves
    // from the failed state.
    p.h.frame();
    p.h.press(Key::Back);
    p.h.frame();
    EXPECT_EQ(p.h.sceneName(), "SelectEFLB") << failed;
  }
}

// ---- a failed stream

TEST(VideoT, AStreamErrorShowsTheNetworkTextAndReplayOpensTheVideoAgain) {
  // Only "tw" gets the traditional characters here; the unknown "xx" gets the same simplified text
  // as "cn". midStream separates a stream that breaks after 20 s of playing from one that fails
  // before it was ever prepared.
  struct Case {
    const char* language;
    const char* text;
    bool midStream;
  } cases[] = {{"tw", "網路錯誤，請嘗試重新連接網路", true},
               {"cn", "网络错误，请尝试重新连接网络", false},
               {"xx", "网络错误，请尝试重新连接网络", true}};
  for (const auto& c : cases) {
    Player p(c.language);
    if (c.midStream) {
      p.prepare(125.4);
      p.h.seconds(20);
    }
    p.video().emit({VideoEvent::Kind::Error, "the video stream broke off at 0:20 of 2:05"});
    p.h.frame();
    EXPECT_FALSE(p.shown("m_loading")) << c.language;
    EXPECT_TRUE(p.shown("m_error"));
    EXPECT_EQ(p.text("myText"), c.text);
    EXPECT_TRUE(p.shown("m_btnPlay"));
    EXPECT_TRUE(p.h.log.contains("the video stream broke off"));
    // Longer than the five-second hide, so a hide left over from playing would have taken the
    // controls away by now.
    p.h.seconds(8);
    EXPECT_TRUE(p.shown("m_imgControl")) << "the controls stay";
    EXPECT_TRUE(p.shown("m_error"));

    p.h.tap("m_btnRetry");
    p.h.frame();
    EXPECT_FALSE(p.shown("m_error"));
    EXPECT_EQ(p.text("myText"), "");
    EXPECT_TRUE(p.shown("m_loading"));
    EXPECT_TRUE(p.shown("m_btnPause"));
    // Two includes the call made at set-up. The failed stream is not resumed but given its address
    // and prepared afresh, so the length has to be read again too.
    EXPECT_EQ(p.count(std::string("setUrl ") + kUrl), 2) << "the stream is opened again";
    EXPECT_EQ(p.count("prepare"), 2);
    p.prepare(125.4);
    EXPECT_FALSE(p.shown("m_loading"));
    EXPECT_EQ(p.text("m_textTime"), "2:05");
  }
}

TEST(VideoT, PlayAfterAnErrorOpensTheVideoAgain) {
  Player p;
  p.prepare(125.4);
  p.video().emit({VideoEvent::Kind::Error, "connection lost"});
  p.h.frame();
  // With an error showing, the play control acts like the retry: it prepares the stream again
  // instead of merely continuing playback.
  p.h.tap("m_btnPlay");
  p.h.frame();
  EXPECT_EQ(p.count("prepare"), 2);
  EXPECT_FALSE(p.shown("m_error"));
}

TEST(VideoT, AFailedVideoDoesNotRestartAtItsEnd) {
  Player p;
  p.prepare(125.4);
  // 125.2 lies in the last whole second and would restart a healthy video. The error arrives
  // before the next frame, so the failure has to take precedence over the end test.
  p.at(125.2);
  p.video().emit({VideoEvent::Kind::Error, "connection lost"});
  p.h.frames(3);
  EXPECT_EQ(p.count("stop"), 0);
  EXPECT_TRUE(p.shown("m_error"));
}

}  // namespace
}  // namespace vorn
