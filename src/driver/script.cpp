/*
 * Turns script text into a list of commands and sends each one to the runner member that plays it.
 * parseScript splits a line into verb, rest and words, finds the verb's row in kCommands and lets
 * that row's reader fill a Command; the first reason a reader returns ends the parse. runCommand
 * looks the row up again by op, so one table drives both reading and running. The binding
 * functions serve tap-bound: one tests whether a handler reference is the one asked for, the
 * others word it for messages.
 */
#include "driver/script.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <stdexcept>
#include <sstream>

namespace vorn::driver {

namespace {

// A blank string has no first character to keep and returns early; after that find_last_not_of is
// sure to succeed. '\r' is in the set because getline strips only the '\n' of a CRLF line end.
std::string trim(const std::string& s) {
  const auto a = s.find_first_not_of(" \t\r");
  if (a == std::string::npos) return {};
  const auto b = s.find_last_not_of(" \t\r");
  return s.substr(a, b - a + 1);
}

std::vector<std::string> words(const std::string& s) {
  std::vector<std::string> out;
  std::istringstream in(s);
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// Succeeds only when from_chars consumes the whole text, so "2x" and "" both fail, as does a
// leading '+'. from_chars also reads "inf" and "nan", which the isfinite test turns away.
std::optional<double> number(const std::string& s) {
  double v = 0;
  const auto* end = s.data() + s.size();
  auto [p, ec] = std::from_chars(s.data(), end, v);
  if (ec != std::errc() || p != end || !std::isfinite(v)) return std::nullopt;
  return v;
}

// The text argument: a JSON string when quoted (for escapes), else the rest as it is.
std::optional<std::string> textArg(const std::string& rest, std::string* why) {
  if (!rest.empty() && rest.front() == '"') {
    try {
      // parse throws on malformed JSON and also on anything after the closing quote, as in `"a"
      // b`; both cases end in the message below.
      auto j = nlohmann::json::parse(rest);
      if (j.is_string()) return j.get<std::string>();
    } catch (const std::exception&) {
    }
    *why = "a quoted text must be one JSON string";
    return std::nullopt;
  }
  return rest;
}

bool isIdentifier(const std::string& s) {
  if (s.empty() || std::isdigit(static_cast<unsigned char>(s.front()))) return false;
  // The cast is needed because isalnum is undefined for negative values, which bytes of non-ASCII
  // text have where char is signed.
  return std::all_of(s.begin(), s.end(), [](char ch) { return std::isalnum(static_cast<unsigned char>(ch)) || ch == '_'; });
}

// to_chars gives the shortest text that reads back as the same float: 0.5f becomes "0.5", where
// to_string would write "0.500000".
std::string floatText(float v) {
  char buf[32];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return ec == std::errc() ? std::string(buf, end) : std::to_string(v);
}

}  // namespace

bool bindingMatches(const Command& c, const engine::HandlerRef& h) {
  if (h.empty() || h.call != c.name) return false;
  if (!c.arg) return std::holds_alternative<std::monostate>(h.arg);
  const std::string& t = c.arg->text;
  // Strings are compared before the quoted test, so both cn and "cn" match a bound string cn. Past
  // this point the bound argument is no string, and a quoted ARG can't match it.
  if (const auto* s = std::get_if<std::string>(&h.arg)) return *s == t;
  if (c.arg->quoted) return false;
  if (const auto* i = std::get_if<int>(&h.arg)) {
    int v = 0;
    const char* end = t.data() + t.size();
    auto [p, ec] = std::from_chars(t.data(), end, v);
    return ec == std::errc() && p == end && v == *i;
  }
  if (const auto* f = std::get_if<float>(&h.arg)) {
    auto v = number(t);
    // Narrowing to float before comparing is what lets ARG 0.1 match a bound 0.1f; as doubles the
    // two differ.
    return v && static_cast<float>(*v) == *f;
  }
  return false;
}

namespace {
// A string argument as the script writes it; bytes that are not UTF-8 come out as U+FFFD.
std::string quoted(const std::string& text) {
  // With its default error handler dump throws on bytes that are not UTF-8, and building a message
  // would then fail instead of showing the argument.
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}
}  // namespace

// An argument of none of the three kinds leaves `a` empty, which gives the form "submitLogin()".
std::string describeBinding(const std::string& call, const engine::HandlerArg& arg) {
  std::string a;
  if (const auto* i = std::get_if<int>(&arg)) a = std::to_string(*i);
  else if (const auto* f = std::get_if<float>(&arg)) a = floatText(*f);
  else if (const auto* s = std::get_if<std::string>(&arg)) a = quoted(*s);
  return call + "(" + a + ")";
}

std::string describeWanted(const Command& c) {
  if (!c.arg) return c.name + "()";
  return c.name + "(" + (c.arg->quoted ? quoted(c.arg->text) : c.arg->text) + ")";
}

namespace {

using Op = Command::Op;
using Line = CommandLine;

// A timeout at args[at]: `deflt` when absent, nullopt when not a positive number.
std::optional<double> timeoutArg(const Line& l, size_t at, double deflt) {
  if (l.args.size() <= at) return deflt;
  auto v = number(l.args[at]);
  if (!v || *v <= 0) return std::nullopt;
  return v;
}

// args is split at blanks, so a name holding a space counts as two words and is refused here;
// readRest is the reader for names with spaces.
std::string readOneName(const Line& l, Command& c, const std::string& why) {
  if (l.args.size() != 1) return why;
  c.name = l.args[0];
  return "";
}

// The whole rest of the line is the name (files and labels may hold spaces).
std::string readRest(const Line& l, Command& c, const std::string& whyEmpty) {
  // An empty whyEmpty makes the name optional: dump passes "" and may leave c.name empty, while
  // screenshot and mark refuse an empty rest.
  if (l.rest.empty() && !whyEmpty.empty()) return whyEmpty;
  c.name = l.rest;
  return "";
}

std::string readTap(const Line& l, Command& c) { return readOneName(l, c, "tap needs one object name"); }

std::string readTapBound(const Line& l, Command& c) {
  const auto gap = l.rest.find_first_of(" \t");
  // Without a blank, gap is npos and substr takes the whole rest. An empty rest gives an empty
  // name, which isIdentifier rejects.
  c.name = l.rest.substr(0, gap);
  if (!isIdentifier(c.name)) return "tap-bound needs a handler name and an optional argument";
  const std::string argText = gap == std::string::npos ? "" : trim(l.rest.substr(gap));
  // c.arg stays unset here, which asks for a binding without an argument. A written `""` is two
  // characters long, so it goes on and asks for an empty string.
  if (argText.empty()) return "";
  std::string why;
  auto t = textArg(argText, &why);
  if (!t) return why;
  // The flag is taken from the text as written, because textArg has already removed the quotes:
  // `"1"` is stored as 1 with quoted set, and only the flag tells it from the number.
  c.arg = Command::Arg{*t, argText.front() == '"'};
  return "";
}

std::string readText(const Line& l, Command& c) {
  std::string why;
  auto t = textArg(l.rest, &why);
  if (!t) return why;
  // compose shares this reader but may have an empty text; only type refuses it.
  if (c.op == Op::Type && t->empty()) return "type needs a text";
  c.text = *t;
  return "";
}

struct KeyName {
  const char* name;
  platform::Key key;
};
constexpr KeyName kKeys[] = {{"Back", platform::Key::Back},   {"Tab", platform::Key::Tab},
                             {"Return", platform::Key::Return}, {"Backspace", platform::Key::Backspace},
                             {"Space", platform::Key::Space},   {"Left", platform::Key::Left},
                             {"Right", platform::Key::Right},   {"M", platform::Key::M},
                             {"F", platform::Key::F},           {"Other", platform::Key::Other}};
// The media keys, which the players alone give a meaning (README: the key command's row).
constexpr KeyName kMediaKeys[] = {{"media-play", platform::Key::MediaPlay}, {"media-next", platform::Key::MediaNext},
                                  {"media-prev", platform::Key::MediaPrev}, {"media-stop", platform::Key::MediaStop}};
// The players' keys beyond those the usage names (the sentence repeat's L, the speed's
// brackets), named by the character they type.
constexpr KeyName kCharacterKeys[] = {
    {"L", platform::Key::L}, {"[", platform::Key::LeftBracket}, {"]", platform::Key::RightBracket}};

// Only the names in kKeys appear in the error messages; the media and character keys are accepted
// without being listed. Matching is exact, so `l` does not find L.
std::string readKey(const Line& l, Command& c) {
  std::string names;
  for (const auto& k : kKeys) names += (names.empty() ? "" : ", ") + std::string(k.name);
  if (l.args.size() != 1) return "key needs one of " + names;
  const KeyName* k = nullptr;
  // `k` may outlive the loops because the spans only view the static tables; `!k` keeps the first
  // match.
  for (const std::span<const KeyName> table :
       {std::span<const KeyName>(kKeys), std::span<const KeyName>(kMediaKeys), std::span<const KeyName>(kCharacterKeys)})
    for (const auto& n : table)
      if (!k && l.args[0] == n.name) k = &n;
  if (!k) return "unknown key '" + l.args[0] + "' (" + names + ")";
  c.name = l.args[0];
  c.key = k->key;
  return "";
}

std::string readDrag(const Line& l, Command& c) {
  if (l.args.size() != 3) return "drag needs an object name and two distances";
  auto dx = number(l.args[1]), dy = number(l.args[2]);
  // Signs and fractions pass, so `drag card -40 12.5` gives dx -40 and dy 12.5.
  if (!dx || !dy) return "drag distances must be numbers";
  c.name = l.args[0];
  c.dx = *dx;
  c.dy = *dy;
  return "";
}

std::string readWheel(const Line& l, Command& c) {
  if (l.args.size() != 2) return "wheel needs an object name and a number of steps";
  auto v = number(l.args[1]);
  if (!v) return "wheel steps must be a number";
  c.name = l.args[0];
  c.number = *v;
  return "";
}

std::string readFrames(const Line& l, Command& c) {
  auto v = l.args.size() == 1 ? number(l.args[0]) : std::nullopt;
  // A wrong number of words arrives here as nullopt. The test is on the value, not the spelling:
  // "3.0" passes as 3, "2.5" differs from its floor and fails, and both 0 and 1e6 are accepted.
  if (!v || *v < 0 || *v != std::floor(*v) || *v > 1e6) return "frames needs a whole number";
  c.number = *v;
  return "";
}

std::string readSleep(const Line& l, Command& c) {
  auto v = l.args.size() == 1 ? number(l.args[0]) : std::nullopt;
  // sleep and run share this reader, hence the verb in the message. Fractions are allowed, and so
  // are the limits 0 and 3600.
  if (!v || *v < 0 || *v > 3600) return l.verb + " needs a number of seconds";
  c.number = *v;
  return "";
}

// wait-scene, wait-visible, wait-hidden: NAME [SECONDS], 10 s by default.
std::string readNameWait(const Line& l, Command& c) {
  if (l.args.empty() || l.args.size() > 2) return l.verb + " needs a name and an optional timeout in seconds";
  auto t = timeoutArg(l, 1, 10);
  if (!t) return "the timeout must be a positive number of seconds";
  c.name = l.args[0];
  c.number = *t;
  return "";
}

// wait-idle, wait-picture, expect-quit: [SECONDS], 10 s by default, 2 s for expect-quit.
std::string readWait(const Line& l, Command& c) {
  if (l.args.size() > 1) return l.verb + " takes an optional timeout in seconds";
  // c.op is already set when a reader runs, so it can choose the default: a bare `expect-quit`
  // waits 2, a bare `wait-idle` 10.
  auto t = timeoutArg(l, 0, c.op == Op::ExpectQuit ? 2 : 10);
  if (!t) return "the timeout must be a positive number of seconds";
  c.number = *t;
  return "";
}

std::string readResize(const Line& l, Command& c) {
  auto w = l.args.size() == 2 ? number(l.args[0]) : std::nullopt;
  auto h = l.args.size() == 2 ? number(l.args[1]) : std::nullopt;
  if (!w || !h || *w < 1 || *h < 1) return "resize needs a width and a height";
  // The size travels in dx and dy, the fields drag uses for its distances, so a resize runner must
  // read width and height from there.
  c.dx = *w;
  c.dy = *h;
  return "";
}

std::string readOpenScene(const Line& l, Command& c) { return readOneName(l, c, "open-scene needs a scene name"); }
std::string readScreenshot(const Line& l, Command& c) { return readRest(l, c, "screenshot needs a file name"); }
std::string readDump(const Line& l, Command& c) { return readRest(l, c, ""); }
std::string readMark(const Line& l, Command& c) { return readRest(l, c, "mark needs a label"); }

using R = CommandRunner;
// Rows may share a reader, as the two waits on visibility do, and a reader that differs by command
// looks at c.op or l.verb. runsAfterQuit defaults to false, and expect-quit alone sets it. An Op
// added without a row makes commandSpec throw.
const CommandSpec kCommands[] = {
    {"tap", Op::Tap, "tap NAME", readTap, &R::tap},
    {"tap-bound", Op::TapBound, "tap-bound HANDLER [ARG]", readTapBound, &R::tapBound},
    {"type", Op::Type, "type TEXT", readText, &R::type},
    {"compose", Op::Compose, "compose TEXT", readText, &R::compose},
    {"key", Op::Key, "key Back|Tab|Return|Backspace|Space|Left|Right|M|F|Other", readKey, &R::key},
    {"drag", Op::Drag, "drag NAME DX DY", readDrag, &R::drag},
    {"wheel", Op::Wheel, "wheel NAME STEPS", readWheel, &R::wheel},
    {"frames", Op::Frames, "frames N", readFrames, &R::frames},
    {"sleep", Op::Sleep, "sleep SECONDS", readSleep, &R::sleep},
    {"wait-scene", Op::WaitScene, "wait-scene NAME [S]", readNameWait, &R::waitScene},
    {"open-scene", Op::OpenScene, "open-scene NAME", readOpenScene, &R::openScene},
    {"wait-visible", Op::WaitVisible, "wait-visible NAME [S]", readNameWait, &R::waitVisible},
    {"wait-hidden", Op::WaitHidden, "wait-hidden NAME [S]", readNameWait, &R::waitHidden},
    {"wait-idle", Op::WaitIdle, "wait-idle [S]", readWait, &R::waitIdle},
    {"resize", Op::Resize, "resize W H", readResize, &R::resize},
    {"screenshot", Op::Screenshot, "screenshot FILE.png", readScreenshot, &R::screenshot},
    {"dump", Op::Dump, "dump [FILE]", readDump, &R::dump},
    {"expect-quit", Op::ExpectQuit, "expect-quit [S]", readWait, &R::expectQuit, true},
    {"wait-picture", Op::WaitPicture, "wait-picture [S]", readWait, &R::waitPicture},
    {"mark", Op::Mark, "mark LABEL", readMark, &R::mark},
    {"run", Op::Run, "run SECONDS", readSleep, &R::run},
};

}  // namespace

std::span<const CommandSpec> commandTable() { return kCommands; }

// Searches by op instead of indexing with it, so rows can be reordered without regard to the order
// of the enum.
const CommandSpec& commandSpec(Command::Op op) {
  for (const auto& row : kCommands)
    if (row.op == op) return row;
  throw std::logic_error("a command without a row in the command table");
}

void runCommand(CommandRunner& runner, const Command& c) { (runner.*commandSpec(c.op).run)(c); }

ParseResult parseScript(const std::string& text) {
  ParseResult out;
  std::istringstream in(text);
  std::string raw;
  int lineNo = 0;
  while (std::getline(in, raw)) {
    // Counted before blank and comment lines are skipped, so the number in an error agrees with
    // the script's own lines.
    ++lineNo;
    const std::string line = trim(raw);
    // '#' counts only as the first character after trimming; in `mark step #2` it belongs to the
    // label.
    if (line.empty() || line.front() == '#') continue;
    const auto space = line.find_first_of(" \t");
    Line l;
    l.verb = line.substr(0, space);
    l.rest = space == std::string::npos ? "" : trim(line.substr(space));
    l.args = words(l.rest);
    // Returns a copy of `out` that still holds the commands read before the bad line, so a caller
    // has to check error and not whether commands is empty.
    auto fail = [&](const std::string& why) {
      out.error = "line " + std::to_string(lineNo) + ": " + why;
      return out;
    };
    const auto* row = std::find_if(std::begin(kCommands), std::end(kCommands),
                                   [&](const CommandSpec& r) { return r.name == l.verb; });
    if (row == std::end(kCommands)) return fail("unknown command '" + l.verb + "'");
    // The op must be in place before read is called, since readText and readWait consult it.
    Command c{row->op};
    c.line = lineNo;
    if (const std::string why = row->read(l, c); !why.empty()) return fail(why);
    out.commands.push_back(std::move(c));
  }
  return out;
}

}  // namespace vorn::driver
