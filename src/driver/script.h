#pragma once
// The driver's script language: one command a line, '#' starts a comment line. The
// commands are the rows of commandTable(): a name, its usage as src/driver/README.md
// lists it (a test holds the two together), how its arguments are read, and the
// CommandRunner member that runs it.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/node.h"
#include "platform/input.h"

namespace vorn::driver {

struct Command {
  enum class Op {
    Tap, TapBound, Type, Compose, Key, Drag, Wheel, Frames, Sleep, WaitScene, OpenScene, WaitVisible, WaitHidden, WaitIdle, Resize,
    Screenshot, Dump, ExpectQuit, WaitPicture, Mark, Run
  };
  Op op;
  int line = 0;
  std::string name;   // object or scene name, key name, file; tap-bound: the handler
  platform::Key key = platform::Key::Other;  // key
  std::string text;   // type / compose
  double number = 0;  // frames, seconds, timeout, steps
  double dx = 0, dy = 0;
  // tap-bound's ARG as written; `quoted` when it was a JSON string.
  struct Arg {
    std::string text;
    bool quoted = false;
  };
  std::optional<Arg> arg;
};

struct ParseResult {
  std::vector<Command> commands;
  std::string error;  // "line N: ..." on the first bad line; empty when all is well
};

ParseResult parseScript(const std::string& text);

// What plays a script: one member per command, called by runCommand. A member fails by
// throwing; the driver reports the message with the command's line.
class CommandRunner {
 public:
  virtual ~CommandRunner() = default;
  virtual void tap(const Command& c) = 0;
  virtual void tapBound(const Command& c) = 0;
  virtual void type(const Command& c) = 0;
  virtual void compose(const Command& c) = 0;
  virtual void key(const Command& c) = 0;
  virtual void drag(const Command& c) = 0;
  virtual void wheel(const Command& c) = 0;
  virtual void frames(const Command& c) = 0;
  virtual void sleep(const Command& c) = 0;
  // Runs the app as it runs itself; a runner without its own loop sleeps instead.
  virtual void run(const Command& c) { sleep(c); }
  virtual void waitScene(const Command& c) = 0;
  virtual void openScene(const Command& c) = 0;
  virtual void waitVisible(const Command& c) = 0;
  virtual void waitHidden(const Command& c) = 0;
  virtual void waitIdle(const Command& c) = 0;
  virtual void resize(const Command& c) = 0;
  virtual void screenshot(const Command& c) = 0;
  virtual void dump(const Command& c) = 0;
  virtual void expectQuit(const Command& c) = 0;
  virtual void waitPicture(const Command& c) = 0;
  virtual void mark(const Command& c) = 0;
};

// A command's line split for its reader: the first word, the rest trimmed, the rest's words.
struct CommandLine {
  std::string verb;
  std::string rest;
  std::vector<std::string> args;
};

struct CommandSpec {
  std::string_view name;
  Command::Op op;
  std::string_view usage;  // as the README's command list writes it (without its escapes)
  // Reads the arguments into the command; returns why they are wrong, "" when they are good.
  std::string (*read)(const CommandLine& line, Command& c);
  void (CommandRunner::*run)(const Command& c);
  bool runsAfterQuit = false;  // the command may run once the app has quit
};

// Every command, in the order the README lists them; one row per Command::Op.
std::span<const CommandSpec> commandTable();
const CommandSpec& commandSpec(Command::Op op);

// Runs `c` on `runner` through its row of the table.
void runCommand(CommandRunner& runner, const Command& c);

// Whether a binding is the one a tap-bound command names. The handler names must be equal;
// then the command's ARG is read in the kind of the bound argument:
//   no ARG        a binding without an argument;
//   int           ARG a whole decimal number of that value ("3", "-1"; not "3.0");
//   float         ARG any decimal number equal to it as a float ("0.5", "2");
//   string        ARG equal to it, byte for byte.
// A quoted ARG ("..." as JSON) is a string and matches string arguments only, so
// `tap-bound selectLanguage "1"` never taps a button bound to the number 1.
bool bindingMatches(const Command& tapBound, const engine::HandlerRef& binding);

// "startSelectB(3)", "selectLanguage(\"cn\")", "submitLogin()": how messages name a binding.
std::string describeBinding(const std::string& call, const engine::HandlerArg& arg);
// The binding a tap-bound command asks for, in the same form.
std::string describeWanted(const Command& tapBound);

}  // namespace vorn::driver
