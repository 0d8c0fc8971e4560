#pragma once
// The driver's script language: one command a line, '#' starts a comment line.
//
//   tap NAME                    pointer down and up at the centre of the object NAME
//   tap-bound HANDLER [ARG]     the same on the first reachable button whose click calls
//                               HANDLER with ARG (none: a binding without an argument)
//   type TEXT                   types TEXT (the rest of the line, or a "JSON string")
//   compose TEXT                shows TEXT as the input method's composition ("" ends it)
//   key Back|Tab|Return|Backspace|Space|Other
//   drag NAME DX DY             presses NAME at its centre, moves by (DX, DY) units, releases
//   wheel NAME STEPS            turns the wheel over NAME (positive = up)
//   frames N                    runs N frames
//   sleep SECONDS               runs frames for SECONDS of real time
//   wait-scene NAME [SECONDS]   runs frames until scene NAME is loaded (default 10 s)
//   open-scene NAME             loads scene NAME as a screen's scene change does
//   wait-visible NAME [SECONDS] ... until NAME is visible
//   wait-hidden NAME [SECONDS]  ... until NAME is hidden (or gone)
//   wait-idle [SECONDS]         ... until nothing is in flight and nothing moves
//   resize W H                  resizes the window (screen points)
//   screenshot FILE.png         saves what the window shows
//   dump [FILE]                 the object tree as JSON (stdout without FILE)
//   expect-quit [SECONDS]       the app must have quit (e.g. after key Back)
//   wait-picture [SECONDS]      ... until the scene's first playback has a picture on screen
//   mark LABEL                  prints one JSON line: LABEL, monotonic time, the process's
//                               CPU time and peak memory (for benchmarks)

#include <optional>
#include <string>
#include <vector>

#include "engine/node.h"

namespace vorn::driver {

struct Command {
  enum class Op {
    Tap, TapBound, Type, Compose, Key, Drag, Wheel, Frames, Sleep, WaitScene, OpenScene, WaitVisible, WaitHidden, WaitIdle, Resize,
    Screenshot, Dump, ExpectQuit, WaitPicture, Mark
  };
  Op op;
  int line = 0;
  std::string name;   // object or scene name, key name, file; tap-bound: the handler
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
