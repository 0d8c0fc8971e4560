// The driver's script language.
#include <gtest/gtest.h>

#include "driver/script.h"

namespace vorn::driver {
namespace {

using Op = Command::Op;

TEST(DriverScript, ReadsEveryCommandWithItsArguments) {
  const auto r = parseScript(
      "# sign in\n"
      "\n"
      "tap m_submit\n"
      "type Student 01  \n"
      "type \"\\u4f60\\u597d \\\"x\\\"\"\n"
      "compose \"\"\n"
      "key Tab\n"
      "drag slider 120 -4.5\n"
      "wheel list -3\n"
      "frames 12\n"
      "sleep 0.25\n"
      "wait-scene SelectMain 15\n"
      "wait-visible m_errormsg\n"
      "wait-hidden m_loading 3\n"
      "wait-idle\n"
      "resize 800 600\n"
      "screenshot out dir/login cn.png\n"
      "dump\n"
      "dump tree.json\n"
      "expect-quit 1\n");
  ASSERT_EQ(r.error, "");
  ASSERT_EQ(r.commands.size(), 18u);
  const auto& c = r.commands;
  EXPECT_EQ(c[0].op, Op::Tap);
  EXPECT_EQ(c[0].name, "m_submit");
  EXPECT_EQ(c[0].line, 3);
  EXPECT_EQ(c[1].text, "Student 01");
  EXPECT_EQ(c[2].text, "你好 \"x\"");
  EXPECT_EQ(c[3].op, Op::Compose);
  EXPECT_EQ(c[3].text, "");
  EXPECT_EQ(c[4].name, "Tab");
  EXPECT_EQ(c[5].dx, 120);
  EXPECT_EQ(c[5].dy, -4.5);
  EXPECT_EQ(c[6].number, -3);
  EXPECT_EQ(c[7].number, 12);
  EXPECT_EQ(c[8].number, 0.25);
  EXPECT_EQ(c[9].name, "SelectMain");
  EXPECT_EQ(c[9].number, 15);
  EXPECT_EQ(c[10].number, 10) << "default timeout";
  EXPECT_EQ(c[12].op, Op::WaitIdle);
  EXPECT_EQ(c[13].dx, 800);
  EXPECT_EQ(c[14].name, "out dir/login cn.png");
  EXPECT_EQ(c[15].name, "");
  EXPECT_EQ(c[16].name, "tree.json");
  EXPECT_EQ(c[17].op, Op::ExpectQuit);
}

TEST(DriverScript, NamesTheFirstBadLine) {
  const struct {
    const char* script;
    const char* error;
  } cases[] = {
      {"tap a\nclick b\n", "line 2: unknown command 'click'"},
      {"tap\n", "line 1: tap needs one object name"},
      {"tap a b\n", "line 1: tap needs one object name"},
      {"type\n", "line 1: type needs a text"},
      {"type \"unterminated\n", "line 1: a quoted text must be one JSON string"},
      {"key Escape\n", "line 1: unknown key 'Escape' (Back, Tab, Return, Backspace, Other)"},
      {"frames 2.5\n", "line 1: frames needs a whole number"},
      {"frames -1\n", "line 1: frames needs a whole number"},
      {"sleep soon\n", "line 1: sleep needs a number of seconds"},
      {"wait-scene\n", "line 1: wait-scene needs a name and an optional timeout in seconds"},
      {"wait-scene Login 0\n", "line 1: the timeout must be a positive number of seconds"},
      {"wait-idle x\n", "line 1: the timeout must be a positive number of seconds"},
      {"drag a 1\n", "line 1: drag needs an object name and two distances"},
      {"resize 0 10\n", "line 1: resize needs a width and a height"},
      {"# ok\nscreenshot\n", "line 2: screenshot needs a file name"},
  };
  for (const auto& c : cases) {
    const auto r = parseScript(c.script);
    EXPECT_EQ(r.error, c.error) << c.script;
  }
}

}  // namespace
}  // namespace vorn::driver

namespace vorn::driver {
namespace {

TEST(DriverScript, ANameWithBlanksGoesInQuotes) {
  const auto r = parseScript("tap \"ButtonDay (12)\"\nwait-visible \"ImageDay (3)\" 4\ntap \"a \\\"b\\\"\"\n");
  ASSERT_EQ(r.error, "");
  ASSERT_EQ(r.commands.size(), 3u);
  EXPECT_EQ(r.commands[0].name, "ButtonDay (12)");
  EXPECT_EQ(r.commands[1].name, "ImageDay (3)");
  EXPECT_EQ(r.commands[1].number, 4);
  EXPECT_EQ(r.commands[2].name, "a \"b\"");
  EXPECT_EQ(parseScript("tap \"ButtonDay (1)\" x\n").error, "line 1: tap needs one object name");
}

}  // namespace
}  // namespace vorn::driver
