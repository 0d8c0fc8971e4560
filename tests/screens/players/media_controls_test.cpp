// The players and the desktop's media controls, headless, with the fake MediaControls:
// which screens open them, what each player publishes (status, track, title, length,
// what it offers), and what each action does, asked by the desktop or pressed as a media
// key.
#include <gtest/gtest.h>

#include "headless/test_host.h"
#include "screens/players/VideoManager.h"

namespace vorn {
namespace {

using headless::FakeAudioSource;
using headless::FakeVideoPlayback;
using headless::TestHost;
using platform::Key;
using Action = platform::MediaAction::Kind;
using Status = platform::MediaState::Status;

// ---- which screens open the controls ----

TEST(MediaControls, OnlyThePlayersOpenThemAndLeavingClosesThem) {
  TestHost host;
  host.state.books.bookPno = 1;
  host.state.books.bookpage = 2;
  host.state.books.bookAno = 3;
  host.state.books.videoUrl = "https://media.example.test/mp4/";
  host.state.books.tsVideoUrl = "https://media.example.test/songs/C1.mp4";
  host.state.books.playPage = "SelectB";
  host.state.books.bookno = 3;
  host.state.books.bookpage = 2;
  // Login is the baseline: a screen that is no player must neither open the controls nor publish
  // to them.
  host.start("Login");
  host.frames(2);
  EXPECT_EQ(host.media.opens, 0);
  EXPECT_EQ(host.media.publishes, 0);
  // Running count of expected opens. Each player must add exactly one, and after it is left the
  // closes must equal the opens, so a second open within a scene or a missed close breaks the
  // count at that scene.
  int opens = 0;
  for (const char* scene : {"PlayAAudio", "PlayPAudio", "MoviePlayer/Scenes/VideoPlayer", "VideoT"}) {
    SCOPED_TRACE(scene);
    host.runtime().loadScene(scene);
    host.frames(2);
    EXPECT_TRUE(host.media.isOpen);
    EXPECT_EQ(host.media.opens, ++opens);
    host.runtime().loadScene("SelectMain");
    host.frame();
    EXPECT_FALSE(host.media.isOpen);
    EXPECT_EQ(host.media.closes, opens);
  }
}

// ---- the audio players ----

// An audio player on its own host.
struct Audio {
  // Each Audio owns its host, so a test can build several and none sees the requests, marks or
  // published state of another.
  TestHost host;
  Audio() {
    host.state.player.uid = "amy";
    host.state.app.deviceId = "dev1";
    host.state.books.videoUrl = "https://media.example.test/mp4stream/720p300k1/";
  }
  // The book and unit go into the state before the scene starts, so that the player comes up
  // already set to them.
  void advance(int book, int unit) {
    host.state.books.bookAno = book;
    host.state.books.bookpage = unit;
    host.start("PlayAAudio");
    host.frame();
  }
  // Scripts replies for all five tracks of the unit, so any button, action or play-all step can
  // fetch its file. The number after "mp3:" becomes the track's length in seconds: the default 30
  // is later published as 30000000 microseconds. The replies must be in place before a track is
  // asked for.
  void phonics(int book, int unit, double trackSeconds = 30) {
    host.state.books.bookPno = book;
    host.state.books.bookpage = unit;
    host.start("PlayPAudio");
    for (int t = 1; t <= 5; ++t)
      host.http.script("u" + std::to_string(unit) + "-" + std::to_string(t) + ".mp3",
                       {"mp3:" + std::to_string(trackSeconds)});
    host.frame();
  }
  // Phonics book 1, unit 2, track `k` of 5 playing (each 30 s long).
  void playingPhonics(int k) {
    // k must be 1 to 5, as it picks the letter of the button: k = 3 takes "ABCDE"[2] and taps
    // m_playC. The three frames give the fetch time to finish and the sound time to start, which
    // the last line checks before a test builds on it.
    phonics(1, 2);
    host.tap(std::string("m_play") + "ABCDE"[k - 1]);
    host.frames(3);
    EXPECT_TRUE(out().isPlaying());
  }
  // at(0) throws if the player has made no audio source yet, so call this after the scene has
  // started.
  FakeAudioSource& out() { return *host.audio.sources.at(0); }
  bool visible(const std::string& name) { return host.node(name).activeInHierarchy(); }
  // Walks all requests in order and keeps the last .mp3 address, passing over other requests;
  // empty if no track was asked for. It tells what was fetched, not what is playing now.
  std::string lastTrackUrl() {
    std::string last;
    for (auto& u : host.http.urls())
      if (u.find(".mp3") != std::string::npos) last = u;
    return last;
  }
  // Reads the mark from the icons on screen rather than from the player's own variables, so it
  // checks what the user sees. It returns the lowest visible one, or 0 when no icon shows.
  int marked() {
    for (int k = 1; k <= 5; ++k)
      if (visible(std::string("m_iconPlay") + "ABCDE"[k - 1])) return k;
    return 0;
  }
  // A reference to the fake's current state, so a call after another frame sees what was published
  // since.
  const platform::MediaState& state() { return host.media.state; }
};

// Inheriting Audio lets the test bodies call its helpers directly. Each test gets a new fixture,
// and with it a new host.
struct AudioMedia : ::testing::Test, Audio {};

TEST_F(AudioMedia, AnAdvanceTrackIsPublishedByItsTitleUnitAndLength) {
  // Before a track is chosen the state is Stopped with an empty key, yet play and next are
  // offered, since both have a first track to go to.
  advance(3, 9);
  EXPECT_EQ(state().status, Status::Stopped);
  EXPECT_EQ(state().trackKey, "");
  EXPECT_TRUE(state().canPlay);
  EXPECT_TRUE(state().canGoNext) << "to the first track";
  EXPECT_FALSE(state().canGoPrevious);
  host.http.script("u9-12", {"mp3:135.9", {}, 3});
  // The state is read twice: one frame after the tap, while the file is still downloading, and
  // again once it plays. Only then is the length known: 135.9 s becomes 135900000 microseconds.
  host.tap("ButtonA (12)");
  host.frame();
  EXPECT_EQ(state().status, Status::Playing) << "fetching: the face says it plays";
  EXPECT_EQ(state().lengthMicros, 0) << "not known while it downloads";
  host.frames(3);
  host.seconds(2);
  EXPECT_EQ(state().status, Status::Playing);
  EXPECT_EQ(state().trackKey, "track_12");
  EXPECT_EQ(state().title, "Unit 5 G");
  EXPECT_EQ(state().album, "Advance Book3 Workbook");
  EXPECT_EQ(state().lengthMicros, 135900000);
  // The tolerance of 0.1 s covers the part of the three earlier frames in which the track may
  // already have been playing.
  EXPECT_NEAR(static_cast<double>(state().positionMicros), 2e6, 0.1e6);
  EXPECT_TRUE(state().canPause);
  EXPECT_TRUE(state().canGoNext);
  EXPECT_TRUE(state().canGoPrevious);
  EXPECT_FALSE(state().canSeek) << "the progress slider only shows";
}

TEST_F(AudioMedia, APhonicsTrackIsNamedByItsUnitAndNumber) {
  playingPhonics(3);
  EXPECT_EQ(state().title, "Phonics Book1 Unit2 - 3");
  EXPECT_EQ(state().album, "Phonics Book1 Unit2");
  EXPECT_EQ(state().lengthMicros, 30000000);
}

// One row of the table below: the state before the action, the action, and what must hold after
// it. playing and isPaused both false means stopped.
struct AudioActionCase {
  const char* what;
  Action action;
  bool paused;  // before the action: track 3 paused instead of playing
  // After it:
  bool playing, isPaused;
  int marked;            // the marked track (0: none)
  // A part of the address, enough to tell the tracks apart. Pausing, resuming and stopping keep it
  // at track 3; next and previous must move it to 4 and 2.
  const char* lastTrack;  // the last track asked for
};

TEST_F(AudioMedia, EachDesktopActionActsAsTheButtons) {
  const AudioActionCase cases[] = {
      {"PlayPause pauses", Action::PlayPause, false, false, true, 3, "u2-3.mp3"},
      {"PlayPause resumes", Action::PlayPause, true, true, false, 3, "u2-3.mp3"},
      {"Pause pauses", Action::Pause, false, false, true, 3, "u2-3.mp3"},
      {"Pause when paused does nothing", Action::Pause, true, false, true, 3, "u2-3.mp3"},
      {"Play resumes", Action::Play, true, true, false, 3, "u2-3.mp3"},
      {"Play when playing does nothing", Action::Play, false, true, false, 3, "u2-3.mp3"},
      {"Stop stops", Action::Stop, false, false, false, 0, "u2-3.mp3"},
      {"Next plays the next track", Action::Next, false, true, false, 4, "u2-4.mp3"},
      {"Next from a pause plays the next track", Action::Next, true, true, false, 4, "u2-4.mp3"},
      {"Previous plays the track before", Action::Previous, false, true, false, 2, "u2-2.mp3"},
      {"Seek is not offered", Action::Seek, false, true, false, 3, "u2-3.mp3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new player for each row, as the actions leave it paused, stopped or on another track.
    Audio a;
    a.playingPhonics(3);
    if (c.paused) {
      a.host.tap("m_btnPause");
      a.host.frame();
      ASSERT_TRUE(a.out().isPaused());
    }
    // The offset, 5 s in microseconds, goes along with every action. It matters to the Seek row,
    // which shows that the audio player leaves the track as it was even when given a real offset.
    a.host.media.ask(c.action, 5000000);
    a.host.frames(3);
    EXPECT_EQ(a.out().isPlaying(), c.playing);
    EXPECT_EQ(a.out().isPaused(), c.isPaused);
    EXPECT_EQ(a.marked(), c.marked);
    EXPECT_NE(a.lastTrackUrl().find(c.lastTrack), std::string::npos) << a.lastTrackUrl();
    // The resume button must show exactly when the track is paused: not while it plays, and not
    // after a stop.
    EXPECT_EQ(a.visible("m_btnPausePlay"), c.isPaused);
  }
}

TEST_F(AudioMedia, TheUnitsEndsHaveNoNextOrPrevious) {
  playingPhonics(5);
  EXPECT_FALSE(state().canGoNext);
  // Counting requests catches what the mark alone would miss: track 5 fetched and started again
  // would still be marked 5.
  const size_t asked = host.http.countContaining(".mp3");
  host.media.ask(Action::Next);
  host.frames(3);
  // The media key takes its own way in, so the end of the unit is checked for it as well as for
  // the desktop's action.
  host.press(Key::MediaNext);
  host.frames(3);
  EXPECT_EQ(host.http.countContaining(".mp3"), asked);
  EXPECT_EQ(marked(), 5);
  EXPECT_TRUE(out().isPlaying());

  // The other end needs a player whose first track is track 1. Its single .mp3 request is the one
  // that started it, so neither Previous nor the key may add a second.
  Audio first;
  first.playingPhonics(1);
  EXPECT_FALSE(first.state().canGoPrevious);
  first.host.media.ask(Action::Previous);
  first.host.frames(3);
  first.host.press(Key::MediaPrev);
  first.host.frames(3);
  EXPECT_EQ(first.host.http.countContaining(".mp3"), 1u);
  EXPECT_EQ(first.marked(), 1);
}

TEST_F(AudioMedia, NextInPlayAllGoesOnWithPlayAll) {
  // Tracks of 2 s, short enough for one to run out during the test.
  phonics(1, 2, 2);
  host.scene().controller()->call("playAudioAll");
  host.frames(3);
  ASSERT_EQ(marked(), 1);
  // Next must change the track without ending play-all. If it acted like a tap on a single track,
  // the sound would stop when track 2 ends and track 3 would not follow.
  host.media.ask(Action::Next);
  host.frames(3);
  EXPECT_EQ(marked(), 2);
  host.seconds(2.5);  // track 2 ends: play-all goes on with track 3
  host.frames(3);
  EXPECT_EQ(marked(), 3);
  EXPECT_TRUE(out().isPlaying());
  EXPECT_NE(lastTrackUrl().find("u2-3.mp3"), std::string::npos) << lastTrackUrl();
}

TEST_F(AudioMedia, TheMediaKeysPlayPauseStopAndMoveThroughTheTracks) {
  phonics(1, 2);
  host.press(Key::MediaPlay);
  host.frames(3);
  EXPECT_TRUE(out().isPlaying()) << "stopped: play starts track 1, as Space does";
  EXPECT_EQ(marked(), 1);
  // The same key toggles: the first press started the track, this one pauses it.
  host.press(Key::MediaPlay);
  host.frame();
  EXPECT_TRUE(out().isPaused());
  // Pressed while paused, so it must both move to track 2 and start it playing.
  host.press(Key::MediaNext);
  host.frames(3);
  EXPECT_EQ(marked(), 2);
  EXPECT_TRUE(out().isPlaying());
  host.press(Key::MediaPrev);
  host.frames(3);
  EXPECT_EQ(marked(), 1);
  host.press(Key::MediaStop);
  host.frame();
  EXPECT_FALSE(out().isPlaying());
  EXPECT_TRUE(visible("m_btnPlay"));
  EXPECT_EQ(host.node("text_Time").text(), "0:00");
  EXPECT_EQ(state().status, Status::Stopped);
}

// ---- the book video player ----

struct VideoMedia : ::testing::Test {
  TestHost host;
  // The order matters: the scene has to start before the player exists, and the clip has to be
  // prepared before it can advance. 65 * 25 frames at 25 a second make a clip of 65 s, then 5 s
  // are played. Tests therefore begin with A3P18 playing at 5 s, in loop mode 0.
  void SetUp() override {
    host.state.books.videoUrl = "https://media.example.test/mp4/";
    host.state.app.language = "cn";
    host.state.books.playPage = "SelectB";
    host.state.books.bookno = 3;
    host.state.books.bookpage = 18;
    host.start("MoviePlayer/Scenes/VideoPlayer");
    host.frame();
    video().completePrepare(65 * 25, 25);
    host.frame();
    video().advance(5);
    host.frame();
  }
  // Dereferences the live instance, so the video scene must be running.
  VideoManager& vm() { return *VideoManager::instance; }
  FakeVideoPlayback& video() { return *host.video.players.at(0); }
  const platform::MediaState& state() { return host.media.state; }
  // Presses the loop button until the wanted mode comes round, as a user would. The mode must be
  // one the button reaches, or the loop would not end. The frame after it lets the new mode be
  // published.
  void loopMode(int mode) {
    while (vm().loopNum != mode) vm().call("LoopButtonEvent");
    host.frame();
  }
};

TEST_F(VideoMedia, TheClipIsPublishedByItsLabelWithWhatTheButtonsOffer) {
  EXPECT_EQ(state().status, Status::Playing);
  EXPECT_EQ(state().trackKey, "A3P18");
  EXPECT_EQ(state().title, "A3-18");
  EXPECT_EQ(state().album, "A3");
  EXPECT_EQ(state().lengthMicros, 65000000);
  EXPECT_NEAR(static_cast<double>(state().positionMicros), 5e6, 0.05e6);
  EXPECT_TRUE(state().canPlay);
  EXPECT_TRUE(state().canPause);
  EXPECT_TRUE(state().canGoPrevious);
  EXPECT_TRUE(state().canSeek);
  // Next changes the clip only in loop mode 2 and in shuffle.
  const std::pair<int, bool> modes[] = {{0, false}, {1, false}, {2, true}};
  for (const auto& [mode, next] : modes) {
    loopMode(mode);
    EXPECT_EQ(state().canGoNext, next) << "mode " << mode;
  }
  // Back to mode 0, which offers no next, so that shuffle alone accounts for the change.
  loopMode(0);
  vm().call("ShuffleButtonEvent");
  host.frame();
  EXPECT_TRUE(state().canGoNext) << "shuffle draws another clip";
  // This button toggles, so on a playing clip it pauses.
  vm().call("PlayButtonEvent");
  host.frame();
  EXPECT_EQ(state().status, Status::Paused);
  EXPECT_FALSE(state().canSeek) << "the arrows seek only while a clip plays";
  vm().call("StopButtonEvent");
  host.frame();
  EXPECT_EQ(state().status, Status::Stopped);
}

TEST_F(VideoMedia, PlayPauseStopAndPreviousAreTheButtons) {
  // PlayPause toggles, while Pause and Play each name a state: asked a second time they must
  // change nothing. The steps below ask each of them once when it has work to do and once when it
  // has none.
  host.media.ask(Action::PlayPause);
  host.frame();
  EXPECT_FALSE(video().isPlaying());
  EXPECT_EQ(host.node("m_play").image(), "player/play.png");
  host.media.ask(Action::Pause);  // already paused
  host.frame();
  EXPECT_FALSE(video().isPlaying());
  host.media.ask(Action::Play);
  host.frame();
  EXPECT_TRUE(video().isPlaying());
  host.media.ask(Action::Play);  // already playing
  host.frame();
  EXPECT_TRUE(video().isPlaying());
  host.media.ask(Action::Pause);
  host.frame();
  EXPECT_FALSE(video().isPlaying());
  host.media.ask(Action::PlayPause);
  host.frame();
  EXPECT_TRUE(video().isPlaying());
  // Moves on from the start, so that the return to 0 after Previous shows a real jump.
  video().advance(3);
  host.frame();
  host.media.ask(Action::Previous);
  host.frame();
  EXPECT_EQ(video().time(), 0) << "the clip starts again";
  EXPECT_TRUE(video().isPlaying());
  EXPECT_EQ(vm().currentClipIndex, 0);
  // Again away from 0, so that Stop has a position and a slider to reset.
  video().advance(3);
  host.frame();
  host.media.ask(Action::Stop);
  host.frame();
  EXPECT_FALSE(video().isPlaying());
  EXPECT_EQ(video().time(), 0);
  EXPECT_EQ(host.node("VideoSlider").value(), 0);
}

TEST_F(VideoMedia, NextFromTheDesktopOnlyWhereItChangesTheClipTheKeyAsTheButton) {
  // Mode 0: the desktop is not offered Next; the key is the button, which stops.
  host.media.ask(Action::Next);
  host.frame();
  EXPECT_TRUE(video().isPlaying());
  EXPECT_EQ(vm().currentClipIndex, 0);
  // The same wish as a key press reaches the next button, which in mode 0 stops the clip and
  // rewinds it without changing the index.
  host.press(Key::MediaNext);
  host.frame();
  EXPECT_FALSE(video().isPlaying());
  EXPECT_EQ(video().time(), 0);
  EXPECT_EQ(vm().currentClipIndex, 0);
  // In mode 2 both ways change the clip, from A3P18 to A3P19 by the desktop and on to A3P20 by the
  // key, even though the clip was stopped before.
  loopMode(2);
  host.media.ask(Action::Next);
  host.frame();
  EXPECT_EQ(vm().currentClipIndex, 1);
  EXPECT_EQ(video().url(), "https://media.example.test/mp4/A3P19.mp4");
  EXPECT_EQ(host.node("m_clipNumber").text(), "A3-19");
  host.press(Key::MediaNext);
  host.frame();
  EXPECT_EQ(video().url(), "https://media.example.test/mp4/A3P20.mp4");
  host.frame();
  EXPECT_EQ(state().trackKey, "A3P20");
  EXPECT_EQ(state().title, "A3-20");
}

TEST_F(VideoMedia, SeekAndSetPositionGoWhereTheyAskWhileTheClipPlays) {
  // Seek is relative and in microseconds: 5 s played plus 10 s gives 15.
  host.media.ask(Action::Seek, 10000000);
  host.frame();
  EXPECT_EQ(video().time(), 15);
  // Reports the seek as finished, so that the next request starts from a settled position.
  video().emit({platform::VideoEvent::Kind::SeekCompleted, {}});
  host.frame();
  // 15 s less 30 s would be -15, so it is held at 0.
  host.media.ask(Action::Seek, -30000000);
  host.frame();
  EXPECT_EQ(video().time(), 0) << "not before the start";
  video().emit({platform::VideoEvent::Kind::SeekCompleted, {}});
  host.frame();
  // SetPosition is absolute and names the clip it is meant for. A late request for a clip no
  // longer shown must not move the current one, which stays near 0.
  host.media.ask(Action::SetPosition, 40000000, "A3P7");  // another clip's
  host.frame();
  EXPECT_LT(video().time(), 1);
  host.media.ask(Action::SetPosition, 40000000, "A3P18");
  host.frame();
  EXPECT_EQ(video().time(), 40);
  video().emit({platform::VideoEvent::Kind::SeekCompleted, {}});
  host.frame();
  vm().call("PlayButtonEvent");  // paused: no seeking, as with the arrows
  host.frame();
  // Taken after the pause, so that any change from here on can come only from the seek.
  const double pausedAt = video().time();
  host.media.ask(Action::Seek, 5000000);
  host.frame();
  EXPECT_EQ(video().time(), pausedAt);
}

TEST_F(VideoMedia, AFailedClipIsStoppedAndPlayRetriesIt) {
  video().advance(3);
  host.frame();
  video().fail("the video stream broke off");
  host.frame();
  ASSERT_TRUE(host.node("m_error").activeSelf());
  EXPECT_EQ(state().status, Status::Stopped);
  // The fake's call log also holds the opening from SetUp, so the retry is measured as one more
  // "setUrl " entry than before it.
  const size_t urls = std::count_if(video().calls.begin(), video().calls.end(),
                                    [](const std::string& c) { return c.rfind("setUrl ", 0) == 0; });
  host.media.ask(Action::Play);
  host.frame();
  EXPECT_FALSE(host.node("m_error").activeSelf());
  EXPECT_EQ(std::count_if(video().calls.begin(), video().calls.end(),
                          [](const std::string& c) { return c.rfind("setUrl ", 0) == 0; }),
            static_cast<long>(urls + 1))
      << "the clip is opened again";
}

// ---- the single-video player ----

struct SingleMedia : ::testing::Test {
  TestHost host;
  // 125 * 25 frames at 25 a second make a video of 125 s, placed at 10 s. The list name says C5
  // while the file is C12.mp4, so the title test can tell which of the two is published.
  void SetUp() override {
    host.state.app.language = "tw";
    host.state.books.playPage = "SelectTSB";
    host.state.books.tsVideoUrl = "https://cdn.example.test/vorn/zuppysongs/C12.mp4";
    host.state.books.tsVideoName = "Zuppy Songs:C5-What Do You See?";
    host.start("VideoT");
    video().completePrepare(125 * 25, 25);
    host.frame();
    video().setTime(10);
    host.frame();
  }
  FakeVideoPlayback& video() { return *host.video.players.at(0); }
  const platform::MediaState& state() { return host.media.state; }
};

TEST_F(SingleMedia, TheVideoIsPublishedByItsListNameWithoutNextOrPrevious) {
  EXPECT_EQ(state().status, Status::Playing);
  EXPECT_EQ(state().title, "Zuppy Songs:C5-What Do You See?");
  EXPECT_EQ(state().lengthMicros, 125000000);
  EXPECT_NEAR(static_cast<double>(state().positionMicros), 10e6, 0.05e6);
  EXPECT_TRUE(state().canPlay);
  EXPECT_TRUE(state().canPause);
  EXPECT_TRUE(state().canSeek);
  EXPECT_FALSE(state().canGoNext);
  EXPECT_FALSE(state().canGoPrevious);
}

TEST_F(SingleMedia, PlayPauseSeekAndStopAsItsControls) {
  host.media.ask(Action::PlayPause);
  host.frame();
  EXPECT_FALSE(video().isPlaying());
  EXPECT_TRUE(host.node("m_btnPlay").activeSelf());
  EXPECT_EQ(state().status, Status::Paused);
  // Already paused, so Pause must not act as a toggle and resume it.
  host.media.ask(Action::Pause);
  host.frame();
  EXPECT_TRUE(host.node("m_btnPlay").activeSelf());
  host.press(Key::MediaPlay);
  host.frame();
  EXPECT_TRUE(video().isPlaying());
  EXPECT_TRUE(host.node("m_btnPause").activeSelf());
  // This player has one video and no neighbours: the desktop's Next and the key for previous must
  // both leave its address and its playing as they are.
  host.media.ask(Action::Next);
  host.press(Key::MediaPrev);
  host.frame();
  EXPECT_EQ(video().url(), "https://cdn.example.test/vorn/zuppysongs/C12.mp4");
  EXPECT_TRUE(video().isPlaying());
  // Relative again: 10 s plus 20 s gives 30.
  host.media.ask(Action::Seek, 20000000);
  host.frame();
  EXPECT_EQ(video().time(), 30);
  // 500 s lies far past the end of a 125 s video, so the position is held at 125 - 1 = 124.
  host.media.ask(Action::SetPosition, 500000000, "video");
  host.frame();
  EXPECT_EQ(video().time(), 124) << "never the last second, which starts the video again";
  // Here Stop leaves the player for the screen named in playPage, unlike the book player's, which
  // stays and rewinds. Leaving also closes the controls.
  host.media.ask(Action::Stop);
  host.frame();
  host.frame();
  EXPECT_EQ(host.sceneName(), "SelectTSB");
  EXPECT_FALSE(host.media.isOpen);
}

}  // namespace
}  // namespace vorn
