// The speed control of the four players, headless: its label and tap, the keys "[", "]"
// and Backspace, the device's stored speed at opening, the output's speed, clip time in
// the times shown, and the requests, which the speed does not change.
#include <gtest/gtest.h>

#include <functional>

#include "headless/test_host.h"

namespace vorn {
namespace {

using headless::TestHost;
using platform::Key;

// A row pairs what a page would hand over with a way to read the fake output. Each test runs the
// same taps or keys on its rows and compares the label with outputSpeed, so a label that changes
// while the output keeps its old speed still fails.
struct PlayerCase {
  const char* scene;
  std::function<void(TestHost&)> prepare;  // the hand-over fields of the page that opens it
  std::function<double(TestHost&)> outputSpeed;
};

// Every row's prepare calls this before setting its own page fields.
void common(TestHost& h) {
  h.state.player.uid = "amy";
  h.state.app.deviceId = "dev1";
  h.state.books.videoUrl = "https://media.example.test/mp4/";
}

// at(0) throws when the scene has made no audio source, so a player without an output fails its
// test instead of reading past the end. The same holds for videoSpeed.
double audioSpeed(TestHost& h) { return h.audio.sources.at(0)->speed(); }
double videoSpeed(TestHost& h) { return h.video.players.at(0)->speed(); }

// The order of the rows matters: later tests take rows 0 and 1 as the two audio players and row 2
// as the book video player by index.
const PlayerCase kPlayers[] = {
    {"PlayAAudio", [](TestHost& h) { common(h); h.state.books.bookAno = 3; h.state.books.bookpage = 9; }, audioSpeed},
    {"PlayPAudio", [](TestHost& h) { common(h); h.state.books.bookPno = 1; h.state.books.bookpage = 7; }, audioSpeed},
    {"MoviePlayer/Scenes/VideoPlayer",
     [](TestHost& h) { common(h); h.state.books.playPage = "SelectB"; h.state.books.bookno = 3; h.state.books.bookpage = 18; },
     videoSpeed},
    {"VideoT",
     [](TestHost& h) { common(h); h.state.books.playPage = "SelectTSB"; h.state.books.tsVideoUrl = "https://cdn.example.test/C12.mp4"; },
     videoSpeed},
};

// The scene is created here, so a stored speed or a changed frame step has to be in the host
// before this is called.
void open(TestHost& h, const PlayerCase& c, const std::string& language = "cn") {
  c.prepare(h);
  h.state.app.language = language;
  h.start(c.scene);
  h.frame();
}

TEST(PlaybackSpeedControl, TheButtonShowsTheSpeedAndATapStepsUpAndWraps) {
  for (const auto& c : kPlayers) {
    TestHost h;
    open(h, c);
    EXPECT_EQ(h.node("m_speedText").text(), "1×") << c.scene;
    EXPECT_EQ(c.outputSpeed(h), 1.0) << c.scene;
    EXPECT_FALSE(h.files.exists("playbackSpeed")) << c.scene << ": nothing is written until the speed changes";
    const struct {
      const char* label;
      double speed;
    } steps[] = {{"1.25×", 1.25}, {"1.5×", 1.5}, {"0.5×", 0.5}, {"0.75×", 0.75}, {"1×", 1.0}};
    // Five taps make one full round from 1: up to 1.5, around to 0.5, and back to 1 by way of
    // 0.75.
    for (const auto& s : steps) {
      h.tap("m_speed");
      h.frame();
      EXPECT_EQ(h.node("m_speedText").text(), s.label) << c.scene;
      EXPECT_EQ(c.outputSpeed(h), s.speed) << c.scene;
    }
    // The file holds the bare number, without the sign the label carries.
    EXPECT_EQ(h.files.files().at("playbackSpeed"), "1") << c.scene;
  }
}

TEST(PlaybackSpeedControl, BracketsStepSlowerAndFasterAndBackspaceGoesBackToOne) {
  // Unlike the tap, the brackets stop at the ends: the third press of "]" stays at 1.5 and the
  // third of "[" stays at 0.5.
  const struct {
    Key key;
    double speed;
    const char* label;
  } presses[] = {{Key::RightBracket, 1.25, "1.25×"}, {Key::RightBracket, 1.5, "1.5×"}, {Key::RightBracket, 1.5, "1.5×"},
                 {Key::Backspace, 1.0, "1×"},        {Key::LeftBracket, 0.75, "0.75×"}, {Key::LeftBracket, 0.5, "0.5×"},
                 {Key::LeftBracket, 0.5, "0.5×"},     {Key::Backspace, 1.0, "1×"}};
  for (const auto& c : kPlayers) {
    TestHost h;
    open(h, c);
    for (const auto& p : presses) {
      h.press(p.key);
      h.frame();
      EXPECT_EQ(c.outputSpeed(h), p.speed) << c.scene;
      EXPECT_EQ(h.node("m_speedText").text(), p.label) << c.scene;
    }
    EXPECT_EQ(h.sceneName(), c.scene) << "Backspace does not leave";
  }
}

TEST(PlaybackSpeedControl, APlayerOpensAtTheDevicesStoredSpeedAndADamagedOneIsOne) {
  for (const auto& c : kPlayers) {
    // The stored text "quick" is not a number, so the player opens at 1.
    for (const auto& [stored, speed, label] :
         {std::tuple{"0.75", 0.75, "0.75×"}, std::tuple{"1.5", 1.5, "1.5×"}, std::tuple{"quick", 1.0, "1×"}}) {
      TestHost h;
      h.files.files()["playbackSpeed"] = stored;
      open(h, c, "tw");
      EXPECT_EQ(c.outputSpeed(h), speed) << c.scene << " " << stored;
      EXPECT_EQ(h.node("m_speedText").text(), label) << c.scene << " " << stored;
    }
  }
}

TEST(PlaybackSpeedControl, TheAudioPlayersCaptionIsInTheEditionsScript) {
  for (const char* scene : {"PlayAAudio", "PlayPAudio"}) {
    for (const auto& [language, caption] : {std::pair{"cn", "语速"}, std::pair{"tw", "語速"}}) {
      TestHost h;
      // One side has to be a std::string, because comparing two const char* would compare
      // addresses and not the text.
      const auto& c = scene == std::string("PlayAAudio") ? kPlayers[0] : kPlayers[1];
      open(h, c, language);
      EXPECT_EQ(h.node("m_speedCaption").text(), caption) << scene;
    }
  }
}

// At 1.5x two seconds of play are three of the clip: the times shown are the clip's, and
// the sign-in check still goes out every interval of real play.
TEST(PlaybackSpeedControl, TheAudioPlayersShowClipTimeAndCheckTheSignInByRealTime) {
  TestHost h;
  h.dt = 0.25;
  h.files.files()["playbackSpeed"] = "1.5";
  open(h, kPlayers[0]);
  h.http.script("u9-1.mp3", {"mp3:400"});
  // More replies than the single check expected here, so a surplus check would show up in the
  // count and not as an unanswered request.
  for (int i = 0; i < 4; ++i) h.http.scriptBody("isLogin", "1|ok");
  h.tap("ButtonA (1)");
  h.frames(2);
  ASSERT_TRUE(h.audio.sources.at(0)->isPlaying());
  const double t0 = h.audio.sources.at(0)->time();
  // 40 s at 1.5x is 60 s of clip, shown as 1:00. A check timed by the clip would be due by now,
  // but the next lines expect none.
  h.seconds(40);
  EXPECT_NEAR(h.audio.sources.at(0)->time() - t0, 60, 0.5);
  EXPECT_EQ(h.node("text_Time").text(), "1:00");
  EXPECT_EQ(h.node("text_Count").text(), "6:40") << "the clip's own length";
  EXPECT_EQ(h.http.countContaining("action=isLogin"), 0u) << "60 s of clip, but 40 s of play";
  // This brings real play to a little over 60 s, when the first check is due.
  h.seconds(20.5);
  EXPECT_EQ(h.http.countContaining("action=isLogin"), 1u);
  EXPECT_EQ(h.http.countContaining("action=saveRecord"), 1u) << "one unit record, as at 1x";
}

TEST(PlaybackSpeedControl, TheBookVideoPlayersRecordsAndChecksAreThoseOfOneTimesSpeed) {
  // The same viewing at 1x and at 1.5x sends the same requests at the same times.
  auto run = [](const char* stored) {
    // Returns each request's address with the second of the loop it was first seen in, so
    // comparing two runs compares both content and timing. A null argument leaves the speed file
    // out, which means 1x.
    TestHost h;
    h.dt = 0.25;
    if (stored) h.files.files()["playbackSpeed"] = stored;
    for (int i = 0; i < 8; ++i) h.http.scriptBody("action=", "1|ok");
    open(h, kPlayers[2]);
    // 65 s long, so the clip also ends within the 130 s watched, and what is sent around its end
    // is compared too.
    h.video.players.at(0)->completePrepare(65 * 25, 25);
    h.frame();
    std::vector<std::pair<int, std::string>> sent;
    for (int s = 0; s < 130; ++s) {
      h.video.players.at(0)->advance(1);
      h.seconds(1);
      // sent.size() is the number of requests already noted, so each pass adds just the new ones.
      // Those made while opening are all noted under second 0.
      for (size_t i = sent.size(); i < h.http.requests().size(); ++i) sent.emplace_back(s, h.http.requests()[i].url);
    }
    return sent;
  };
  const auto normal = run(nullptr);
  const auto fast = run("1.5");
  EXPECT_EQ(fast, normal);
  size_t checks = 0;
  // The bool adds 1 for each sign-in check. Counting them guards against two runs that are equal
  // because neither sent any.
  for (const auto& [s, url] : normal) checks += url.find("action=isLogin") != std::string::npos;
  EXPECT_EQ(checks, 2u) << "every 60 s of the screen";
}

}  // namespace
}  // namespace vorn
