// "MoviePlayer/Scenes/VideoPlayer", the book video playlist player, on the headless host
// with the fake playback component: playlists, loop modes, shuffle, the end of a clip, seeking,
// the saveRecord request, time text, loop labels, volume icon, idle hiding of the
// controls, Quit, and what a playback error shows.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/md5.h"
#include "headless/test_host.h"
#include "screens/players/CommonUtil.h"
#include "screens/players/IdleManager.h"
#include "screens/players/VideoManager.h"

namespace vorn {
namespace {

using headless::FakeVideoPlayback;
using headless::TestHost;
using Kind = platform::VideoEvent::Kind;

// The name the scene is started by, and the one sceneName() gives back while the player is open.
constexpr const char* kScene = "MoviePlayer/Scenes/VideoPlayer";
// A clip's address is this base, the clip's name and ".mp4", so A3P18 is looked for at the base
// followed by "A3P18.mp4".
constexpr const char* kBase = "https://media.example.test/mp4/";
// Four full-width spaces, as many characters as the labels of the other two modes have.
const std::string kFour = "\u3000\u3000\u3000\u3000";  // the mode-0 label
// The gap between the mode label and the times, present in every mode.
const std::string kTwo = "\u3000\u3000";

// SetUp fills in the state but does not start the scene, so a test can still change the account,
// the replies or the frame step before calling start(). Tests that need several runs build a fresh
// TestHost for each case, and many of them copy this host's state into it.
struct Player : ::testing::Test {
  TestHost host;
  void SetUp() override {
    host.state.books.videoUrl = kBase;
    host.state.player.uid = "amy";
    host.state.app.deviceId = "dev1";
    host.state.app.language = "cn";
    host.state.books.playPage = "SelectB";
    host.state.books.bookno = 3;
    host.state.books.bookpage = 18;
  }
  void start() {
    host.start(kScene);
    host.frame();
  }
  // Goes through the global instance pointer, so it is of use only once a scene has been started.
  // Tests that build further hosts take the pointer anew after each start.
  VideoManager& vm() { return *VideoManager::instance; }
  FakeVideoPlayback& video() { return *host.video.players.at(0); }
  // The current clip becomes prepared with this length (25 frames a second) and starts.
  void prepare(double seconds) {
    // The length is given as a frame count: 65 s becomes 1625 frames at 25 a second.
    video().completePrepare(static_cast<long>(seconds * 25), 25);
    host.frame();
  }
  // Advancing moves the position in the fake playback. The frame after it lets the screen see the
  // new position, move the slider and notice the end of the clip.
  void playFor(double seconds) {
    video().advance(seconds);
    host.frame();
  }
  // Every address handed to the playback, in order. The 7 skips the "setUrl " in front of it.
  std::vector<std::string> addresses() {
    std::vector<std::string> out;
    for (auto& c : video().calls)
      if (c.rfind("setUrl ", 0) == 0) out.push_back(c.substr(7));
    return out;
  }
  // Compares whole entries, so it suits calls noted by name alone, such as "prepare", "pause" or
  // "setTime". Calls to setUrl carry their address and are read with addresses().
  int count(const std::string& call) {
    return static_cast<int>(std::count(video().calls.begin(), video().calls.end(), call));
  }
  size_t records() { return host.http.countContaining("action=saveRecord"); }
  std::vector<std::string> recordedClips() {
    std::vector<std::string> out;
    for (auto& u : host.http.urls())
      if (u.find("action=saveRecord") != std::string::npos) {
        // The 7 is the length of "&cname=". The name runs up to the next "&", which the safekey
        // field supplies.
        const auto a = u.find("&cname=") + 7;
        out.push_back(u.substr(a, u.find('&', a) - a));
      }
    return out;
  }
  engine::Node& node(const std::string& n) { return host.node(n); }
};

// ---- the playlist ----

TEST_F(Player, PlaylistsRunFromTheChosenPageToTwentyThenFromOne) {
  // Book numbers run through five books a letter: 3 is A3, 6 is B1 and 30 is F5. Entry k holds
  // page (start - 1 + k) % 20 + 1, so from page 18 entry 2 is page 20, entry 3 is page 1 and entry
  // 19 is page 17.
  struct Case {
    std::string playPage, playVideo;
    int bookno, bookpage;
    std::string label;
    std::vector<std::string> expect;  // entries 0, 1, 2, 3 and 19
  } cases[] = {
      {"SelectB", "", 3, 18, "A3-18", {"A3P18", "A3P19", "A3P20", "A3P1", "A3P17"}},
      {"SelectB", "", 1, 1, "A1-1", {"A1P1", "A1P2", "A1P3", "A1P4", "A1P20"}},
      {"SelectB", "", 30, 20, "F5-20", {"F5P20", "F5P1", "F5P2", "F5P3", "F5P19"}},
      {"SelectB", "", 6, 5, "B1-5", {"B1P5", "B1P6", "B1P7", "B1P8", "B1P4"}},
      // The calendar's code wins over whatever the book fields hold.
      {"Calendar", "B2P7", 13, 3, "B2-7", {"B2P7", "B2P8", "B2P9", "B2P10", "B2P6"}},
      {"Calendar", "B2P7", 0, 0, "B2-7", {"B2P7", "B2P8", "B2P9", "B2P10", "B2P6"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TestHost h;
    h.state.books.videoUrl = kBase;
    h.state.books.playPage = c.playPage;
    h.state.books.playVideo = c.playVideo;
    h.state.books.bookno = c.bookno;
    h.state.books.bookpage = c.bookpage;
    h.start(kScene);
    h.frame();
    ASSERT_EQ(h.sceneName(), kScene);
    VideoManager& m = *VideoManager::instance;
    EXPECT_EQ(h.node("m_clipNumber").text(), c.label);
    // The first four entries and the last one. For starts at 18 and 20 the step from page 20 to
    // page 1 lies among the first four, and entry 19 is always the page before the start.
    const int at[] = {0, 1, 2, 3, 19};
    for (int k = 0; k < 5; ++k) {
      EXPECT_EQ(m.videoname[at[k]], c.expect[k]);
      EXPECT_EQ(m.videoClips[at[k]].url, kBase + c.expect[k] + ".mp4");
    }
    // Every page once.
    std::vector<std::string> names(m.videoname.begin(), m.videoname.begin() + 20);
    // std::unique finds only neighbouring duplicates, so the names are sorted first. Getting the
    // end back means that no page occurs twice.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(std::unique(names.begin(), names.end()), names.end());
    // The first entry is set up and prepared at once.
    auto& v = *h.video.players.at(0);
    EXPECT_EQ(v.url(), kBase + c.expect[0] + ".mp4");
    // Exactly one preparation: building the other nineteen entries must not load them.
    EXPECT_EQ(std::count(v.calls.begin(), v.calls.end(), "prepare"), 1);
    EXPECT_TRUE(h.log.contains("books.videoUrl:https://media.example.test/mp4/"));
  }
}

TEST_F(Player, ACodeThatNamesNoClipGoesBackWithoutBuildingAddresses) {
  // Each row breaks one rule: pages run from 1 to 20, letters from A to F, books from 1 to 5
  // within a letter and from 1 to 30 by number. The code must match as a whole, so a trailing
  // character, a dash for the P or a small letter is refused. With no opening page known, the way
  // back is SelectMain.
  struct Case {
    std::string playPage, playVideo;
    int bookno, bookpage;
    std::string back;
  } cases[] = {
      {"Calendar", "B2P21", 3, 1, "Calendar"}, {"Calendar", "B2P0", 3, 1, "Calendar"},
      {"Calendar", "G1P3", 3, 1, "Calendar"},  {"Calendar", "B6P3", 3, 1, "Calendar"},
      {"Calendar", "B2-7", 3, 1, "Calendar"},  {"Calendar", "", 3, 1, "Calendar"},
      {"Calendar", "B2P7x", 3, 1, "Calendar"}, {"Calendar", "b2P7", 3, 1, "Calendar"},
      {"SelectB", "", 0, 7, "SelectB"},        {"SelectB", "", 31, 7, "SelectB"},
      {"SelectB", "", 3, 0, "SelectB"},        {"SelectB", "", 3, 21, "SelectB"},
      {"", "", 0, 0, "SelectMain"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.playPage + " " + c.playVideo + " " + std::to_string(c.bookno) + "/" + std::to_string(c.bookpage));
    TestHost h;
    h.state.books.videoUrl = kBase;
    h.state.books.playPage = c.playPage;
    h.state.books.playVideo = c.playVideo;
    h.state.books.bookno = c.bookno;
    h.state.books.bookpage = c.bookpage;
    h.start(kScene);
    h.frames(2);
    // (A unit page may send the student on again by itself.)
    const auto& history = h.runtime().sceneHistory();
    // history[0] is the player and history[1] the first screen after it. The length is asserted
    // because the next line indexes into it.
    ASSERT_GE(history.size(), 2u);
    EXPECT_EQ(history[1], c.back);
    EXPECT_EQ(h.http.countContaining("action=saveRecord"), 0u);
    // Whether or not the scene made a playback component, none may have been given an address.
    for (auto* v : h.video.players) EXPECT_TRUE(v->url().empty()) << v->url();
  }
}

// ---- preparing, playing, the end of a clip ----

TEST_F(Player, APreparedClipPlaysWithItsLengthOnTheSliderAndInTheText) {
  start();
  // Until the clip is prepared the panel covers the picture and the button shows the play face,
  // though playing will begin without a press.
  EXPECT_TRUE(node("LoadingPanel").activeSelf());
  EXPECT_EQ(node("m_play").image(), "player/play.png");
  prepare(65);
  EXPECT_FALSE(node("LoadingPanel").activeSelf());
  EXPECT_TRUE(video().isPlaying());
  EXPECT_EQ(node("m_play").image(), "player/pause.png");
  // The slider counts in seconds, so its maximum is the clip's length and its value the position.
  EXPECT_FLOAT_EQ(node("VideoSlider").maxValue(), 65);
  playFor(5);
  // The time text of a 65-second clip at 5 seconds in mode 0.
  EXPECT_EQ(node("m_timeText").text(), kFour + kTwo + "00:05 / 01:05");
  EXPECT_NEAR(node("VideoSlider").value(), 5, 0.05);
  EXPECT_TRUE(video().skipOnDrop);
  // In the window the picture goes to this image. Full screen moves it to another node, which a
  // later test follows there and back.
  EXPECT_EQ(host.scene().videos().at(0).output, &node("VideoRawImage"));
}

TEST_F(Player, TimeToStringWritesTwoDigitMinutesAndSeconds) {
  // Fractions are cut off, not rounded, so 59.9 is 00:59. Minutes are not carried into hours, so
  // 6005 s is 100:05, and a negative time counts as zero.
  const std::pair<float, const char*> cases[] = {
      {0, "00:00"}, {65.7f, "01:05"}, {600, "10:00"}, {6005, "100:05"}, {9.99f, "00:09"}, {59.9f, "00:59"}, {-3, "00:00"}};
  for (auto [t, text] : cases) EXPECT_EQ(CommonUtil::TimeToString(t), text) << t;
}

TEST_F(Player, TheClipEndsWhenTheSliderIsWithinASecondOfItsLength) {
  start();
  prepare(65);
  // 63.9 is 1.1 s before the end, just outside the last second, so the clip must still be playing.
  playFor(63.9);
  EXPECT_TRUE(video().isPlaying());
  EXPECT_TRUE(host.log.contains("Video End Reached") == false);
  playFor(0.2);  // 64.1: 0.9 s before the end
  EXPECT_TRUE(host.log.contains("Video End Reached"));
  // Mode 0: stopped at 0 with the play face, still the same clip.
  EXPECT_FALSE(video().isPlaying());
  // Stopping rewinds as well as pausing, so the next press of play begins at the start.
  EXPECT_EQ(video().time(), 0);
  EXPECT_FLOAT_EQ(node("VideoSlider").value(), 0);
  EXPECT_EQ(node("m_play").image(), "player/play.png");
  EXPECT_EQ(vm().currentClipIndex, 0);
  // After a stop in mode 0 the manager reports itself as interrupted, which sets this state apart
  // from a clip that is still loading or playing.
  EXPECT_TRUE(vm().Interrupted());
}

TEST_F(Player, LoopModesDecideWhatFollowsTheEndOfAClip) {
  // Starting from page 18, entry 5 is A3P3, entry 6 is A3P4 and entry 19 is A3P17. Each mode is
  // tried from the middle of the list and from its last entry, where only mode 2 has to wrap.
  struct Case {
    int loopNum;
    int from;
    int expectIndex;
    std::string expectClip;  // the clip then set up or restarted; "" = none
    bool playing;
  } cases[] = {
      {2, 19, 0, "A3P18", true},  // the last entry wraps to the first
      {2, 5, 6, "A3P4", true},
      {1, 19, 19, "A3P17", true},  // the same clip again, reported again
      {1, 5, 5, "A3P3", true},
      {0, 19, 19, "", false},
      {0, 5, 5, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("mode " + std::to_string(c.loopNum) + " from " + std::to_string(c.from));
    TestHost h;
    h.state = host.state;
    h.start(kScene);
    h.frame();
    VideoManager& m = *VideoManager::instance;
    auto& v = *h.video.players.at(0);
    m.loopNum = c.loopNum;
    // Jumps straight to the entry under test. This sends a record of its own, which is why the
    // count is taken after it.
    m.SetUpVideoClip(c.from, true);
    v.completePrepare(30 * 25, 25);
    h.frame();
    const size_t before = h.http.countContaining("action=saveRecord");
    // 29.5 s of a 30 s clip lies within the last second, so the next frame ends it.
    v.advance(29.5);
    h.frame();
    h.frame();
    EXPECT_EQ(m.currentClipIndex, c.expectIndex);
    const size_t after = h.http.countContaining("action=saveRecord");
    if (c.expectClip.empty()) {
      EXPECT_EQ(after, before);
    } else {
      // Exactly one record more: a clip that goes on or starts again is one new viewing, and the
      // last request has to name it.
      ASSERT_EQ(after, before + 1);
      EXPECT_NE(h.http.urls().back().find("&cname=" + c.expectClip + "&"), std::string::npos) << h.http.urls().back();
    }
    // Mode 2 loads another address, so that clip has to be prepared before it can play. Mode 1
    // starts again the clip that is already prepared, and so needs no such step.
    if (c.loopNum == 2) {
      EXPECT_EQ(v.url(), kBase + c.expectClip + ".mp4");
      v.completePrepare(30 * 25, 25);
      h.frame();
    }
    EXPECT_EQ(v.isPlaying(), c.playing);
    EXPECT_EQ(h.node("m_play").image(), c.playing ? "player/pause.png" : "player/play.png");
  }
}

TEST_F(Player, TheNextButtonFollowsTheLoopModeToo) {
  start();
  prepare(30);
  playFor(3);
  node("m_next");
  // In mode 0 the button does what the end of the clip does: it stops at 0 and stays on the same
  // entry.
  host.tap("m_next");  // mode 0: stops instead of advancing
  host.frame();
  EXPECT_EQ(vm().currentClipIndex, 0);
  EXPECT_FALSE(video().isPlaying());
  EXPECT_EQ(video().time(), 0);
  host.tap("m_loop");
  host.tap("m_loop");  // mode 2
  host.frame();
  host.tap("m_next");
  host.frame();
  // The new clip is set up at once, without the stopped one having to be started first.
  EXPECT_EQ(vm().currentClipIndex, 1);
  EXPECT_EQ(video().url(), std::string(kBase) + "A3P19.mp4");
}

TEST_F(Player, SaveRecordGoesOutOnSetUpAndLoopOneRestartsOnly) {
  // An account with "&" and a space shows the difference between the two uses of the value: in the
  // address it reads a%26b%20c, while the signature is made from the shared key, account, clip and
  // device as plain text.
  host.state.player.uid = "a&b c";
  start();
  ASSERT_EQ(records(), 1u);
  // Percent-encoded values; the signature is over the values as they are.
  EXPECT_EQ(host.http.urls().back(), "https://cn.example.test/vorn/api_video_android_141.php?action=saveRecord"
                                     "&account=a%26b%20c&deviceid=dev1&cname=A3P18&safekey=" +
                                         Md5Sum(host.settings.sharedKey + "a&b c" + "A3P18" + "dev1"));
  prepare(30);
  playFor(4);
  host.tap("m_play");  // pause
  host.frame();
  host.tap("m_play");  // resume
  host.frame();
  vm().call("VideoSliderPotentialDrag");
  node("VideoSlider").setValue(12);
  vm().call("VideoSliderEndDrag");  // seek
  // The tests report the end of a seek by hand. Until this event arrives the player goes on
  // treating the seek as under way.
  video().emit({Kind::SeekCompleted, {}});
  host.frame();
  host.tap("m_previous");
  host.frame();
  host.tap("m_stop");
  host.frame();
  EXPECT_EQ(records(), 1u) << "pause, resume, seek, previous and stop send nothing";
  host.tap("m_loop");  // mode 1
  host.frame();
  // In mode 1 this starts the same clip from its beginning, which counts as a new viewing, unlike
  // the previous and stop buttons used above.
  host.tap("m_next");  // restarts the clip: a new record
  host.frame();
  EXPECT_EQ(recordedClips(), (std::vector<std::string>{"A3P18", "A3P18"}));
  host.tap("m_loop");  // mode 2
  host.frame();
  // In mode 2 the record names the clip moved to, not the one left behind.
  host.tap("m_next");
  host.frame();
  EXPECT_EQ(recordedClips(), (std::vector<std::string>{"A3P18", "A3P18", "A3P19"}));
}

TEST_F(Player, ARefusedSaveRecordReturnsToLoginWithTheServersText) {
  // The part before the bar is the result, and a 6 here is a refusal. The text after it is carried
  // over to the login screen.
  host.http.scriptBody("saveRecord", "6|signed in on another device");
  start();
  // Gives the reply and the change of scene that follows from it some frames to take effect.
  host.frames(3);
  EXPECT_EQ(host.sceneName(), "Login");
  // The login screen shows the text once (and clears it).
  EXPECT_EQ(host.node("TextMsg").text(), "signed in on another device");
}

TEST_F(Player, AnAcceptedSaveRecordChangesNothing) {
  // With a leading 1 the remaining fields have no effect, however many there are.
  host.http.scriptBody("saveRecord", "1|anything|more");
  start();
  host.frames(3);
  EXPECT_EQ(host.sceneName(), kScene);
  EXPECT_EQ(host.state.app.isError, 0);
}

// ---- seeking with the time slider ----

TEST_F(Player, ReleasingTheSliderSeeksWithTheLoadingPanelUntilTheSeekCompletes) {
  start();
  prepare(65);
  playFor(5);
  vm().call("VideoSliderPotentialDrag");
  // The press alone raises this flag. While it is up, playback no longer moves the slider, so the
  // value the student drags to is not overwritten.
  EXPECT_TRUE(vm().clickBeganOnVideoSlider);
  node("VideoSlider").setValue(30.8f);
  playFor(1);  // the slider does not follow playback while pressed
  EXPECT_FLOAT_EQ(node("VideoSlider").value(), 30.8f);
  vm().call("VideoSliderEndDrag");
  // The slider stands at 30.8 and the seek goes to 30: the fraction is dropped.
  EXPECT_EQ(video().time(), 30);  // whole seconds
  EXPECT_TRUE(node("LoadingPanel").activeSelf());
  EXPECT_FALSE(vm().videoSliderFollowEnabled);
  const std::string frozen = node("m_timeText").text();
  // The position moves on by half a second while the seek is pending, but neither the slider nor
  // the text may follow it yet.
  playFor(0.5);
  EXPECT_EQ(node("m_timeText").text(), frozen);
  video().emit({Kind::SeekCompleted, {}});
  host.frame();
  EXPECT_FALSE(node("LoadingPanel").activeSelf());
  EXPECT_TRUE(vm().videoSliderFollowEnabled);
  // The position is now 30.5, which the text cuts to 00:30.
  EXPECT_EQ(node("m_timeText").text(), kFour + kTwo + "00:30 / 01:05");
}

TEST_F(Player, ReleasingTheSliderAtOrNearTheEndEndsTheClip) {
  // The clip is 65 s long: 65 is its very end, 70 lies beyond it and 64.5 is within the last
  // second. Each kind of release must lead to what the loop mode asks for, a stop on entry 0 or a
  // move to entry 1.
  struct Case {
    float release;
    int loopNum;
    int expectIndex;
  } cases[] = {{65, 0, 0}, {70, 2, 1}, {64.5f, 0, 0}, {64.5f, 2, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.release) + " in mode " + std::to_string(c.loopNum));
    TestHost h;
    h.state = host.state;
    h.start(kScene);
    h.frame();
    VideoManager& m = *VideoManager::instance;
    auto& v = *h.video.players.at(0);
    m.loopNum = c.loopNum;
    v.completePrepare(65 * 25, 25);
    h.frame();
    v.advance(10);
    h.frame();
    m.call("VideoSliderPotentialDrag");
    h.node("VideoSlider").setValue(c.release);
    m.call("VideoSliderEndDrag");
    h.frame();  // within a second of the end: the next frame ends it
    EXPECT_EQ(m.currentClipIndex, c.expectIndex);
    // In mode 2 the new clip is still loading at this point, so the stopped state is checked for
    // mode 0 alone.
    if (c.loopNum == 0) {
      EXPECT_FALSE(v.isPlaying());
      EXPECT_EQ(v.time(), 0);
      EXPECT_EQ(h.node("m_play").image(), "player/play.png");
    }
  }
}

TEST_F(Player, ASliderPressWhilePausedOnlyMovesTheSlider) {
  start();
  prepare(65);
  playFor(5);
  host.tap("m_play");  // pause
  host.frame();
  // A full press and release, as in a real drag, but with the clip paused.
  vm().call("VideoSliderPotentialDrag");
  node("VideoSlider").setValue(40);
  vm().call("VideoSliderEndDrag");
  // The stop during set-up already counts for one setTime, so 1 means that the release added no
  // seek.
  EXPECT_EQ(count("setTime"), 1) << "only the stop at set-up";
  EXPECT_FALSE(node("LoadingPanel").activeSelf());
}

TEST_F(Player, AClickOnTheSliderSeeksOnlyWhilePlaying) {
  start();
  prepare(65);
  playFor(5);
  vm().call("VideoSliderPotentialDrag");
  node("VideoSlider").setValue(20.9f);
  vm().call("VideoSliderClick");
  // A click while playing ends the press by itself, without waiting for an end of drag, and seeks
  // from 20.9 to the whole second 20.
  EXPECT_FALSE(vm().clickBeganOnVideoSlider);
  EXPECT_EQ(video().time(), 20);
  EXPECT_TRUE(node("LoadingPanel").activeSelf());
  video().emit({Kind::SeekCompleted, {}});
  host.frame();
  host.tap("m_play");  // pause
  host.frame();
  // Set-up and the first seek have already made such calls, so the paused click is measured
  // against the count at this point.
  const int seeks = count("setTime");
  vm().call("VideoSliderPotentialDrag");
  node("VideoSlider").setValue(40);
  vm().call("VideoSliderClick");
  EXPECT_EQ(count("setTime"), seeks);
  EXPECT_TRUE(vm().clickBeganOnVideoSlider) << "a click while paused changes nothing";
}

// ---- buttons ----

TEST_F(Player, PlayWhilePreparingAsksForNoSecondPreparation) {
  start();
  // The one made on opening. Neither the button nor the Space key below may add another.
  EXPECT_EQ(count("prepare"), 1);
  host.tap("m_play");
  host.frame();
  host.press(platform::Key::Space);
  host.frame();
  EXPECT_EQ(count("prepare"), 1);
  EXPECT_EQ(count("pause"), 1) << "only the stop at set-up pauses";
  prepare(30);
  // Two presses while loading do not cancel each other out or leave the clip paused: it plays as
  // soon as it is ready.
  EXPECT_TRUE(video().isPlaying());
  host.tap("m_play");
  host.frame();
  EXPECT_FALSE(video().isPlaying());
  EXPECT_EQ(node("m_play").image(), "player/play.png");
}

TEST_F(Player, TheLoopButtonCyclesIconAndLabel) {
  for (const std::string lang : {"cn", "tw"}) {
    SCOPED_TRACE(lang);
    TestHost h;
    h.state = host.state;
    h.state.app.language = lang;
    h.start(kScene);
    h.frame();
    // What each of three presses should show. The player opens in mode 0, so the presses give
    // modes 1, 2 and 0 again, and the icon's number is that of the mode.
    const std::vector<std::pair<std::string, std::string>> expect =
        lang == "cn" ? std::vector<std::pair<std::string, std::string>>{{"player/loop1.png", "单集循环"},
                                                                          {"player/loop2.png", "整书循环"},
                                                                          {"player/loop0.png", kFour}}
                     : std::vector<std::pair<std::string, std::string>>{{"player/loop1.png", "單集循環"},
                                                                          {"player/loop2.png", "整書循環"},
                                                                          {"player/loop0.png", kFour}};
    // Before a clip is prepared both its position and its length read as zero. The opening label
    // is the blank one of mode 0.
    EXPECT_EQ(h.node("m_timeText").text(), kFour + kTwo + "00:00 / 00:00");
    for (const auto& [icon, label] : expect) {
      h.tap("m_loop");
      h.frame();
      EXPECT_EQ(h.node("m_loop").image(), icon);
      EXPECT_EQ(h.node("m_timeText").text(), label + kTwo + "00:00 / 00:00");
    }
  }
}

TEST_F(Player, TheVolumeIconFollowsTheSliderUnlessMuted) {
  start();
  // The limits belong to the louder side: from 0.6 up it is loud, from 0.3 up medium, anything
  // above 0 low, and only 0 itself shows the muted icon.
  const std::pair<float, const char*> cases[] = {{1, "player/volume_loud.png"},   {0.6f, "player/volume_loud.png"},
                                                 {0.59f, "player/volume_medium.png"}, {0.3f, "player/volume_medium.png"},
                                                 {0.29f, "player/volume_low.png"},  {0.01f, "player/volume_low.png"},
                                                 {0, "player/volume_muted.png"}};
  for (auto [v, icon] : cases) {
    node("SoundLevelSlider").setValue(v);
    host.frame();
    EXPECT_EQ(node("m_sound").image(), icon) << v;
    // The same value has to reach the playback, not just the icon.
    EXPECT_FLOAT_EQ(video().volume, v);
  }
  node("SoundLevelSlider").setValue(0.4f);
  host.tap("m_sound");  // mute
  host.frame();
  EXPECT_TRUE(video().muted);
  EXPECT_EQ(node("m_sound").image(), "player/volume_muted.png");
  // A second frame, because the icon follows the slider on every frame, and that must not bring
  // back the medium icon of 0.4 while the sound is muted.
  host.frame();
  EXPECT_EQ(node("m_sound").image(), "player/volume_muted.png");
  // Called directly instead of tapped, so that the icon can be read before a frame replaces it.
  vm().call("SoundButtonEvent");  // unmute: icon 0 at once ...
  EXPECT_FALSE(video().muted);
  EXPECT_EQ(node("m_sound").image(), "player/volume_loud.png");
  host.frame();  // ... then the one of the volume
  EXPECT_EQ(node("m_sound").image(), "player/volume_medium.png");
  host.press(platform::Key::M);
  host.frame();
  EXPECT_TRUE(video().muted);
  // Beginning to drag is enough to unmute. The value does not have to change.
  vm().call("SoundLevelSliderPotentialDrag");  // touching the volume unmutes
  EXPECT_FALSE(video().muted);
}

TEST_F(Player, QuitReturnsToTheScreenThatOpenedThePlayer) {
  // An opening screen outside the first three, such as SelectTSB, leads back to SelectMain.
  const std::pair<std::string, std::string> cases[] = {
      {"Calendar", "Calendar"}, {"SelectB", "SelectB"}, {"SelectMain", "SelectMain"}, {"SelectTSB", "SelectMain"}};
  for (const auto& [from, to] : cases) {
    SCOPED_TRACE(from);
    TestHost h;
    h.state = host.state;
    h.state.books.playPage = from;
    // The Calendar row needs a valid clip code, or the player would leave by itself before Quit
    // could be tested.
    h.state.books.playVideo = "B2P7";
    h.start(kScene);
    h.frame();
    ASSERT_EQ(h.sceneName(), kScene);
    h.press(platform::Key::Back);  // the Back key does nothing here
    h.frames(2);
    EXPECT_EQ(h.sceneName(), kScene);
    // Quit is the one way back, so the Back key above has to leave the scene as it was.
    h.tap("m_quit");
    h.frame();
    EXPECT_EQ(h.sceneName(), to);
  }
}

TEST_F(Player, FullScreenFillsTheWindowAndHidesTheSetAroundTheVideo) {
  start();
  prepare(30);
  host.tap("m_fullscreen");
  host.frame();
  EXPECT_TRUE(vm().fullScreen);
  EXPECT_TRUE(node("MainCamera").activeSelf());
  EXPECT_FALSE(node("VideoRawImage").activeSelf());
  EXPECT_FALSE(node("TVImage").activeSelf());
  EXPECT_FALSE(node("ScreenBackground").activeSelf());
  // The output has to move with the nodes. Left on the image that was just hidden, the picture
  // would not be seen.
  EXPECT_EQ(host.scene().videos().at(0).output, &node("MainCamera"));
  // The key switches the same state as the button, so it undoes a change the button made.
  // Everything hidden must come back, and the output with it.
  host.press(platform::Key::F);
  host.frame();
  EXPECT_FALSE(vm().fullScreen);
  EXPECT_FALSE(node("MainCamera").activeSelf());
  EXPECT_TRUE(node("VideoRawImage").activeSelf());
  EXPECT_TRUE(node("TVImage").activeSelf());
  EXPECT_TRUE(node("ScreenBackground").activeSelf());
  EXPECT_EQ(host.scene().videos().at(0).output, &node("VideoRawImage"));
}

TEST_F(Player, DesktopKeysPlayPauseAndSeekFiveSeconds) {
  start();
  prepare(65);
  playFor(20);
  // Five seconds on from 20 is 25, and the Left key below returns from 25 to 20.
  host.press(platform::Key::Right);
  host.frame();
  EXPECT_EQ(video().time(), 25);
  // Completes the seek before the next key, so that the key acts on a player that has settled.
  video().emit({Kind::SeekCompleted, {}});
  host.frame();
  host.press(platform::Key::Left);
  host.frame();
  EXPECT_EQ(video().time(), 20);
  video().emit({Kind::SeekCompleted, {}});
  host.frame();
  host.press(platform::Key::Space);
  host.frame();
  EXPECT_FALSE(video().isPlaying());
  host.press(platform::Key::Space);
  host.frame();
  EXPECT_TRUE(video().isPlaying());
}

// ---- the idle hider ----

TEST_F(Player, InFullScreenTheControlsFadeOutAfterThreeQuietSecondsAndBackOnATouch) {
  // A fine step, so that the moments just before, during and after the short fade can be told
  // apart.
  host.dt = 0.05;
  start();
  prepare(120);
  auto& controls = node("Controls");
  host.tap("m_fullscreen");
  host.frame();
  // Just short of the three quiet seconds, so nothing has begun to fade.
  host.seconds(2.8);
  EXPECT_TRUE(controls.activeSelf());
  EXPECT_FLOAT_EQ(controls.opacity(), 1);
  host.seconds(0.35);  // "Hide": the fade has begun
  EXPECT_TRUE(IdleManager::instance->Idle());
  EXPECT_LT(controls.opacity(), 1);
  // By now the fade has run out. The node is switched off altogether and not merely left
  // transparent.
  host.seconds(0.5);
  EXPECT_FALSE(controls.activeSelf());
  host.seconds(5);  // hidden once, stays hidden
  EXPECT_FALSE(controls.activeSelf());
  // A touch: "Show", fading in.
  host.input.held = true;
  host.frame();
  // The touch lasts a single frame. Releasing it lets the quiet time be counted again.
  host.input.held = false;
  EXPECT_FALSE(IdleManager::instance->Idle());
  EXPECT_TRUE(controls.activeSelf());
  host.seconds(0.5);
  EXPECT_FLOAT_EQ(controls.opacity(), 1);
  // The next quiet three seconds hide them again; pointer movement counts as activity.
  host.seconds(2.0);
  host.input.pos = {300, 200};
  // About 2.5 s have passed since the touch, and the movement starts the count over. The 2.8 s
  // after it would otherwise bring the total to more than 5 s and find the controls hidden.
  host.frame();
  host.seconds(2.8);
  EXPECT_TRUE(controls.activeSelf());
  // 3.8 s after the movement, enough for the three quiet seconds and the fade.
  host.seconds(1.0);
  EXPECT_FALSE(controls.activeSelf());
}

TEST_F(Player, InWindowedModeTheControlsNeverHideAndLeavingFullScreenCancelsAPendingHide) {
  host.dt = 0.05;
  start();
  prepare(120);
  // More than three times the quiet time, which counts in full screen only.
  host.seconds(10);
  EXPECT_TRUE(node("Controls").activeSelf());
  host.tap("m_fullscreen");
  host.frame();
  host.seconds(2);
  // The hiding is a delayed call that is still waiting after 2 s. Leaving full screen has to
  // withdraw it, or it would fire later and take the controls away in the window.
  EXPECT_TRUE(host.scene().invoker().isInvoking("SetIdle"));
  host.tap("m_fullscreen");
  host.frame();
  EXPECT_FALSE(host.scene().invoker().isInvoking("SetIdle"));
  // Runs well past the moment the withdrawn call was due.
  host.seconds(5);
  EXPECT_TRUE(node("Controls").activeSelf());
  EXPECT_FLOAT_EQ(node("Controls").opacity(), 1);
}

// ---- failures ----

TEST_F(Player, AnErrorShowsTheNetworkTextAndRetryResumesWhereItStopped) {
  start();
  prepare(65);
  playFor(20);
  // emit() delivers just the event, and the fake goes on as prepared and playing. The player
  // therefore has to pause it itself, which the check of isPlaying() below depends on.
  video().emit({Kind::Error, "the video stream broke off at 0:20 of 1:05"});
  host.frame();
  EXPECT_TRUE(node("m_error").activeSelf());
  EXPECT_EQ(node("m_errorText").text(), "网络错误，请尝试重新连接网络");
  EXPECT_FALSE(node("LoadingPanel").activeSelf());
  EXPECT_TRUE(host.log.contains("the video stream broke off at 0:20 of 1:05"));
  EXPECT_EQ(node("m_play").image(), "player/play.png");
  EXPECT_FALSE(video().isPlaying()) << "what had arrived plays on under the error";
  host.seconds(2);  // the end test does not fire on a failed clip
  EXPECT_EQ(vm().currentClipIndex, 0);
  // Taken before the retry, so that the new preparation and the absence of a new record are each
  // measured from here.
  const size_t before = records();
  const int prepares = count("prepare");
  host.tap("m_retry");
  host.frame();
  EXPECT_FALSE(node("m_error").activeSelf());
  EXPECT_TRUE(node("LoadingPanel").activeSelf());
  EXPECT_EQ(count("prepare"), prepares + 1);
  EXPECT_EQ(addresses().back(), std::string(kBase) + "A3P18.mp4");
  EXPECT_EQ(records(), before) << "a retry is the same viewing of the clip";
  prepare(65);
  EXPECT_TRUE(video().isPlaying());
  // The position from before the error, 20 s, is kept across the new load, and the slider shows it
  // too.
  EXPECT_GE(video().time(), 20);
  EXPECT_NEAR(node("VideoSlider").value(), 20, 0.05);
  // Quit still works over the error.
  video().emit({Kind::Error, "again"});
  host.frame();
  host.tap("m_quit");
  host.frame();
  EXPECT_EQ(host.sceneName(), "SelectB");
}

TEST_F(Player, AClipThatNeverPreparedRetriesFromItsStart) {
  start();
  // The error comes before any preparation, so there is no position to return to and the retry
  // begins at 0.
  video().emit({Kind::Error, "the video could not be played: loading failed"});
  host.frame();
  EXPECT_TRUE(node("m_error").activeSelf());
  host.tap("m_retry");
  host.frame();
  prepare(30);
  EXPECT_TRUE(video().isPlaying());
  EXPECT_EQ(video().time(), 0);
}

// Play and Space over the error do what Retry does; the face says "pause" only once the
// clip plays again. Both kinds of backend: one that reports the failed clip as no longer
// prepared, and one that still calls it prepared and playing.
TEST_F(Player, PlayOrSpaceOverTheErrorOpensTheClipAgainWhereItStopped) {
  // Two choices crossed, the button or the Space key and the two kinds of backend, with the same
  // outcome expected in all four cases.
  struct Case {
    const char* name;
    bool backendUnprepares;
    bool space;
  } cases[] = {{"button, unprepared", true, false},
               {"space, unprepared", true, true},
               {"button, still prepared", false, false},
               {"space, still prepared", false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestHost h;
    h.state = host.state;
    h.start(kScene);
    h.frame();
    auto& v = *h.video.players.at(0);
    v.completePrepare(65 * 25, 25);
    h.frame();
    v.advance(6);
    h.frame();
    // fail() leaves the clip unprepared, while emit() sends the event alone and the fake still
    // calls itself prepared.
    if (c.backendUnprepares) v.fail("the video stream broke off at 0:06 of 1:05");
    else v.emit({Kind::Error, "the video stream broke off at 0:06 of 1:05"});
    h.frame();
    ASSERT_TRUE(h.node("m_error").activeSelf());
    EXPECT_FALSE(v.isPlaying());
    EXPECT_EQ(h.node("m_play").image(), "player/play.png");
    const size_t recordsBefore = h.http.countContaining("action=saveRecord");
    // The opening has already set an address, so the reload is recognised by exactly one more.
    const size_t urlsBefore = std::count_if(v.calls.begin(), v.calls.end(), [](auto& x) { return x.rfind("setUrl ", 0) == 0; });
    if (c.space) h.press(platform::Key::Space);
    else h.tap("m_play");
    h.frame();
    EXPECT_FALSE(h.node("m_error").activeSelf());
    EXPECT_TRUE(h.node("LoadingPanel").activeSelf());
    EXPECT_EQ(std::count_if(v.calls.begin(), v.calls.end(), [](auto& x) { return x.rfind("setUrl ", 0) == 0; }),
              urlsBefore + 1);
    EXPECT_EQ(v.url(), std::string(kBase) + "A3P18.mp4");
    // The address and the starting position come before the request to prepare, so the load can
    // begin at 6 s. No play call may follow until the clip is ready.
    EXPECT_EQ(v.calls.back(), "prepare");
    EXPECT_NEAR(v.time(), 6, 0.1) << "where the new load begins";
    EXPECT_EQ(h.node("m_play").image(), "player/play.png") << "nothing plays yet";
    v.completePrepare(65 * 25, 25);
    h.frame();
    EXPECT_TRUE(v.isPlaying());
    EXPECT_EQ(h.node("m_play").image(), "player/pause.png");
    EXPECT_NEAR(h.node("VideoSlider").value(), 6, 0.1);
    // Opening the clip again after an error continues the same viewing and reports nothing.
    EXPECT_EQ(h.http.countContaining("action=saveRecord"), recordsBefore);
    // A second press now pauses, as on any playing clip.
    h.tap("m_play");
    h.frame();
    EXPECT_FALSE(v.isPlaying());
    EXPECT_EQ(h.node("m_play").image(), "player/play.png");
  }
}

TEST_F(Player, StopThenPlayOverTheErrorOpensTheClipAgainFromItsStart) {
  start();
  prepare(65);
  playFor(6);
  video().fail("the video stream broke off at 0:06 of 1:05");
  host.frame();
  // Stop gives up the remembered 6 s. The error itself stays until play is pressed, and the reload
  // then begins at 0.
  host.tap("m_stop");
  host.frame();
  EXPECT_FALSE(video().isPlaying());
  EXPECT_EQ(node("m_play").image(), "player/play.png");
  EXPECT_FLOAT_EQ(node("VideoSlider").value(), 0);
  const size_t before = records();
  host.tap("m_play");
  host.frame();
  EXPECT_FALSE(node("m_error").activeSelf());
  // One address from the opening and one from the reload: play alone cannot bring back a clip that
  // failed.
  EXPECT_EQ(addresses().size(), 2u);
  prepare(65);
  EXPECT_TRUE(video().isPlaying());
  EXPECT_EQ(video().time(), 0);
  EXPECT_EQ(node("m_play").image(), "player/pause.png");
  EXPECT_EQ(records(), before);
  // Mode 1 over an error starts the clip again as a new viewing: reported once.
  video().fail("again");
  host.frame();
  host.tap("m_loop");
  host.frame();
  host.tap("m_next");
  host.frame();
  EXPECT_FALSE(node("m_error").activeSelf());
  // Mode 1 would normally rewind the prepared clip. After a failure it has to set the address
  // again, which makes the third, and the restart is reported once.
  EXPECT_EQ(addresses().size(), 3u);
  EXPECT_EQ(records(), before + 1);
}

// ---- shuffle ----

struct Shuffle : Player {
  // Ends the current clip (30 s) by playing it to within half a second of its end.
  void endClip() {
    // A clip that was just set up has to be prepared before it can run, so this works for ends
    // that lead to a new address. The frame at the end gives the player time to act on the end of
    // the clip.
    prepare(30);
    playFor(29.5);
    host.frame();
  }
  // The playlist index of each clip set up so far, in order.
  std::vector<int> setUps() {
    // Turns addresses back into playlist entries. Each address occurs once in the list, so every
    // set-up gives one number, and a clip played twice appears twice.
    std::vector<int> out;
    for (const auto& a : addresses())
      for (int i = 0; i < VideoManager::kPlaylistLength; ++i)
        if (a == vm().videoClips[i].url) out.push_back(i);
    return out;
  }
};

TEST_F(Shuffle, TheButtonShowsItsIconAndTheNextClipIsDrawnFromThoseNotYetPlayed) {
  // The draws to come, in order. Each is a position counted from 0 among the clips still unplayed,
  // not an entry of the playlist.
  host.device.randoms = {4, 0, 16};
  start();
  host.tap("m_loop");
  host.tap("m_loop");  // mode 2
  host.tap("m_shuffle");
  host.frame();
  EXPECT_EQ(node("m_shuffle").image(), "player/shuffle_on.png");
  // Candidates 1..19: the fifth is entry 5 (A3P3).
  endClip();
  EXPECT_EQ(vm().currentClipIndex, 5);
  EXPECT_EQ(recordedClips().back(), "A3P3");
  // Candidates 1..4, 6..19: the first is entry 1; then the 17th of 2..4, 6..19 is entry 19.
  host.tap("m_next");
  host.frame();
  // The Next button draws in the same way as the end of a clip and uses up the second value.
  EXPECT_EQ(vm().currentClipIndex, 1);
  endClip();
  EXPECT_EQ(vm().currentClipIndex, 19);
  EXPECT_EQ(recordedClips(), (std::vector<std::string>{"A3P18", "A3P3", "A3P19", "A3P17"}));
  // Previous goes back through the clips played, each reported as it is set up again.
  host.tap("m_previous");
  host.frame();
  EXPECT_EQ(vm().currentClipIndex, 1);
  host.tap("m_previous");
  host.frame();
  EXPECT_EQ(vm().currentClipIndex, 5);
  host.tap("m_previous");
  host.frame();
  // Three steps back from 19 lead through 1 and 5 to 0, the exact reverse of the order played.
  EXPECT_EQ(vm().currentClipIndex, 0);
  host.tap("m_previous");  // nothing before the first: it starts again
  host.frame();
  EXPECT_EQ(vm().currentClipIndex, 0);
  EXPECT_EQ(recordedClips(), (std::vector<std::string>{"A3P18", "A3P3", "A3P19", "A3P17", "A3P19", "A3P3", "A3P18"}));
  // Off again: in order from the current clip; the icon says so.
  host.tap("m_shuffle");
  host.frame();
  EXPECT_EQ(node("m_shuffle").image(), "player/shuffle_off.png");
  host.tap("m_next");
  host.frame();
  // With shuffle off and mode 2 on, Next from entry 0 is simply entry 1, although that clip has
  // been played already.
  EXPECT_EQ(vm().currentClipIndex, 1);
  endClip();
  EXPECT_EQ(vm().currentClipIndex, 2);
}

TEST_F(Shuffle, InModeTwoEveryClipPlaysOnceARoundAndANewRoundFollows) {
  start();  // the device's own seeded sequence
  host.tap("m_loop");
  host.tap("m_loop");
  host.tap("m_shuffle");
  host.frame();
  // The opening sets up one clip and each end another, so 59 ends make 60 set-ups, three rounds of
  // twenty.
  for (int i = 0; i < 59; ++i) endClip();
  const std::vector<int> order = setUps();
  ASSERT_EQ(order.size(), 60u);
  for (int round = 0; round < 3; ++round) {
    // Entries 0 to 19 are one round, 20 to 39 the next and 40 to 59 the last. Sorted, each must
    // read 0 to 19, which shows that nothing was left out or repeated.
    std::vector<int> r(order.begin() + round * 20, order.begin() + round * 20 + 20);
    std::sort(r.begin(), r.end());
    for (int i = 0; i < 20; ++i) EXPECT_EQ(r[i], i) << "round " << round;
  }
  // A round does not begin with the clip that ended the one before.
  EXPECT_NE(order[20], order[19]);
  EXPECT_NE(order[40], order[39]);
  // Not the list's own order.
  std::vector<int> inOrder(20);
  for (int i = 0; i < 20; ++i) inOrder[i] = i;
  EXPECT_NE(std::vector<int>(order.begin(), order.begin() + 20), inOrder);
  // One record for each set-up, with none added where a new round begins.
  EXPECT_EQ(records(), 60u);
}

TEST_F(Shuffle, InModeZeroItStopsAfterTheLastClipOfTheRound) {
  start();
  host.tap("m_shuffle");
  host.frame();
  // Nineteen ends after the opening clip bring all twenty into play once.
  for (int i = 0; i < 19; ++i) endClip();
  std::vector<int> order = setUps();
  ASSERT_EQ(order.size(), 20u);
  std::sort(order.begin(), order.end());
  for (int i = 0; i < 20; ++i) EXPECT_EQ(order[i], i);
  // Which clip comes last depends on the draws, so it is read from the player instead of being
  // written down here.
  const int last = vm().currentClipIndex;
  endClip();  // the last of the round ends: stopped at 0 with the play face
  EXPECT_EQ(vm().currentClipIndex, last);
  EXPECT_EQ(addresses().size(), 20u);
  EXPECT_EQ(records(), 20u);
  EXPECT_FALSE(video().isPlaying());
  EXPECT_EQ(video().time(), 0);
  EXPECT_EQ(node("m_play").image(), "player/play.png");
  host.tap("m_next");  // nothing left to draw
  host.frame();
  // Next must neither begin a new round nor set up the same clip again.
  EXPECT_EQ(addresses().size(), 20u);
}

TEST_F(Shuffle, InModeOneTheCurrentClipRepeats) {
  start();
  host.tap("m_loop");  // mode 1
  host.tap("m_shuffle");
  host.frame();
  endClip();
  // The repeat starts the clip that is already prepared, so endClip(), which prepares first, is
  // not used a second time.
  playFor(29.5);
  host.frame();
  EXPECT_EQ(vm().currentClipIndex, 0);
  // The address was set only at the opening, yet three records went out: one for the opening and
  // one for each of the two restarts.
  EXPECT_EQ(addresses().size(), 1u);
  EXPECT_EQ(recordedClips(), (std::vector<std::string>{"A3P18", "A3P18", "A3P18"}));
}

TEST_F(Player, WhileTheStreamBuffersTheLoadingPanelShows) {
  start();
  prepare(65);
  playFor(3);
  EXPECT_FALSE(node("LoadingPanel").activeSelf());
  // No event goes with this flag. The player has to look at it on each frame, and the panel has to
  // go once it is cleared.
  video().buffering = true;
  host.frame();
  EXPECT_TRUE(node("LoadingPanel").activeSelf());
  video().buffering = false;
  host.frame();
  EXPECT_FALSE(node("LoadingPanel").activeSelf());
}

TEST_F(Player, TheLoginCheckRunsEveryCheckTimeWhileTheScreenIsOpen) {
  // The interval comes from the state and is in seconds. With steps of half a second, 59 s is
  // still too early and another 1.5 s is past it.
  host.state.app.checkTime = 60;
  host.dt = 0.5;
  start();
  host.seconds(59);
  EXPECT_EQ(host.http.countContaining("action=isLogin"), 0u);
  host.seconds(1.5);
  EXPECT_EQ(host.http.countContaining("action=isLogin"), 1u);
  // The setting may not have been made at all, and value_or(false) turns that case into a failure
  // too.
  EXPECT_TRUE(host.screen.sleepNever.value_or(false));
  EXPECT_TRUE(host.device.runInBackground);
}

}  // namespace
}  // namespace vorn
