// The driver's script language.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "driver/script.h"

namespace vorn::driver {
namespace {

using Op = Command::Op;

// The script is parsed in one go and the commands are then checked by index. A comment and a blank
// line come first and yield no command, so command i stands on script line i + 3.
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
      "expect-quit 1\n"
      "wait-picture 4\n"
      "mark before the tap\n");
  // These two checks must stop the test when they fail, because the lines below index into the
  // vector without looking at its size.
  ASSERT_EQ(r.error, "");
  ASSERT_EQ(r.commands.size(), 20u);
  const auto& c = r.commands;
  EXPECT_EQ(c[0].op, Op::Tap);
  EXPECT_EQ(c[0].name, "m_submit");
  EXPECT_EQ(c[0].line, 3);
  // The two spaces after the text are dropped, while the one inside it stays.
  EXPECT_EQ(c[1].text, "Student 01");
  EXPECT_EQ(c[2].text, "你好 \"x\"");
  EXPECT_EQ(c[3].op, Op::Compose);
  EXPECT_EQ(c[3].text, "");
  EXPECT_EQ(c[4].name, "Tab");
  EXPECT_EQ(c[5].dx, 120);
  // Exact comparison works here because -4.5, like the 0.25 below, has an exact binary form. A
  // value such as 0.1 could fail on precision alone.
  EXPECT_EQ(c[5].dy, -4.5);
  EXPECT_EQ(c[6].number, -3);
  EXPECT_EQ(c[7].number, 12);
  EXPECT_EQ(c[8].number, 0.25);
  EXPECT_EQ(c[9].name, "SelectMain");
  EXPECT_EQ(c[9].number, 15);
  EXPECT_EQ(c[10].number, 10) << "default timeout";
  EXPECT_EQ(c[12].op, Op::WaitIdle);
  // A resize carries its width in dx, the field that holds a drag's horizontal distance.
  EXPECT_EQ(c[13].dx, 800);
  // The file name is the rest of the line, so spaces in folder and file names need no quotes.
  EXPECT_EQ(c[14].name, "out dir/login cn.png");
  // A bare dump is valid and leaves the name empty; that is how a runner can tell it from a dump
  // to a file.
  EXPECT_EQ(c[15].name, "");
  EXPECT_EQ(c[16].name, "tree.json");
  EXPECT_EQ(c[17].op, Op::ExpectQuit);
  EXPECT_EQ(c[18].op, Op::WaitPicture);
  EXPECT_EQ(c[18].number, 4);
  EXPECT_EQ(c[19].op, Op::Mark);
  EXPECT_EQ(c[19].name, "before the tap");
}

// Each script holds one bad line, and the message is compared whole. Rewording an error in the
// parser therefore means changing it here too.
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
      {"key Escape\n", "line 1: unknown key 'Escape' (Back, Tab, Return, Backspace, Space, Left, Right, M, F, Other)"},
      {"frames 2.5\n", "line 1: frames needs a whole number"},
      {"frames -1\n", "line 1: frames needs a whole number"},
      {"sleep soon\n", "line 1: sleep needs a number of seconds"},
      {"wait-scene\n", "line 1: wait-scene needs a name and an optional timeout in seconds"},
      {"wait-scene Login 0\n", "line 1: the timeout must be a positive number of seconds"},
      {"wait-idle x\n", "line 1: the timeout must be a positive number of seconds"},
      {"wait-picture 1 2\n", "line 1: wait-picture takes an optional timeout in seconds"},
      {"mark\n", "line 1: mark needs a label"},
      {"drag a 1\n", "line 1: drag needs an object name and two distances"},
      {"resize 0 10\n", "line 1: resize needs a width and a height"},
      {"# ok\nscreenshot\n", "line 2: screenshot needs a file name"},
      {"tap-bound\n", "line 1: tap-bound needs a handler name and an optional argument"},
      {"tap-bound 3rd\n", "line 1: tap-bound needs a handler name and an optional argument"},
      {"tap-bound m_submit.onClick\n", "line 1: tap-bound needs a handler name and an optional argument"},
      {"tap a\ntap-bound selectLanguage \"cn\n", "line 2: a quoted text must be one JSON string"},
      {"open-scene\n", "line 1: open-scene needs a scene name"},
      {"open-scene SelectPA now\n", "line 1: open-scene needs a scene name"},
  };
  for (const auto& c : cases) {
    // Only the error is compared. What the command list holds after a failed parse is left open by
    // this test.
    const auto r = parseScript(c.script);
    EXPECT_EQ(r.error, c.error) << c.script;
  }
}

// Slashes are part of a scene name, so a path-like name must arrive whole and not be cut to its
// last part.
TEST(DriverScript, OpenSceneNamesOneScene) {
  const auto r = parseScript("open-scene MoviePlayer/Scenes/VideoPlayer\n");
  ASSERT_EQ(r.error, "");
  ASSERT_EQ(r.commands.size(), 1u);
  EXPECT_EQ(r.commands[0].op, Op::OpenScene);
  EXPECT_EQ(r.commands[0].name, "MoviePlayer/Scenes/VideoPlayer");
}

TEST(DriverScript, TapBoundReadsAHandlerAndTheRestOfTheLineAsItsArgument) {
  const auto r = parseScript(
      "tap-bound submitLogin\n"
      "tap-bound startSelectB 3\n"
      "tap-bound selectLanguage \"tw\"\n"
      "tap-bound pick   two words  \n"
      "tap-bound pick \"\"\n");
  ASSERT_EQ(r.error, "");
  ASSERT_EQ(r.commands.size(), 5u);
  const auto& c = r.commands;
  EXPECT_EQ(c[0].op, Op::TapBound);
  EXPECT_EQ(c[0].name, "submitLogin");
  // No argument at all leaves the optional unset. That differs from a quoted empty text, checked
  // at the end of this test, which sets it to "".
  EXPECT_FALSE(c[0].arg.has_value());
  EXPECT_EQ(c[1].name, "startSelectB");
  ASSERT_TRUE(c[1].arg.has_value());
  // The parser keeps the argument as text even when it looks like a number. The conversion waits
  // until bindingMatches knows the type of the binding.
  EXPECT_EQ(c[1].arg->text, "3");
  EXPECT_FALSE(c[1].arg->quoted);
  EXPECT_EQ(c[2].arg->text, "tw");
  // The quotes themselves are removed from the text, so this flag is the only trace of them.
  // Matching needs it, since "3" in quotes must not equal the number 3.
  EXPECT_TRUE(c[2].arg->quoted);
  // Spaces around the argument go, but the one between its words stays, because the argument runs
  // to the end of the line.
  EXPECT_EQ(c[3].arg->text, "two words");
  ASSERT_TRUE(c[4].arg.has_value()) << "a quoted empty text is an argument";
  EXPECT_EQ(c[4].arg->text, "");
  EXPECT_TRUE(c[4].arg->quoted);
}

TEST(DriverScript, TapBoundComparesItsArgumentInTheKindOfTheBinding) {
  using engine::HandlerArg;
  const struct {
    const char* line;
    // The type held here decides how the script's text is read. For an int the whole text must be
    // an integer: 03 matches 3, but 3.0 and 3x do not. For a float, 2 matches 2.0f. A string
    // accepts quoted or bare text and respects case. Quoted text does not match a number, and a
    // missing argument matches only an empty HandlerArg, not an empty string.
    HandlerArg bound;
    bool matches;
  } cases[] = {
      {"tap-bound h", HandlerArg{}, true},
      {"tap-bound h", HandlerArg{1}, false},
      {"tap-bound h", HandlerArg{std::string()}, false},
      {"tap-bound h 3", HandlerArg{}, false},
      {"tap-bound h 3", HandlerArg{3}, true},
      {"tap-bound h 3", HandlerArg{4}, false},
      {"tap-bound h -1", HandlerArg{-1}, true},
      {"tap-bound h 3.0", HandlerArg{3}, false},
      {"tap-bound h 03", HandlerArg{3}, true},
      {"tap-bound h 3x", HandlerArg{3}, false},
      {"tap-bound h \"3\"", HandlerArg{3}, false},
      {"tap-bound h 0.5", HandlerArg{0.5f}, true},
      {"tap-bound h 0.1", HandlerArg{0.1f}, true},
      {"tap-bound h 2", HandlerArg{2.0f}, true},
      {"tap-bound h 0.25", HandlerArg{0.5f}, false},
      {"tap-bound h half", HandlerArg{0.5f}, false},
      {"tap-bound h \"0.5\"", HandlerArg{0.5f}, false},
      {"tap-bound h cn", HandlerArg{std::string("cn")}, true},
      {"tap-bound h \"cn\"", HandlerArg{std::string("cn")}, true},
      {"tap-bound h CN", HandlerArg{std::string("cn")}, false},
      {"tap-bound h 1", HandlerArg{std::string("1")}, true},
      {"tap-bound h \"1\"", HandlerArg{1}, false},
      {"tap-bound h two words", HandlerArg{std::string("two words")}, true},
      {"tap-bound h \"\"", HandlerArg{std::string()}, true},
      {"tap-bound h \"\\u7e41\"", HandlerArg{std::string("繁")}, true},
  };
  for (const auto& c : cases) {
    // These scripts have no final newline, so the parser must also accept a last line that simply
    // ends.
    const auto r = parseScript(c.line);
    ASSERT_EQ(r.error, "") << c.line;
    ASSERT_EQ(r.commands.size(), 1u);
    EXPECT_EQ(bindingMatches(r.commands[0], engine::HandlerRef{"h", c.bound}), c.matches) << c.line;
  }
  // The argument is 3 on both sides of the next check, so only the differing handler name can make
  // the match fail.
  const auto r = parseScript("tap-bound startSelectB 3");
  EXPECT_FALSE(bindingMatches(r.commands[0], engine::HandlerRef{"startSelectA", 3})) << "another handler";
  EXPECT_FALSE(bindingMatches(r.commands[0], engine::HandlerRef{}));
}

TEST(DriverScript, BindingsAreNamedLikeCallsInMessages) {
  EXPECT_EQ(describeBinding("submitLogin", {}), "submitLogin()");
  EXPECT_EQ(describeBinding("startSelectB", 3), "startSelectB(3)");
  // The float is written in short form. Widened to double and printed in full, 0.1f would show as
  // 0.10000000149.
  EXPECT_EQ(describeBinding("setVolume", 0.1f), "setVolume(0.1)");
  EXPECT_EQ(describeBinding("selectLanguage", std::string("cn")), "selectLanguage(\"cn\")");
  // The wanted side is described from the parsed command, where no binding type is known, so the
  // quoted flag decides whether quotes are printed: 7 stays bare and "tw" keeps them.
  const auto r = parseScript("tap-bound startSelectB 7\ntap-bound selectLanguage \"tw\"\ntap-bound cancelApp\n");
  EXPECT_EQ(describeWanted(r.commands[0]), "startSelectB(7)");
  EXPECT_EQ(describeWanted(r.commands[1]), "selectLanguage(\"tw\")");
  EXPECT_EQ(describeWanted(r.commands[2]), "cancelApp()");
}

// Records which member each command ran, under the member's name.
class RecordingRunner final : public CommandRunner {
 public:
  // Filled in call order. Comparing the whole vector therefore catches a command that runs the
  // wrong member, none, or two.
  std::vector<std::string> ran;
  void tap(const Command&) override { ran.push_back("tap"); }
  void tapBound(const Command&) override { ran.push_back("tapBound"); }
  void type(const Command&) override { ran.push_back("type"); }
  void compose(const Command&) override { ran.push_back("compose"); }
  void key(const Command&) override { ran.push_back("key"); }
  void drag(const Command&) override { ran.push_back("drag"); }
  void wheel(const Command&) override { ran.push_back("wheel"); }
  void frames(const Command&) override { ran.push_back("frames"); }
  void sleep(const Command&) override { ran.push_back("sleep"); }
  void waitScene(const Command&) override { ran.push_back("waitScene"); }
  void openScene(const Command&) override { ran.push_back("openScene"); }
  void waitVisible(const Command&) override { ran.push_back("waitVisible"); }
  void waitHidden(const Command&) override { ran.push_back("waitHidden"); }
  void waitIdle(const Command&) override { ran.push_back("waitIdle"); }
  void resize(const Command&) override { ran.push_back("resize"); }
  void screenshot(const Command&) override { ran.push_back("screenshot"); }
  void dump(const Command&) override { ran.push_back("dump"); }
  void expectQuit(const Command&) override { ran.push_back("expectQuit"); }
  void waitPicture(const Command&) override { ran.push_back("waitPicture"); }
  void mark(const Command&) override { ran.push_back("mark"); }
};

TEST(DriverScript, EachCommandRunsItsOwnMember) {
  // The arguments are just enough to parse, since the recorder ignores them. The commands stand in
  // the same order as the expected names below, so a new one must be added at the same place in
  // both.
  const auto r = parseScript(
      "tap a\ntap-bound h\ntype x\ncompose x\nkey Back\ndrag a 1 2\nwheel a 1\nframes 1\nsleep 0\n"
      "wait-scene Login\nopen-scene Login\nwait-visible a\nwait-hidden a\nwait-idle\nresize 10 10\n"
      "screenshot a.png\ndump\nexpect-quit\nwait-picture\nmark m\n");
  ASSERT_EQ(r.error, "");
  RecordingRunner runner;
  for (const auto& c : r.commands) runCommand(runner, c);
  const std::vector<std::string> expected = {
      "tap",       "tapBound",  "type",        "compose",     "key",      "drag",       "wheel",
      "frames",    "sleep",     "waitScene",   "openScene",   "waitVisible", "waitHidden", "waitIdle",
      "resize",    "screenshot", "dump",       "expectQuit",  "waitPicture", "mark"};
  EXPECT_EQ(runner.ran, expected);
}

TEST(DriverScript, OnlyExpectQuitRunsOnceTheAppHasQuit) {
  std::vector<std::string> after;
  // The names come from the command table itself, so setting runsAfterQuit on another row fails
  // this test without any change here.
  for (const auto& row : commandTable())
    if (row.runsAfterQuit) after.emplace_back(row.name);
  EXPECT_EQ(after, std::vector<std::string>{"expect-quit"});
}

TEST(DriverScript, KeyNamesTheKeyItPresses) {
  using platform::Key;
  const struct {
    const char* name;
    Key key;
  } cases[] = {{"Back", Key::Back},   {"Tab", Key::Tab},     {"Return", Key::Return}, {"Backspace", Key::Backspace},
               {"Space", Key::Space}, {"Left", Key::Left},   {"Right", Key::Right},   {"M", Key::M},
               {"F", Key::F},         {"Other", Key::Other}};
  for (const auto& c : cases) {
    const auto r = parseScript(std::string("key ") + c.name);
    ASSERT_EQ(r.error, "") << c.name;
    EXPECT_EQ(r.commands[0].key, c.key) << c.name;
    // The command keeps the name as written beside the decoded key.
    EXPECT_EQ(r.commands[0].name, c.name);
  }
}

TEST(DriverScript, KeyTakesTheSpeedKeysByTheirCharacter) {
  using platform::Key;
  // The bracket keys are written as the character itself, not as their enumerator names.
  for (const auto& [text, key] : {std::pair{"[", Key::LeftBracket}, std::pair{"]", Key::RightBracket}}) {
    const auto r = parseScript(std::string("key ") + text);
    ASSERT_EQ(r.error, "") << text;
    EXPECT_EQ(r.commands[0].key, key) << text;
  }
  EXPECT_NE(parseScript("key {").error, "") << "only the two brackets are taken by character";
  // A repeated valid character is still refused: the whole word has to match, not just its first
  // letter.
  EXPECT_NE(parseScript("key [[").error, "");
}

TEST(DriverScript, TheMediaKeysArePressedByTheirNames) {
  using platform::Key;
  const std::pair<const char*, Key> cases[] = {{"media-play", Key::MediaPlay},
                                               {"media-next", Key::MediaNext},
                                               {"media-prev", Key::MediaPrev},
                                               {"media-stop", Key::MediaStop}};
  for (const auto& [name, key] : cases) {
    const auto r = parseScript(std::string("key ") + name);
    ASSERT_EQ(r.error, "") << name;
    EXPECT_EQ(r.commands[0].key, key) << name;
    EXPECT_EQ(r.commands[0].name, name);
  }
  // Searching backwards from position 0 can only match at the start, so this is a prefix test. It
  // shows that the enumerator's spelling is refused, and leaves the list of keys after it
  // unchecked.
  EXPECT_EQ(parseScript("key MediaPlay").error.rfind("line 1: unknown key 'MediaPlay'", 0), 0u);
}

TEST(DriverScript, KeyTakesThePlayersLetterKeysByTheirCharacter) {
  const auto r = parseScript("key L");
  ASSERT_EQ(r.error, "");
  EXPECT_EQ(r.commands[0].key, platform::Key::L);
  EXPECT_EQ(r.commands[0].name, "L");
  // The ten names in the message are not the full set: L, the two brackets and the media names
  // parse as well without being listed.
  EXPECT_EQ(parseScript("key K").error,
            "line 1: unknown key 'K' (Back, Tab, Return, Backspace, Space, Left, Right, M, F, Other)");
}

// The README's table of commands, first column: each `usage` in it, without the escapes
// that Markdown needs for '|'.
std::vector<std::string> readmeUsages() {
  // The path is built from the source folder, so the test does not depend on the directory it is
  // started from.
  std::ifstream in(std::string(VORN_SOURCE_DIR) + "/src/driver/README.md");
  // An ASSERT cannot be used in a function that returns a value. If the file cannot be opened, the
  // loop reads nothing and the caller compares an empty list.
  EXPECT_TRUE(in) << "src/driver/README.md";
  std::vector<std::string> out;
  bool inTable = false;
  for (std::string line; std::getline(in, line);) {
    // The heading row switches reading on, and the first later line without a leading '|' ends it.
    // The dashed row under the heading begins with '|' but has no backtick after it, so it falls
    // through all branches.
    if (line.rfind("| command |", 0) == 0) inTable = true;
    else if (inTable && line.rfind("|", 0) != 0) break;
    else if (inTable && line.rfind("| `", 0) == 0) {
      // "| `a`, `b` | ..." up to the first unescaped '|' after the opening one.
      size_t end = 2;
      while (end < line.size() && !(line[end] == '|' && line[end - 1] != '\\')) ++end;
      // Position 2 is the opening backtick, just past "| ", so the cell starts with its first
      // usage.
      std::string cell = line.substr(2, end - 2);
      // Each pass removes one backslash and keeps the '|' after it, so Back\|Tab becomes Back|Tab.
      // The text shrinks every time, which ends the loop.
      for (size_t at; (at = cell.find("\\|")) != std::string::npos;) cell.erase(at, 1);
      // Backticks are taken in pairs. In "`a`, `b`" the first pair is at 0 and 2 and gives a; the
      // search resumes at 3 and finds the next pair at 5 and 7.
      for (size_t a = cell.find('`'); a != std::string::npos; a = cell.find('`', a)) {
        const size_t b = cell.find('`', a + 1);
        // A backtick without a partner ends the cell, and the usages already collected are kept.
        if (b == std::string::npos) break;
        out.push_back(cell.substr(a + 1, b - a - 1));
        a = b + 1;
      }
    }
  }
  return out;
}

TEST(DriverScript, TheReadmeListsEveryCommandWithItsUsageInTableOrder) {
  std::vector<std::string> table;
  for (const auto& row : commandTable()) table.emplace_back(row.usage);
  // Order counts as well as content, so a command added, moved or reworded in the table needs the
  // same change in the README.
  EXPECT_EQ(readmeUsages(), table);
  // The fixed size must be raised with each new command, and it also guards the two indexed
  // lookups below.
  ASSERT_EQ(table.size(), 21u);
  EXPECT_EQ(table[4], "key Back|Tab|Return|Backspace|Space|Left|Right|M|F|Other");
  EXPECT_EQ(table[11], "wait-visible NAME [S]");
}

TEST(DriverScript, EveryCommandIsCalledByItsUsagesFirstWord) {
  for (const auto& row : commandTable()) {
    const std::string usage(row.usage);
    // A usage of one word has no space, so find returns npos and substr gives back the whole text.
    EXPECT_EQ(usage.substr(0, usage.find(' ')), row.name);
    // Addresses are compared, not contents: commandSpec must return the table's own row, not a
    // copy. Two rows sharing an op would fail too, as the lookup can return only one of them.
    EXPECT_EQ(&commandSpec(row.op), &row) << row.name;
  }
}

}  // namespace
}  // namespace vorn::driver
