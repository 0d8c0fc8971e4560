// The modal panels of the login screen (error panel, loading cover, update panel) and of
// the screen frame (logout panel): while one covers the screen, no text, Backspace, caret,
// Tab focus or tap reaches what lies behind it.
#include <gtest/gtest.h>

#include "headless/test_host.h"
#include "screens/login/login_test_support.h"

namespace vorn {
namespace {

using headless::TestHost;
using platform::Key;

struct Covered : ::testing::Test {
  TestHost host;
  // Text and Backspace as the real host sends them, handled in the next frame.
  void type(const std::string& text) {
    host.runtime().post({engine::UiEvent::Kind::Text, 0, 0, 0, text});
    host.frame();
  }
  void backspace() {
    host.runtime().post({engine::UiEvent::Kind::Key, 0, 0, 0, "", Key::Backspace});
    host.frame();
  }
  void tab() {
    host.press(Key::Tab);
    host.frame();
  }
  engine::Node* focused() { return host.scene().focused(); }
  engine::Node* node(const char* name) { return &host.node(name); }
  void startLogin() {
    host.files.files()["myLanguage"] = "cn";
    host.start("Login");
  }
  // Types "demo" and "pw" into the form and taps the sign-in button.
  void signIn() {
    host.tap("inputUid");
    host.frame();
    type("demo");
    host.tap("inputPwd");
    host.frame();
    type("pw");
    host.tap("m_submit");
    host.frame();
  }
};

TEST_F(Covered, NetworkErrorPanelKeepsTypingOutOfTheAccountInputUntilItCloses) {
  startLogin();
  host.http.scriptError("userLogin", "Couldn't connect to server");
  signIn();
  host.frame();
  ASSERT_TRUE(node("m_errormsg")->activeInHierarchy());
  EXPECT_EQ(focused(), nullptr) << "no caret and no input method behind the panel";
  type("xyz");
  backspace();
  EXPECT_EQ(node("inputUid")->text(), "demo");
  EXPECT_EQ(node("inputPwd")->text(), "pw");
  EXPECT_THROW(host.tap("inputUid"), std::runtime_error);
  EXPECT_THROW(host.tap("m_submit"), std::runtime_error);
  host.press(Key::Return);  // sends the form only from a focused input
  host.frame();
  EXPECT_EQ(host.http.requests().size(), 1u);

  // Closed, the panel leaves the focus where the screen put it after the error.
  host.tap("ErrorClose");
  host.frame();
  EXPECT_FALSE(node("m_errormsg")->activeInHierarchy());
  EXPECT_EQ(focused(), node("inputUid"));
  type("xyz");
  EXPECT_EQ(node("inputUid")->text(), "demoxyz");
  EXPECT_EQ(node("inputPwd")->text(), "pw");
}

TEST_F(Covered, TabBehindTheErrorPanelFocusesNothingAndTheFocusFollowsItOnceTheCloseComes) {
  startLogin();
  host.http.scriptError("userLogin", "Couldn't connect to server");
  signIn();
  host.frame();
  ASSERT_TRUE(node("m_errormsg")->activeInHierarchy());
  tab();  // the first Tab of the screen: the password input's turn
  EXPECT_EQ(focused(), nullptr);
  type("q");
  EXPECT_EQ(node("inputPwd")->text(), "pw");
  host.tap("ErrorClose");
  host.frame();
  EXPECT_EQ(focused(), node("inputPwd"));
  tab();  // the second Tab returns to the account input
  EXPECT_EQ(focused(), node("inputUid"));
  type("q");
  EXPECT_EQ(node("inputUid")->text(), "demoq");
  EXPECT_EQ(node("inputPwd")->text(), "pw");
}

TEST_F(Covered, LoadingCoverTakesTheFocusUntilTheReplyIsHandled) {
  startLogin();
  host.http.scriptBody("userLogin", "0|账号或密码不正确|1.4.1", 10);
  signIn();
  ASSERT_TRUE(node("m_loading")->activeInHierarchy());
  EXPECT_EQ(focused(), nullptr) << "the password input was focused before the tap";
  type("zz");
  backspace();
  tab();
  host.press(Key::Return);
  host.frame();
  ASSERT_TRUE(node("m_loading")->activeInHierarchy()) << "the reply is still on its way";
  EXPECT_EQ(focused(), nullptr);
  EXPECT_EQ(host.http.requests().size(), 1u);
  EXPECT_EQ(node("inputPwd")->text(), "pw");
  EXPECT_EQ(node("inputUid")->text(), "demo");
  host.frames(10);
  ASSERT_FALSE(node("m_loading")->activeInHierarchy());
  ASSERT_EQ(node("TextMsg")->text(), "账号或密码不正确");
  // The refusal focuses the account input; now that nothing covers it, it takes the text.
  EXPECT_EQ(focused(), node("inputUid"));
  type("x");
  EXPECT_EQ(node("inputUid")->text(), "demox");
}

TEST_F(Covered, UpdatePanelKeepsTheFormOutOfReach) {
  startLogin();
  host.http.scriptBody("userLogin", testing::successReply({{2, "1.9.0"}}));
  signIn();
  host.frame();
  ASSERT_TRUE(node("m_update")->activeInHierarchy());
  EXPECT_EQ(focused(), nullptr);
  type("zz");
  tab();
  EXPECT_EQ(focused(), nullptr);
  EXPECT_EQ(node("inputPwd")->text(), "pw");
  EXPECT_THROW(host.tap("m_remember"), std::runtime_error);
  host.tap("CancelButton");  // the panel's own buttons work
  host.frame();
  EXPECT_EQ(host.sceneName(), "Calendar");
}

TEST_F(Covered, LogoutPanelOfEveryFramedScreenKeepsTheScreenBehindItOutOfReach) {
  for (const char* scene : {"SelectMain", "Calendar", "Setting", "SelectA", "SelectB", "SelectPA", "SelectPB",
                            "SelectAA", "SelectAB", "SelectTSA", "SelectTSB", "SelectEFLA", "SelectEFLB",
                            "PlayAAudio", "PlayPAudio"}) {
    TestHost h;
    h.state.app.language = "tw";
    h.state.books.bookno = 1;  // the pages of a unit go back to the units without one
    h.start(scene);
    h.tap("LogoutButton");
    h.frame();
    ASSERT_TRUE(h.node("m_logout").activeInHierarchy()) << scene;
    EXPECT_FALSE(h.scene().reachable(h.node("LogoutButton"))) << scene;
    EXPECT_FALSE(h.scene().reachable(h.node("Title"))) << scene;
    EXPECT_THROW(h.tap("LogoutButton"), std::runtime_error) << scene;
    EXPECT_TRUE(h.scene().reachable(h.node("LogoutConfirmButton"))) << scene;
    h.tap("CancelButton");
    h.frame();
    EXPECT_FALSE(h.node("m_logout").activeInHierarchy()) << scene;
    EXPECT_TRUE(h.scene().reachable(h.node("LogoutButton"))) << scene;
  }
}

TEST_F(Covered, ControlsBehindTheLogoutPanelIgnoreDirectClicks) {
  host.state.app.language = "tw";
  host.start("SelectMain");
  host.tap("LogoutButton");
  host.frame();
  const std::string setting = host.node("SettingButton").path();
  const std::string entry = host.node("btnBookT").path();
  host.runtime().post({engine::UiEvent::Kind::Click, 0, 0, 0, setting});
  host.runtime().post({engine::UiEvent::Kind::Click, 0, 0, 0, entry});
  host.seconds(1.0);
  EXPECT_EQ(host.sceneName(), "SelectMain");
  EXPECT_EQ(host.state.books.bookselect, 0);
  EXPECT_TRUE(host.log.contains("click on an object behind the modal Canvas/m_logout: " + setting)) << host.log.all();
  // The Back key still closes the panel, and the controls are reachable again.
  host.press(Key::Back);
  host.frame();
  ASSERT_FALSE(host.node("m_logout").activeInHierarchy());
  host.tap("SettingButton");
  host.frame();
  EXPECT_EQ(host.sceneName(), "Setting");
}

}  // namespace
}  // namespace vorn
