// The periodic sign-in check, exercised through a stand-in for an audio player screen.
#include "screens/frame/login_check.h"

#include <gtest/gtest.h>

#include "headless/test_host.h"
#include "screens/frame/frame.h"

namespace vorn {
namespace {

using headless::TestHost;

// Checks only while `playing` is true, as the audio players do.
class CheckingPlayer : public FramedScreen {
 public:
  CheckingPlayer(engine::Scene& s, AppContext& c) : FramedScreen(s, c), check(*this) {
    handler("CheckIsLogin", &CheckingPlayer::CheckIsLogin);
    // The player's layout binds its controls; the stand-in only has to accept them.
    handler("playAudio", &CheckingPlayer::ignoreTrack);
    for (const char* h : {"playAudioAll", "pauseVideo", "pausePlayVideo", "stopVideo", "replayVideo"})
      handler(h, &CheckingPlayer::ignore);
  }
  void ignore() {}
  void ignoreTrack(int) {}
  void update() override {
    FramedScreen::update();
    // Hands the condition to the check once a frame, after the frame's own update.
    check.frameStep(playing);
  }
  void CheckIsLogin() { check.CheckIsLogin(); }
  // Gives an address of the test's choosing straight to LoginCheck::send, so replies and repeats
  // can be tried without waiting for an interval.
  void record(const std::string& url) { check.send(url); }
  // Static, so a test can set it before the scene has built its screen. The value carries over
  // between tests, which is why SetUp puts it back to true.
  static inline bool playing = true;
  LoginCheck check;
};

struct Check : ::testing::Test {
  TestHost host;
  void SetUp() override {
    CheckingPlayer::playing = true;
    host.customize = [](engine::SceneRegistry& r, AppContext& ctx) {
      r.add("PlayAAudio", [&ctx](engine::Scene& s) { return std::make_unique<CheckingPlayer>(s, ctx); });
    };
    host.state.player.uid = "amy";
    host.state.app.deviceId = "dev1";
    host.state.app.language = "tw";
  }
  size_t checks() { return host.http.countContaining("action=isLogin"); }
};

TEST_F(Check, SendsEveryIntervalWhileTheConditionHolds) {
  host.dt = 0.25;
  host.start("PlayAAudio");
  // Each request uses up one scripted reply, and 200 are far more than the three checks below
  // need.
  for (int i = 0; i < 200; ++i) host.http.scriptBody("isLogin", "1|ok");
  // Checks fall due at 60, 120 and 180 s; the counts are taken at 59.5, 60.5, 120.5 and 180.5 s.
  host.seconds(59.5);
  EXPECT_EQ(checks(), 0u);
  host.seconds(1.0);
  EXPECT_EQ(checks(), 1u);
  host.seconds(60);
  EXPECT_EQ(checks(), 2u);
  host.seconds(60);
  EXPECT_EQ(checks(), 3u);
  // The address is compared whole, so the order of the parameters counts, as do the edition,
  // account and device id given in SetUp.
  EXPECT_EQ(host.http.urls()[0], "https://tw.example.test/api/api_video_android_141.php?action=isLogin&os=android"
                                 "&account=amy&deviceid=dev1&safekey=97063f2df24fcfcaa14153f56c63d5b6");
  EXPECT_EQ(host.sceneName(), "PlayAAudio");
}

TEST_F(Check, PausedPlayerSchedulesNothingUntilPlaybackResumes) {
  CheckingPlayer::playing = false;
  host.dt = 0.5;
  host.start("PlayAAudio");
  // Long enough for five checks at the default interval of 60 s.
  host.seconds(300);
  EXPECT_EQ(checks(), 0u);
  CheckingPlayer::playing = true;
  // The condition matters when a check is scheduled, not when it falls due: these 30 s of playing
  // schedule it, and by 61 s it has gone out although playback stopped halfway.
  host.seconds(30);
  CheckingPlayer::playing = false;  // a check already scheduled still goes out
  host.seconds(31);
  EXPECT_EQ(checks(), 1u);
}

TEST_F(Check, ServerIntervalIsUsedAndZeroOrLessCannotFloodTheServer) {
  struct Case {
    int checkTime;
    // The larger of checkTime and 10.
    int expectedInterval;
  } cases[] = {{90, 90}, {11, 11}, {10, 10}, {9, 10}, {3, 10}, {1, 10}, {0, 10}, {-5, 10}};  // at least 10 s
  for (const auto& c : cases) {
    TestHost h;
    h.customize = host.customize;
    h.dt = 0.5;
    h.state.app.checkTime = c.checkTime;
    h.start("PlayAAudio");
    for (int i = 0; i < 100; ++i) h.http.scriptBody("isLogin", "1");
    // With a checkTime of 9 the interval is 10: no request by 9 s, one by 11 s, still one at 19 s
    // and two by 21 s. The slack of one second on either side absorbs the half-second frames.
    h.seconds(c.expectedInterval - 1);
    EXPECT_EQ(h.http.countContaining("isLogin"), 0u) << c.checkTime;
    h.seconds(2);
    EXPECT_EQ(h.http.countContaining("isLogin"), 1u) << c.checkTime;
    h.seconds(c.expectedInterval - 2);
    EXPECT_EQ(h.http.countContaining("isLogin"), 1u) << c.checkTime;
    h.seconds(2);
    EXPECT_EQ(h.http.countContaining("isLogin"), 2u) << c.checkTime << ": the next check one interval later";
  }
}

TEST_F(Check, LeavingThePlayerBeforeTheCheckSendsNothing) {
  host.dt = 0.5;
  host.start("PlayAAudio");
  host.seconds(30);
  host.tap("BackButton");
  host.frame();
  ASSERT_EQ(host.sceneName(), "SelectAB");
  // The check scheduled on the player was due at 60 s. By now 150 s have passed in all, so it must
  // have ended with its screen.
  host.seconds(120);
  EXPECT_EQ(checks(), 0u);
}

TEST_F(Check, RefusalReturnsToLoginWhichShowsTheMessageOnce) {
  host.dt = 0.5;
  host.start("PlayAAudio");
  // The first field refuses, and the text after the bar is what Login has to display.
  host.http.scriptBody("isLogin", "0|账号已在其他设备登录");
  host.seconds(61);
  ASSERT_EQ(host.sceneName(), "Login");
  EXPECT_EQ(host.node("TextMsg").text(), "账号已在其他设备登录");
  // Loading Login a second time shows that the message is used up by its first display.
  host.runtime().loadScene("Login");
  host.frame();
  EXPECT_EQ(host.node("TextMsg").text(), "");
}

TEST_F(Check, TransportErrorReturnsToLoginWithTheEditionsTextOfTheFailure) {
  // Each failure kind three times over: the check and both of its repeats fail alike.
  struct Case {
    std::string edition;
    platform::HttpFailure failure;
    int status;
    std::string raw, shown;
  };
  const Case cases[] = {
      {"cn", platform::HttpFailure::CannotConnect, 0, "Could not resolve host: api.example.test", "无法连接服务器"},
      {"tw", platform::HttpFailure::TimedOut, 0, "Operation too slow. Less than 1 bytes/sec transferred", "連線逾時"},
      {"cn", platform::HttpFailure::HttpStatus, 502, "", "服务器错误 502"},
  };
  for (const Case& c : cases) {
    TestHost h;
    h.customize = host.customize;
    h.dt = 0.5;
    h.state.app.language = c.edition;
    h.files.files()["myLanguage"] = c.edition;
    h.start("PlayAAudio");
    for (int attempt = 0; attempt < 3; ++attempt) {
      if (c.failure == platform::HttpFailure::HttpStatus) {
        // The body is an accepting "1", so the status alone has to make this a failure.
        h.http.scriptStatus("isLogin", c.status, "1");
      } else {
        h.http.scriptFailure("isLogin", c.failure, c.raw);
      }
    }
    // 61 s reach the first check, 5 s and 15 s are the waits before the two repeats, and 1 s is
    // spare: 82 s in all.
    h.seconds(61 + 5 + 15 + 1);
    ASSERT_EQ(h.sceneName(), "Login") << c.shown;
    EXPECT_EQ(h.node("TextMsg").text(), c.shown);
    // The log keeps the technical text while the screen shows the edition's wording. A reply
    // without an error text is logged by its status.
    EXPECT_TRUE(h.log.contains("WWW Error: " + (c.raw.empty() ? "HTTP error 502" : c.raw))) << h.log.all();
  }
}

TEST_F(Check, RecordRepliesUseTheSameRules) {
  struct Case {
    std::string body;
    // The difference lies in the text as well as the code: a bare "0" keeps the player open, while
    // "9" followed by a text leaves for Login.
    bool leaves;
  } cases[] = {{"1|saved|x", false}, {"1", false}, {"0", false}, {"9|记录失败", true}};
  for (const auto& c : cases) {
    TestHost h;
    h.customize = host.customize;
    h.start("PlayAAudio");
    h.http.scriptBody("saveRecord", c.body);
    static_cast<CheckingPlayer&>(*h.scene().controller()).record("https://x/?action=saveRecord");
    h.frames(2);
    EXPECT_EQ(h.sceneName() == "Login", c.leaves) << c.body;
  }
}

TEST_F(Check, OnlyAHiccupOfTheLineOrTheServerIsSentAgain) {
  using F = platform::HttpFailure;
  struct Case {
    const char* what;
    headless::FakeHttp::Reply reply;
    bool sentAgain;
  };
  // This helper and the next build the two ways a request can fail: with a failure of the
  // transport, or with a response whose status is an error.
  auto failure = [](F kind, const char* text) {
    headless::FakeHttp::Reply r;
    r.error = text;
    r.failure = kind;
    return r;
  };
  auto status = [](int code) {
    headless::FakeHttp::Reply r;
    r.status = code;
    return r;
  };
  const Case cases[] = {
      {"no connection", failure(F::CannotConnect, "Couldn't connect to server"), true},
      {"time-out", failure(F::TimedOut, "Operation timed out"), true},
      {"connection lost", failure(F::ConnectionLost, "Recv failure: Connection reset by peer"), true},
      {"500", status(500), true},
      {"502", status(502), true},
      {"503", status(503), true},
      {"404", status(404), false},
      {"403", status(403), false},
      {"certificate", failure(F::Certificate, "SSL certificate problem: unable to get local issuer certificate"), false},
      {"handshake", failure(F::SecureChannel, "wrong version number"), false},
      {"other", failure(F::Other, "URL using bad/illegal format"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestHost h;
    h.customize = host.customize;
    h.dt = 0.25;
    h.start("PlayAAudio");
    // Replies are taken in the order scripted, so the first attempt meets the failure and a
    // repeat, if one is sent, gets "1|ok".
    h.http.script("saveRecord", c.reply);
    h.http.scriptBody("saveRecord", "1|ok");
    static_cast<CheckingPlayer&>(*h.scene().controller()).record("https://x/?action=saveRecord&account=amy");
    h.frames(3);
    if (c.sentAgain) {
      EXPECT_EQ(h.sceneName(), "PlayAAudio") << "the student stays while it is sent again";
      // Just past the 5 s wait before the first repeat, which is then accepted and must leave no
      // error flag behind.
      h.seconds(6);
      EXPECT_EQ(h.http.countContaining("saveRecord"), 2u);
      EXPECT_EQ(h.sceneName(), "PlayAAudio");
      EXPECT_EQ(h.state.app.isError, 0);
    } else {
      EXPECT_EQ(h.sceneName(), "Login") << "a failure that would repeat itself leaves at once";
      // A repeat still pending after the change to Login would go out within these 6 s and raise
      // the count to 2.
      h.seconds(6);
      EXPECT_EQ(h.http.countContaining("saveRecord"), 1u);
    }
  }
}

TEST_F(Check, TheLogNamesEachFailedAttemptButNeverTheAddress) {
  host.dt = 0.25;
  host.start("PlayAAudio");
  // One failure for the first attempt and one for each of the two repeats. The waits add up to 5 +
  // 15 = 20 s, which the 22 s below cover.
  for (int i = 0; i < 3; ++i) host.http.scriptStatus("saveRecord", 502);
  static_cast<CheckingPlayer&>(*host.scene().controller())
      .record("https://x/?action=saveRecord&account=amy&safekey=0123456789abcdef0123456789abcdef");
  host.seconds(22);
  ASSERT_EQ(host.sceneName(), "Login");
  EXPECT_TRUE(host.log.contains("WWW Error: HTTP error 502 (sent again in 5 s)")) << host.log.all();
  EXPECT_TRUE(host.log.contains("WWW Error: HTTP error 502 (sent again in 15 s)")) << host.log.all();
  // The safekey value stands for the whole address here: finding it in the log would mean that the
  // address had been written out.
  EXPECT_FALSE(host.log.contains("0123456789abcdef0123456789abcdef")) << host.log.all();
}

// The three players that record and check, as they are: each sends its record at start
// and checks the sign-in every interval (the audio players while a track plays).
struct PlayerRetries : ::testing::Test {
  struct Player {
    const char* scene;
    const char* firstTrack;  // the control that starts a track; nullptr: checks without one
  };
  static constexpr Player kPlayers[] = {
      {"PlayAAudio", "ButtonA (1)"},
      {"PlayPAudio", "m_playA"},
      {"MoviePlayer/Scenes/VideoPlayer", nullptr},
  };
  static void prepare(TestHost& h, const std::string& edition) {
    h.dt = 0.25;
    h.state.player.uid = "amy";
    h.state.app.deviceId = "dev1";
    h.state.app.language = edition;
    h.files.files()["myLanguage"] = edition;
    // With this interval the first check goes out about 60 s after the start, within the 70 s that
    // the tests allow runUntilSent.
    h.state.app.checkTime = 60;
    h.state.books.videoUrl = "https://media.example.test/mp4/";
    h.state.books.bookAno = 3;
    h.state.books.bookPno = 1;
    h.state.books.bookpage = 1;
    h.state.books.playPage = "SelectB";
    h.state.books.bookno = 3;
  }
  // Runs frames until the `n`th request containing `part` has gone out (at most `limit` s).
  static bool runUntilSent(TestHost& h, const std::string& part, size_t n, double limit) {
    // The count is looked at before each frame, so a request that has already gone out costs no
    // time. The limit is in simulated seconds, added up from dt.
    for (double t = 0; t < limit; t += h.dt) {
      if (h.http.countContaining(part) >= n) return true;
      h.frame();
    }
    // Catches a request sent by the very last frame.
    return h.http.countContaining(part) >= n;
  }
  // Gives the whole addresses in the order they were sent, so that a repeat can be compared with
  // its first attempt.
  static std::vector<std::string> sent(TestHost& h, const std::string& part) {
    std::vector<std::string> out;
    for (const auto& u : h.http.urls())
      if (u.find(part) != std::string::npos) out.push_back(u);
    return out;
  }
};

TEST_F(PlayerRetries, OneFailedRecordOrCheckIsSentAgainAndThePlayerGoesOn) {
  for (const auto& p : kPlayers) {
    for (const std::string action : {"saveRecord", "isLogin"}) {
      SCOPED_TRACE(std::string(p.scene) + " " + action);
      TestHost h;
      prepare(h, "tw");
      h.http.script(".mp3", {"mp3:1000"});
      // The record goes out at the start, ahead of the first check. It has to be accepted, or its
      // own failure would get in the way of the check under test.
      if (action == "isLogin") h.http.scriptBody("saveRecord", "1|ok");
      h.http.scriptStatus(action, 502);
      h.http.scriptBody(action, "1|ok");
      h.http.scriptBody("isLogin", "1|ok");
      h.start(p.scene);
      h.frame();
      if (p.firstTrack) h.tap(p.firstTrack);
      ASSERT_TRUE(runUntilSent(h, "action=" + action, 1, 70));
      h.frames(2);  // the 502 arrives
      EXPECT_EQ(h.sceneName(), p.scene);
      // Two frames and 4 s make 4.5 s since the request, still ahead of the repeat at 5 s; the
      // next 1.5 s bring the time to 6 s.
      h.seconds(4);
      EXPECT_EQ(sent(h, "action=" + action).size(), 1u) << "not before 5 s";
      h.seconds(1.5);
      const auto urls = sent(h, "action=" + action);
      ASSERT_EQ(urls.size(), 2u) << "sent again 5 s later";
      EXPECT_EQ(urls[1], urls[0]) << "the same request";
      // Longer than the 15 s wait before a third attempt, yet too short for the next regular check
      // to add to the count.
      h.seconds(30);
      EXPECT_EQ(sent(h, "action=" + action).size(), 2u) << "accepted: not sent a third time";
      EXPECT_EQ(h.sceneName(), p.scene);
      EXPECT_EQ(h.state.app.isError, 0);
      if (p.firstTrack) {
        EXPECT_TRUE(h.audio.sources.at(0)->isPlaying()) << "the track played on";
      }
    }
  }
}

TEST_F(PlayerRetries, ThreeFailuresInARowLeaveForLoginWithTheLastFailuresText) {
  for (const auto& p : kPlayers) {
    for (const std::string action : {"saveRecord", "isLogin"}) {
      SCOPED_TRACE(std::string(p.scene) + " " + action);
      TestHost h;
      prepare(h, "cn");
      h.http.script(".mp3", {"mp3:1000"});
      if (action == "isLogin") h.http.scriptBody("saveRecord", "1|ok");
      // Three different kinds of failure in a row, so the text on Login tells which one was used:
      // it has to be that of the last, CannotConnect.
      h.http.scriptStatus(action, 503);
      h.http.scriptFailure(action, platform::HttpFailure::TimedOut, "Operation timed out after 15000 milliseconds");
      h.http.scriptFailure(action, platform::HttpFailure::CannotConnect, "Couldn't connect to server");
      h.start(p.scene);
      h.frame();
      if (p.firstTrack) h.tap(p.firstTrack);
      ASSERT_TRUE(runUntilSent(h, "action=" + action, 1, 70));
      // Counted from the first request, 5.5 s finds the second attempt sent, 19.5 s still finds
      // two, and 21 s finds the third, which is due after 5 + 15 = 20 s.
      h.seconds(5.5);
      EXPECT_EQ(sent(h, "action=" + action).size(), 2u);
      EXPECT_EQ(h.sceneName(), p.scene) << "still playing after the second failure";
      h.seconds(14);
      EXPECT_EQ(sent(h, "action=" + action).size(), 2u) << "the third attempt waits 15 s";
      EXPECT_EQ(h.sceneName(), p.scene);
      h.seconds(1.5);
      const auto urls = sent(h, "action=" + action);
      ASSERT_EQ(urls.size(), 3u);
      EXPECT_EQ(urls[2], urls[0]);
      ASSERT_EQ(h.sceneName(), "Login");
      EXPECT_EQ(h.node("TextMsg").text(), "无法连接服务器") << "the text of the last failure";
    }
  }
}

TEST_F(PlayerRetries, ARefusalLeavesForLoginAtOnceWithoutBeingSentAgain) {
  struct Case {
    const char* action;
    headless::FakeHttp::Reply reply;
    const char* shown;
  };
  headless::FakeHttp::Reply notFound;
  notFound.status = 404;
  // Two refusals come in the body and one by status. A 404 is handled like a refusal: Login shows
  // the edition's text with the code, and the request is not repeated.
  const Case cases[] = {
      {"saveRecord", {"0|账号已过期"}, "账号已过期"},
      {"isLogin", {"0|账号已在其他设备登录"}, "账号已在其他设备登录"},
      {"saveRecord", notFound, "服务器错误 404"},
  };
  for (const auto& p : kPlayers) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(p.scene) + " " + c.action + " " + c.shown);
      TestHost h;
      prepare(h, "cn");
      h.http.script(".mp3", {"mp3:1000"});
      if (std::string(c.action) == "isLogin") h.http.scriptBody("saveRecord", "1|ok");
      h.http.script(c.action, c.reply);
      h.start(p.scene);
      h.frame();
      // A record goes out at the start, so its refusal may have opened Login within the first
      // frame, and the track's control is then gone.
      if (p.firstTrack && h.sceneName() == p.scene) h.tap(p.firstTrack);
      ASSERT_TRUE(runUntilSent(h, std::string("action=") + c.action, 1, 70));
      h.frames(3);
      ASSERT_EQ(h.sceneName(), "Login");
      EXPECT_EQ(h.node("TextMsg").text(), c.shown);
      // Well beyond the 5 s after which a repeat would go out, so a count of 1 shows that none was
      // scheduled.
      h.seconds(20);
      EXPECT_EQ(h.http.countContaining(std::string("action=") + c.action), 1u);
    }
  }
}

}  // namespace
}  // namespace vorn
