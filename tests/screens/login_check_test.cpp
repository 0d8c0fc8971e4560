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
  // The frame's own update runs first, then the check gets the flag as it stands this frame, so a
  // test that flips `playing` between frames is felt at the next one.
  void update() override {
    FramedScreen::update();
    check.frameStep(playing);
  }
  void CheckIsLogin() { check.CheckIsLogin(); }
  // Hands a request of the test's choice to WaitForRequest, so replies to another action can be
  // run through the check's own reply handling.
  void record(const std::string& url) { startRoutine(check.WaitForRequest(http().get(url))); }
  // Static because host.start() builds the screen itself, and a test must be able to set the flag
  // before an instance exists. The value outlives a test, so SetUp sets it back to true.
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
  // More replies than the three checks need. The totals reached are 59.5, 60.5, 120.5 and 180.5 s,
  // so each count is read half a second after a multiple of 60 s, the first also half a second
  // before.
  for (int i = 0; i < 200; ++i) host.http.scriptBody("isLogin", "1|ok");
  host.seconds(59.5);
  EXPECT_EQ(checks(), 0u);
  host.seconds(1.0);
  EXPECT_EQ(checks(), 1u);
  host.seconds(60);
  EXPECT_EQ(checks(), 2u);
  host.seconds(60);
  EXPECT_EQ(checks(), 3u);
  EXPECT_EQ(host.http.urls()[0], "https://tw.example.test/api/api_video_android_141.php?action=isLogin&os=android"
                                 "&account=amy&deviceid=dev1&safekey=97063f2df24fcfcaa14153f56c63d5b6");
  EXPECT_EQ(host.sceneName(), "PlayAAudio");
}

TEST_F(Check, PausedPlayerSchedulesNothingUntilPlaybackResumes) {
  CheckingPlayer::playing = false;
  host.dt = 0.5;
  host.start("PlayAAudio");
  // Five intervals pass without a check. After the resume, 30 s of play and 31 s of pause make 61
  // s, just past the interval that began with the resume, so one check goes out.
  host.seconds(300);
  EXPECT_EQ(checks(), 0u);
  CheckingPlayer::playing = true;
  host.seconds(30);
  CheckingPlayer::playing = false;  // a check already scheduled still goes out
  host.seconds(31);
  EXPECT_EQ(checks(), 1u);
}

TEST_F(Check, ServerIntervalIsUsedAndZeroOrLessCannotFloodTheServer) {
  struct Case {
    int checkTime;
    int expectedInterval;
  } cases[] = {{90, 90}, {11, 11}, {10, 10}, {9, 10}, {3, 10}, {1, 10}, {0, 10}, {-5, 10}};  // at least 10 s
  for (const auto& c : cases) {
    TestHost h;
    h.customize = host.customize;
    h.dt = 0.5;
    h.state.app.checkTime = c.checkTime;
    h.start("PlayAAudio");
    for (int i = 0; i < 100; ++i) h.http.scriptBody("isLogin", "1");
    // The counts are read one second either side of each due time. With checkTime 3 the interval
    // is 10: none at 9 s, one at 11 s, still one at 19 s, two at 21 s.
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
  // Two whole intervals after leaving, so a check that outlived its screen would have shown up.
  host.seconds(120);
  EXPECT_EQ(checks(), 0u);
}

TEST_F(Check, RefusalReturnsToLoginWhichShowsTheMessageOnce) {
  host.dt = 0.5;
  host.start("PlayAAudio");
  host.http.scriptBody("isLogin", "0|账号已在其他设备登录");
  host.seconds(61);
  ASSERT_EQ(host.sceneName(), "Login");
  EXPECT_EQ(host.node("TextMsg").text(), "账号已在其他设备登录");
  // Loading the login screen again finds no message: the first showing used it up.
  host.runtime().loadScene("Login");
  host.frame();
  EXPECT_EQ(host.node("TextMsg").text(), "");
}

TEST_F(Check, TransportErrorReturnsToLoginWithTheEditionsTextOfTheFailure) {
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
    // The edition is set in the running state and in the stored file alike, so the two agree when
    // the login screen opens.
    h.files.files()["myLanguage"] = c.edition;
    h.start("PlayAAudio");
    if (c.failure == platform::HttpFailure::HttpStatus) {
      // The body "1" would pass as a good reply, so here it is the status alone that leads back to
      // the login screen.
      h.http.scriptStatus("isLogin", c.status, "1");
    } else {
      h.http.scriptFailure("isLogin", c.failure, c.raw);
    }
    h.seconds(61);
    ASSERT_EQ(h.sceneName(), "Login") << c.shown;
    EXPECT_EQ(h.node("TextMsg").text(), c.shown);
    EXPECT_TRUE(h.log.contains("WWW Error: " + (c.raw.empty() ? "HTTP error 502" : c.raw))) << h.log.all();
  }
}

TEST_F(Check, RecordRepliesUseTheSameRules) {
  struct Case {
    std::string body;
    // A bare "0" stays on the screen, whereas "0" followed by a message leaves it in the refusal
    // test above; "9" with a message leaves too.
    bool leaves;
  } cases[] = {{"1|saved|x", false}, {"1", false}, {"0", false}, {"9|记录失败", true}};
  for (const auto& c : cases) {
    TestHost h;
    h.customize = host.customize;
    h.start("PlayAAudio");
    h.http.scriptBody("saveRecord", c.body);
    // The cast holds because the customize hook made this scene's controller a CheckingPlayer.
    static_cast<CheckingPlayer&>(*h.scene().controller()).record("https://x/?action=saveRecord");
    h.frames(2);
    EXPECT_EQ(h.sceneName() == "Login", c.leaves) << c.body;
  }
}

}  // namespace
}  // namespace vorn
