#include "driver/script.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <map>
#include <sstream>

namespace vorn::driver {

namespace {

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
  return std::all_of(s.begin(), s.end(), [](char ch) { return std::isalnum(static_cast<unsigned char>(ch)) || ch == '_'; });
}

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
    return v && static_cast<float>(*v) == *f;
  }
  return false;
}

namespace {
// A string argument as the script writes it; bytes that are not UTF-8 come out as U+FFFD.
std::string quoted(const std::string& text) {
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}
}  // namespace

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

ParseResult parseScript(const std::string& text) {
  using Op = Command::Op;
  static const std::map<std::string, Op> ops = {
      {"tap", Op::Tap},          {"tap-bound", Op::TapBound},  {"type", Op::Type},           {"compose", Op::Compose},
      {"key", Op::Key},          {"drag", Op::Drag},           {"wheel", Op::Wheel},
      {"frames", Op::Frames},    {"sleep", Op::Sleep},         {"wait-scene", Op::WaitScene},
      {"open-scene", Op::OpenScene},
      {"wait-visible", Op::WaitVisible}, {"wait-hidden", Op::WaitHidden}, {"wait-idle", Op::WaitIdle},
      {"resize", Op::Resize},    {"screenshot", Op::Screenshot}, {"dump", Op::Dump},
      {"expect-quit", Op::ExpectQuit}, {"wait-picture", Op::WaitPicture}, {"mark", Op::Mark}};
  ParseResult out;
  std::istringstream in(text);
  std::string raw;
  int lineNo = 0;
  while (std::getline(in, raw)) {
    ++lineNo;
    const std::string line = trim(raw);
    if (line.empty() || line.front() == '#') continue;
    const auto space = line.find_first_of(" \t");
    const std::string verb = line.substr(0, space);
    const std::string rest = space == std::string::npos ? "" : trim(line.substr(space));
    auto fail = [&](const std::string& why) {
      out.error = "line " + std::to_string(lineNo) + ": " + why;
      return out;
    };
    auto it = ops.find(verb);
    if (it == ops.end()) return fail("unknown command '" + verb + "'");
    Command c{it->second};
    c.line = lineNo;
    const auto args = words(rest);
    auto needCount = [&](size_t lo, size_t hi) { return args.size() >= lo && args.size() <= hi; };
    auto timeoutArg = [&](size_t at, double deflt) -> std::optional<double> {
      if (args.size() <= at) return deflt;
      auto v = number(args[at]);
      if (!v || *v <= 0) return std::nullopt;
      return v;
    };
    switch (c.op) {
      case Op::Tap:
        if (!needCount(1, 1)) return fail("tap needs one object name");
        c.name = args[0];
        break;
      case Op::TapBound: {
        const auto gap = rest.find_first_of(" \t");
        c.name = rest.substr(0, gap);
        if (!isIdentifier(c.name)) return fail("tap-bound needs a handler name and an optional argument");
        const std::string argText = gap == std::string::npos ? "" : trim(rest.substr(gap));
        if (!argText.empty()) {
          std::string why;
          auto t = textArg(argText, &why);
          if (!t) return fail(why);
          c.arg = Command::Arg{*t, argText.front() == '"'};
        }
        break;
      }
      case Op::Type:
      case Op::Compose: {
        std::string why;
        auto t = textArg(rest, &why);
        if (!t) return fail(why);
        if (c.op == Op::Type && t->empty()) return fail("type needs a text");
        c.text = *t;
        break;
      }
      case Op::Key:
        static const char* const kKeys[] = {"Back", "Tab", "Return", "Backspace", "Space", "Left", "Right", "M", "F", "Other"};
        if (!needCount(1, 1)) return fail("key needs one of Back, Tab, Return, Backspace, Space, Left, Right, M, F, Other");
        if (std::find(std::begin(kKeys), std::end(kKeys), args[0]) == std::end(kKeys))
          return fail("unknown key '" + args[0] + "' (Back, Tab, Return, Backspace, Space, Left, Right, M, F, Other)");
        c.name = args[0];
        break;
      case Op::Drag: {
        if (!needCount(3, 3)) return fail("drag needs an object name and two distances");
        auto dx = number(args[1]), dy = number(args[2]);
        if (!dx || !dy) return fail("drag distances must be numbers");
        c.name = args[0];
        c.dx = *dx;
        c.dy = *dy;
        break;
      }
      case Op::Wheel: {
        if (!needCount(2, 2)) return fail("wheel needs an object name and a number of steps");
        auto v = number(args[1]);
        if (!v) return fail("wheel steps must be a number");
        c.name = args[0];
        c.number = *v;
        break;
      }
      case Op::Frames: {
        auto v = args.size() == 1 ? number(args[0]) : std::nullopt;
        if (!v || *v < 0 || *v != std::floor(*v) || *v > 1e6) return fail("frames needs a whole number");
        c.number = *v;
        break;
      }
      case Op::Sleep: {
        auto v = args.size() == 1 ? number(args[0]) : std::nullopt;
        if (!v || *v < 0 || *v > 3600) return fail("sleep needs a number of seconds");
        c.number = *v;
        break;
      }
      case Op::WaitScene:
      case Op::WaitVisible:
      case Op::WaitHidden: {
        if (!needCount(1, 2)) return fail(verb + " needs a name and an optional timeout in seconds");
        auto t = timeoutArg(1, 10);
        if (!t) return fail("the timeout must be a positive number of seconds");
        c.name = args[0];
        c.number = *t;
        break;
      }
      case Op::WaitIdle:
      case Op::WaitPicture:
      case Op::ExpectQuit: {
        if (!needCount(0, 1)) return fail(verb + " takes an optional timeout in seconds");
        auto t = timeoutArg(0, c.op == Op::ExpectQuit ? 2 : 10);
        if (!t) return fail("the timeout must be a positive number of seconds");
        c.number = *t;
        break;
      }
      case Op::Resize: {
        auto w = args.size() == 2 ? number(args[0]) : std::nullopt;
        auto h = args.size() == 2 ? number(args[1]) : std::nullopt;
        if (!w || !h || *w < 1 || *h < 1) return fail("resize needs a width and a height");
        c.dx = *w;
        c.dy = *h;
        break;
      }
      case Op::OpenScene:
        if (args.size() != 1) return fail("open-scene needs a scene name");
        c.name = args[0];
        break;
      case Op::Screenshot:
        if (rest.empty()) return fail("screenshot needs a file name");
        c.name = rest;
        break;
      case Op::Dump:
        c.name = rest;
        break;
      case Op::Mark:
        if (rest.empty()) return fail("mark needs a label");
        c.name = rest;
        break;
    }
    out.commands.push_back(std::move(c));
  }
  return out;
}

}  // namespace vorn::driver
