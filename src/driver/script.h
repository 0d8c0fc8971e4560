#pragma once
// The driver's script language: one command a line, '#' starts a comment line.
//
//   tap NAME                    pointer down and up at the centre of the object NAME
//   type TEXT                   types TEXT (the rest of the line, or a "JSON string")
//   compose TEXT                shows TEXT as the input method's composition ("" ends it)
//   key Back|Tab|Return|Backspace|Other
//   drag NAME DX DY             presses NAME at its centre, moves by (DX, DY) units, releases
//   wheel NAME STEPS            turns the wheel over NAME (positive = up)
//   frames N                    runs N frames
//   sleep SECONDS               runs frames for SECONDS of real time
//   wait-scene NAME [SECONDS]   runs frames until scene NAME is loaded (default 10 s)
//   wait-visible NAME [SECONDS] ... until NAME is visible
//   wait-hidden NAME [SECONDS]  ... until NAME is hidden (or gone)
//   wait-idle [SECONDS]         ... until nothing is in flight and nothing moves
//   resize W H                  resizes the window (screen points)
//   screenshot FILE.png         saves what the window shows
//   dump [FILE]                 the object tree as JSON (stdout without FILE)
//   expect-quit [SECONDS]       the app must have quit (e.g. after key Back)

#include <optional>
#include <string>
#include <vector>

namespace vorn::driver {

struct Command {
  enum class Op {
    Tap, Type, Compose, Key, Drag, Wheel, Frames, Sleep, WaitScene, WaitVisible, WaitHidden, WaitIdle, Resize,
    Screenshot, Dump, ExpectQuit
  };
  Op op;
  int line = 0;
  std::string name;   // object or scene name, key name, file
  std::string text;   // type / compose
  double number = 0;  // frames, seconds, timeout, steps
  double dx = 0, dy = 0;
};

struct ParseResult {
  std::vector<Command> commands;
  std::string error;  // "line N: ..." on the first bad line; empty when all is well
};

ParseResult parseScript(const std::string& text);

}  // namespace vorn::driver
