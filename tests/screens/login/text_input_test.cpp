// Typing into the login screen's inputs through the events the real host sends: text
// arrives as Text events (one per character typed, or one per input-method commit) and
// Backspace as a Key event. Lengths are counted in characters (code points), not bytes.
#include <gtest/gtest.h>

#include "headless/test_host.h"

namespace vorn {
namespace {

using engine::UiEvent;
using headless::TestHost;

std::string times(int n, const std::string& s) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

struct TextInput : ::testing::Test {
  TestHost host;
  void SetUp() override { host.start("Login"); }
  void focus(const std::string& input) {
    host.tap(input);
    host.frame();
    ASSERT_EQ(host.scene().focused(), &host.node(input));
  }
  // As the window host does for SDL_TEXTINPUT.
  void commit(const std::string& utf8) {
    UiEvent e{UiEvent::Kind::Text};
    e.text = utf8;
    host.runtime().post(e);
    host.frame();
  }
  void typeEach(int n, const std::string& character) {
    for (int i = 0; i < n; ++i) commit(character);
  }
  // As the window host does for a Backspace key press (or one repeat of a held key).
  void backspace() {
    host.press(platform::Key::Backspace);
    UiEvent e{UiEvent::Kind::Key};
    e.key = platform::Key::Backspace;
    host.runtime().post(e);
    host.frame();
  }
  std::string text(const std::string& input) { return host.node(input).text(); }
};

TEST_F(TextInput, FortyCharactersWhateverTheirByteLength) {
  struct Case {
    const char* what;
    std::string character;
  } cases[] = {
      {"ASCII", "a"},
      {"Chinese, 3 bytes each", "学"},
      {"full-width, 3 bytes each", "Ａ"},
      {"outside the BMP, 4 bytes each", "\xF0\xA0\x80\x80"},  // U+20000
      {"accented, 2 bytes each", "é"},
  };
  for (const char* input : {"inputUid", "inputPwd"}) {
    for (const auto& c : cases) {
      host.node(input).setText("");
      focus(input);
      typeEach(45, c.character);
      EXPECT_EQ(text(input), times(40, c.character)) << input << ": " << c.what;
    }
  }
}

TEST_F(TextInput, AnInputMethodCommitIsCutAtTheCap) {
  focus("inputUid");
  commit(times(38, "a"));
  commit("学生账号");  // one commit of four characters: two fit
  EXPECT_EQ(text("inputUid"), times(38, "a") + "学生");
  commit("x");
  EXPECT_EQ(text("inputUid"), times(38, "a") + "学生");

  host.node("inputUid").setText("");
  commit(times(50, "学"));
  EXPECT_EQ(text("inputUid"), times(40, "学"));
}

TEST_F(TextInput, BackspaceRemovesOneWholeCharacter) {
  focus("inputUid");
  commit("a学\xF0\xA0\x80\x80é生");
  backspace();
  EXPECT_EQ(text("inputUid"), "a学\xF0\xA0\x80\x80é");
  backspace();
  EXPECT_EQ(text("inputUid"), "a学\xF0\xA0\x80\x80");
  backspace();
  EXPECT_EQ(text("inputUid"), "a学");
  backspace();
  EXPECT_EQ(text("inputUid"), "a");
  backspace();
  EXPECT_EQ(text("inputUid"), "");
  backspace();  // nothing left: nothing happens
  EXPECT_EQ(text("inputUid"), "");
}

TEST_F(TextInput, AfterBackspaceAtTheCapTheNextCharacterFits) {
  focus("inputPwd");
  typeEach(40, "密");
  backspace();
  EXPECT_EQ(text("inputPwd"), times(39, "密"));
  commit("码");
  EXPECT_EQ(text("inputPwd"), times(39, "密") + "码");
  commit("码");
  EXPECT_EQ(text("inputPwd"), times(39, "密") + "码");
}

TEST_F(TextInput, TypedChineseAccountIsWhatTheRequestCarries) {
  focus("inputUid");
  typeEach(1, "王");
  typeEach(1, "小");
  backspace();
  commit("明");
  focus("inputPwd");
  commit("pw");
  host.tap("m_submit");
  host.frame();
  ASSERT_EQ(host.http.urls().size(), 1u);
  EXPECT_NE(host.http.urls()[0].find("&account=%E7%8E%8B%E6%98%8E&"), std::string::npos) << "王明";
}

}  // namespace
}  // namespace vorn
