// Repeat a sentence in the book video player: the rule of the A-B span, and on the headless
// host with the fake playback: the button and the L key, the band and the marker on the time
// slider, the loop back to A when B passes (no saveRecord), and what clears the span.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "headless/test_host.h"
#include "screens/players/VideoManager.h"
#include "screens/players/ab_repeat.h"

namespace vorn {
namespace {

using headless::FakeVideoPlayback;
using headless::TestHost;
using State = ABRepeat::State;
using Kind = platform::VideoEvent::Kind;

constexpr const char* kScene = "MoviePlayer/Scenes/VideoPlayer";

TEST(ABRepeatRule, PressesSetAThenBThenClear) {
  struct Case {
    const char* what;
    std::vector<double> presses;  // positions of the presses, in a 60 s clip
    State state;
    double a, b;
  } cases[] = {
      {"one press sets A", {10}, State::A, 10, -1},
      {"two presses set the span", {10, 14}, State::Span, 10, 14},
      {"a third press clears it", {10, 14, 20}, State::Off, -1, -1},
      {"B before A swaps them", {10, 5}, State::Span, 5, 10},
      {"B too close to A is ignored", {10, 10.3}, State::A, 10, -1},
      {"B stays clear of the clip's last second", {50, 59.8}, State::Span, 50, 58.5},
      {"A with no room for a span is ignored", {58.2}, State::Off, -1, -1},
      {"A just early enough", {58}, State::A, 58, -1},
      {"a negative time is the start", {-1, 3}, State::Span, 0, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ABRepeat r;
    for (double t : c.presses) r.Press(t, 60);
    EXPECT_EQ(r.state(), c.state);
    EXPECT_DOUBLE_EQ(r.a(), c.a);
    EXPECT_DOUBLE_EQ(r.b(), c.b);
  }
}

TEST(ABRepeatRule, WhatIsOutsideTheSpanAndWhenBHasPassed) {
  ABRepeat r;
  EXPECT_FALSE(r.Outside(0));
  EXPECT_FALSE(r.PassedB(100));
  r.Press(10, 60);
  EXPECT_TRUE(r.Outside(9));
  EXPECT_FALSE(r.Outside(40));  // only A: any place after it may still become B
  EXPECT_FALSE(r.PassedB(40));
  r.Press(14, 60);
  EXPECT_TRUE(r.Outside(9));
  EXPECT_FALSE(r.Outside(10));
  EXPECT_FALSE(r.Outside(14));
  EXPECT_TRUE(r.Outside(15));
  EXPECT_FALSE(r.PassedB(13.9));
  EXPECT_TRUE(r.PassedB(14));
}

// A 60 s clip of unit A3 playing; the first controller of a process's scene is the
// screen's instance, so each test has one player at a time.
struct Player {
  TestHost host;
  Player() {
    host.state.books.videoUrl = "https://media.example.test/mp4/";
    host.state.player.uid = "amy";
    host.state.app.deviceId = "dev1";
    host.state.app.language = "cn";
    host.state.books.playPage = "SelectB";
    host.state.books.bookno = 3;
    host.state.books.bookpage = 18;
    host.start(kScene);
    host.frame();
    video().completePrepare(60 * 25, 25);  // a 60 s clip, playing
    host.frame();
  }
  VideoManager& vm() { return *VideoManager::instance; }
  FakeVideoPlayback& video() { return *host.video.players.at(0); }
  void playFor(double seconds) {
    video().advance(seconds);
    host.frame();
  }
  // A at 10 s (the button), B at 14 s (the L key).
  void setSpan() {
    playFor(10);
    host.tap("m_abRepeat");
    host.frame();
    playFor(4);
    host.press(platform::Key::L);
    host.frame();
    ASSERT_EQ(vm().abRepeat().state(), State::Span);
  }
  int count(const std::string& call) { return static_cast<int>(std::count(video().calls.begin(), video().calls.end(), call)); }
  size_t records() { return host.http.countContaining("action=saveRecord"); }
  engine::Node& node(const std::string& n) { return host.node(n); }
};

TEST(Repeat, TheButtonShowsAMarkerAtAThenABandBetweenAAndB) {
  Player t;
  EXPECT_FALSE(t.node("m_abBand").activeSelf());
  EXPECT_FALSE(t.node("m_abMarkA").activeSelf());
  EXPECT_EQ(t.node("m_abRepeat").image(), "player/ab_off.png");

  // (Each frame of the headless host moves the playing clip on by a 60th of a second.)
  t.playFor(15);
  t.host.tap("m_abRepeat");
  t.host.frame();
  EXPECT_EQ(t.node("m_abRepeat").image(), "player/ab_a.png");
  EXPECT_TRUE(t.node("m_abMarkA").activeSelf());
  EXPECT_FALSE(t.node("m_abBand").activeSelf());
  // The slider is 1180 wide around x 0: 15 s of 60 is a quarter of the way.
  EXPECT_NEAR(t.node("m_abMarkA").position().x, -590 + 295, 1.0);
  EXPECT_NEAR(t.host.state.progress.abLoopA, 15, 0.05);
  EXPECT_DOUBLE_EQ(t.host.state.progress.abLoopB, -1);

  t.playFor(15);
  t.host.press(platform::Key::L);
  t.host.frame();
  EXPECT_EQ(t.node("m_abRepeat").image(), "player/ab_on.png");
  EXPECT_TRUE(t.node("m_abBand").activeSelf());
  EXPECT_NEAR(t.node("m_abBand").position().x, -590 + 442.5, 1.5);  // the middle of 15 s .. 30 s
  EXPECT_NEAR(t.node("m_abBand").size().x, 295, 1.5);
  EXPECT_NEAR(t.host.state.progress.abLoopB, 30, 0.1);
  EXPECT_NEAR(t.video().loopSpan.first, 15, 0.05);
  EXPECT_NEAR(t.video().loopSpan.second, 30, 0.1);

  t.host.tap("m_abRepeat");
  t.host.frame();
  EXPECT_EQ(t.vm().abRepeat().state(), State::Off);
  EXPECT_FALSE(t.node("m_abBand").activeSelf());
  EXPECT_FALSE(t.node("m_abMarkA").activeSelf());
  EXPECT_EQ(t.node("m_abRepeat").image(), "player/ab_off.png");
  EXPECT_EQ(t.video().loopSpan, (std::pair<double, double>{-1, -1}));
  EXPECT_DOUBLE_EQ(t.host.state.progress.abLoopA, -1);
}

TEST(Repeat, PassingBSeeksBackToAAndSendsNoRecord) {
  Player t;
  t.setSpan();
  const double a = t.vm().abRepeat().a(), b = t.vm().abRepeat().b();
  ASSERT_NEAR(b - a, 4, 0.1);
  const size_t before = t.records();
  t.host.frame();  // B passes in the next frame
  EXPECT_DOUBLE_EQ(t.video().time(), a);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    t.playFor(3.8);
    EXPECT_LT(t.video().time(), b);
    EXPECT_GT(t.video().time(), a + 3.7);
    t.playFor(0.3);  // past B
    EXPECT_DOUBLE_EQ(t.video().time(), a);
    EXPECT_FLOAT_EQ(t.node("VideoSlider").value(), static_cast<float>(a));
  }
  EXPECT_EQ(t.records(), before) << "a loop is no new viewing";
  EXPECT_EQ(t.vm().abRepeat().state(), State::Span);
}

TEST(Repeat, APlaybackThatLoopsItselfIsNotSoughtBackAgain) {
  Player t;
  t.video().loopsItself = true;
  t.setSpan();
  const int seeks = t.count("setTime");
  for (int i = 0; i < 10; ++i) t.playFor(0.5);  // 5 s: round the span once
  EXPECT_LT(t.video().time(), 14);
  EXPECT_EQ(t.count("setTime"), seeks);
}

TEST(Repeat, AnotherClipNextPreviousASeekOutsideOrTheEndClearIt) {
  struct Case {
    const char* what;
    std::function<void(Player&)> act;
    bool clears;
  } cases[] = {
      {"next", [](Player& t) { t.host.tap("m_next"); }, true},
      {"previous", [](Player& t) { t.host.tap("m_previous"); }, true},
      {"stop", [](Player& t) { t.host.tap("m_stop"); }, true},
      {"a seek before A",
       [](Player& t) {
         t.vm().call("VideoSliderPotentialDrag");
         t.node("VideoSlider").setValue(4);
         t.vm().call("VideoSliderEndDrag");
       },
       true},
      {"a seek after B",
       [](Player& t) {
         t.vm().call("VideoSliderPotentialDrag");
         t.node("VideoSlider").setValue(40);
         t.vm().call("VideoSliderEndDrag");
       },
       true},
      {"the left key, 5 s back from 12 s", [](Player& t) { t.host.press(platform::Key::Left); }, true},
      {"a seek inside the span",
       [](Player& t) {
         t.vm().call("VideoSliderPotentialDrag");
         t.node("VideoSlider").setValue(12);
         t.vm().call("VideoSliderEndDrag");
       },
       false},
      {"a pause", [](Player& t) { t.host.tap("m_play"); }, false},
      {"the loop mode", [](Player& t) { t.host.tap("m_loop"); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Player t;
    t.setSpan();
    t.playFor(-2);  // back to about 12 s, inside the span (the fake moves either way)
    c.act(t);
    t.host.frame();
    EXPECT_EQ(t.vm().abRepeat().state() == State::Off, c.clears);
    EXPECT_EQ(t.video().loopSpan.first < 0, c.clears);
    EXPECT_EQ(t.node("m_abBand").activeSelf(), !c.clears);
  }
}

TEST(Repeat, OnlyAClearsAtTheClipsEndAndANewClipStartsWithout) {
  Player t;
  t.host.tap("m_loop");  // mode 1
  t.host.tap("m_loop");  // mode 2: the end moves on to the next clip
  t.host.frame();
  t.playFor(50);
  t.host.press(platform::Key::L);
  t.host.frame();
  ASSERT_EQ(t.vm().abRepeat().state(), State::A);
  t.playFor(9.5);  // the last second: the clip ends
  EXPECT_EQ(t.vm().abRepeat().state(), State::Off);
  EXPECT_EQ(t.video().url(), "https://media.example.test/mp4/A3P19.mp4");
  EXPECT_FALSE(t.node("m_abMarkA").activeSelf());
  // Before the new clip is prepared there is nothing to mark.
  t.host.press(platform::Key::L);
  t.host.frame();
  EXPECT_EQ(t.vm().abRepeat().state(), State::Off);
}

TEST(Repeat, NothingToMarkWhileTheClipFailed) {
  Player t;
  t.playFor(5);
  t.video().fail("the video stream broke off");
  t.host.frame();
  ASSERT_TRUE(t.vm().ShowingError());
  t.host.press(platform::Key::L);
  t.host.frame();
  EXPECT_EQ(t.vm().abRepeat().state(), State::Off);
}

}  // namespace
}  // namespace vorn
