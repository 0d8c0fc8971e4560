#include "driver/player.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "driver/dump.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace vorn::driver {

namespace {

engine::Node* controlOf(engine::Node* n) {
  for (; n; n = n->parent())
    if (isControl(*n)) return n;
  return nullptr;
}

std::string fmt(double v) {
  std::ostringstream o;
  o << v;
  return o.str();
}

// The process's memory now, in KiB, by how it is held (/proc/self/smaps_rollup): what is
// resident, its proportional share, the pages shared with other processes and those of
// this one alone. Empty where the kernel has no rollup.
json memoryNow() {
  json out = json::object();
  std::ifstream rollup("/proc/self/smaps_rollup");
  for (std::string line; std::getline(rollup, line);) {
    const auto colon = line.find(':');
    if (colon == std::string::npos || line.find(" kB") == std::string::npos) continue;
    const std::string key = line.substr(0, colon);
    for (const char* k : {"Rss", "Pss", "Shared_Clean", "Shared_Dirty", "Private_Clean", "Private_Dirty", "Anonymous"})
      if (key == k) out[key] = std::atol(line.c_str() + colon + 1);
  }
  return out;
}

// One JSON line for benchmarks: the label, seconds on the monotonic clock, CPU seconds of
// the process (all threads), its peak resident memory in KiB (-1 where unknown), its memory
// now (memoryNow) and the frames the app has run.
std::string markLine(const std::string& label, long frames) {
  const double t = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  const double cpu = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
                     static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
  long hwm = -1;
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) hwm = std::atol(line.c_str() + 6);
  return json{{"mark", label}, {"t", t}, {"cpu", cpu}, {"peakKiB", hwm}, {"memKiB", memoryNow()}, {"frames", frames}}
             .dump() +
         "\n";
}

}  // namespace

void Player::run(const std::vector<Command>& commands) {
  for (const Command& c : commands) {
    line_ = c.line;
    if (host_.quitRequested() && !commandSpec(c.op).runsAfterQuit)
      throw ScriptError("the app has quit; this command cannot run");
    runCommand(*this, c);
  }
}

void Player::step() {
  if (host_.quitRequested()) fail("the app has quit");
  host_.step(rt());
}

std::string Player::sceneName() { return rt().scene() ? rt().scene()->name() : std::string(); }

engine::Node& Player::node(const std::string& name) {
  engine::Node* n = rt().findNode(name);
  if (!n) fail("scene " + sceneName() + " has no object named '" + name + "'");
  return *n;
}

// The on-screen centre of a visible, uncovered control; fails clearly otherwise.
engine::Vec2 Player::reachableCentre(const std::string& name) {
  std::string why;
  const auto at = reach(node(name), name, &why);
  if (!at) fail(why);
  return *at;
}

// Where a tap on `n` lands when it would reach n's control (n itself or the control it is
// in): shown, interactable, inside the window and not covered. Otherwise nullopt and why
// not, naming the object as `label`.
std::optional<engine::Vec2> Player::reach(engine::Node& n, const std::string& label, std::string* why) {
  auto no = [&](const std::string& reason) {
    *why = "'" + label + "' " + reason;
    return std::nullopt;
  };
  if (!n.activeInHierarchy()) return no("is hidden");
  engine::Node* target = isControl(n) ? &n : controlOf(&n);
  if (!target) return no("is not a control and is inside none");
  if (!target->interactable()) return no("is not interactable");
  const engine::Vec2 canvas = rt().canvasSize();
  const engine::Rect r = engine::worldRect(n, canvas);
  const engine::Vec2 c{r.x + r.w / 2, r.y + r.h / 2};
  if (c.x < 0 || c.y < 0 || c.x >= canvas.x || c.y >= canvas.y) return no("is outside the window");
  engine::Node* top = engine::hitTest(rt().scene()->root(), canvas, c.x, c.y);
  if (controlOf(top) != target)
    return no("is covered by " + (top ? "'" + top->path() + "'" : std::string("nothing that reacts")) + " at (" +
              std::to_string(static_cast<int>(c.x)) + ", " + std::to_string(static_cast<int>(c.y)) + ")");
  return c;
}

// Pointer down and up at `at`, through SDL's event queue like a finger's tap.
void Player::tapAt(engine::Vec2 at) {
  host_.control().injectPointer(at, true);
  step();
  host_.control().injectPointer(at, false);
  step();
}

template <class Pred>
void Player::waitUntil(double seconds, Pred done, const std::string& what) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) fail("timed out after " + fmt(seconds) + " s waiting for " + what);
    step();
  }
}

void Player::tap(const Command& c) { tapAt(reachableCentre(c.name)); }

// tap-bound: the first button in tree order whose click is bound as asked and that a tap
// can reach. Only a button's click runs on a tap, so other objects bound so never qualify.
void Player::tapBound(const Command& c) {
  engine::Scene* s = rt().scene();
  if (!s) fail("no scene is loaded");
  std::vector<engine::Node*> bound;
  std::vector<std::string> sameHandler;  // what the scene binds to this handler, for the message
  s->root().visit([&](engine::Node& n) {
    if (bindingMatches(c, n.onClick)) bound.push_back(&n);
    if (n.onClick.call == c.name) {
      const std::string d = describeBinding(n.onClick.call, n.onClick.arg);
      if (std::find(sameHandler.begin(), sameHandler.end(), d) == sameHandler.end()) sameHandler.push_back(d);
    }
  });
  const std::string wanted = describeWanted(c);
  if (bound.empty()) {
    std::string hint;
    for (const auto& d : sameHandler) hint += (hint.empty() ? " (it binds " : ", ") + d;
    fail("no object of scene " + sceneName() + " has its click bound to " + wanted + (hint.empty() ? "" : hint + ")"));
  }
  std::string whyNot;
  for (engine::Node* n : bound) {
    std::string why;
    if (n->kind() != engine::NodeKind::Button) {
      why = "'" + n->name() + "' is not a button, and a tap calls only a button's click";
    } else if (const auto at = reach(*n, n->name(), &why)) {
      tapAt(*at);
      return;
    }
    whyNot += (whyNot.empty() ? "" : "; ") + why;
  }
  fail("no object bound to " + wanted + " can be tapped: " + whyNot);
}

void Player::type(const Command& c) {
  engine::Node* f = rt().scene() ? rt().scene()->focused() : nullptr;
  if (!f || f->kind() != engine::NodeKind::Input || !f->activeInHierarchy()) fail("no input has the focus (tap one first)");
  host_.control().injectText(c.text);
  step();
}

void Player::compose(const Command& c) {
  host_.control().injectComposition(c.text, -1);
  step();
}

void Player::key(const Command& c) {
  host_.control().injectKey(c.key);
  host_.step(rt());
}

void Player::drag(const Command& c) {
  const engine::Vec2 from = reachableCentre(c.name);
  const engine::Vec2 to{from.x + static_cast<float>(c.dx), from.y + static_cast<float>(c.dy)};
  host_.control().injectPointer(from, true);
  step();
  for (int i = 1; i <= 8; ++i) {
    const float f = static_cast<float>(i) / 8.0f;
    host_.control().injectPointerMove({from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f});
    step();
  }
  host_.control().injectPointer(to, false);
  step();
}

void Player::wheel(const Command& c) {
  engine::Node& n = node(c.name);
  if (!n.activeInHierarchy()) fail("'" + c.name + "' is hidden");
  const engine::Rect r = engine::worldRect(n, rt().canvasSize());
  host_.control().injectWheel({r.x + r.w / 2, r.y + r.h / 2}, static_cast<float>(c.number));
  step();
}

void Player::frames(const Command& c) {
  for (int i = 0; i < static_cast<int>(c.number); ++i) step();
}

void Player::sleep(const Command& c) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(c.number);
  while (std::chrono::steady_clock::now() < end) step();
}

void Player::run(const Command& c) { host_.runFor(rt(), c.number); }

void Player::openScene(const Command& c) {
  // The state stays as the run left it, so a page opens with what was signed in.
  rt().loadScene(c.name);
  step();
}

void Player::waitScene(const Command& c) {
  waitUntil(c.number, [&] { return sceneName() == c.name; }, "scene " + c.name);
}

void Player::waitVisible(const Command& c) {
  waitUntil(c.number, [&] {
    engine::Node* n = rt().findNode(c.name);
    return n && n->activeInHierarchy();
  }, "'" + c.name + "' to show");
}

void Player::waitHidden(const Command& c) {
  waitUntil(c.number, [&] {
    engine::Node* n = rt().findNode(c.name);
    return !n || !n->activeInHierarchy();
  }, "'" + c.name + "' to hide");
}

void Player::waitPicture(const Command& c) {
  // Playback events (and with them the newest picture) come first in a frame and the
  // frame is drawn after, so a picture seen after a step is on screen.
  waitUntil(c.number, [&] {
    engine::Scene* s = rt().scene();
    return s && !s->videos().empty() && s->videos().front().playback->picture().exists();
  }, "a video picture");
}

void Player::mark(const Command& c) { std::cout << markLine(c.name, rt().frameCount()) << std::flush; }

void Player::waitIdle(const Command& c) {
  step();  // what the last command started is under way
  waitUntil(c.number, [&] { return !rt().wantsNextFrame(); }, "the app to be idle");
}

void Player::resize(const Command& c) {
  host_.control().resizeWindow(static_cast<int>(c.dx), static_cast<int>(c.dy));
  step();
}

void Player::screenshot(const Command& c) {
  std::string why;
  if (!host_.control().screenshot(rt(), c.name, &why)) fail("cannot save the screenshot " + c.name + ": " + why);
}

json Player::tree() {
  json j;
  engine::Scene* s = rt().scene();
  const engine::Vec2 canvas = rt().canvasSize();
  j["scene"] = sceneName();
  j["frame"] = rt().frameCount();
  j["canvas"] = {canvas.x, canvas.y};
  j["history"] = rt().sceneHistory();
  j["focused"] = s && s->focused() ? json(s->focused()->path()) : json(nullptr);
  j["quit"] = host_.quitRequested();
  j["keyStore"] = host_.keyStoreBackend();
  j["screen"] = {{"orientation", host_.orientationRequest()}, {"sleepNever", host_.sleepNever()}};
  j["openedUrls"] = openedUrls_;
  j.update(dumpState(app_.state()));  // "app", "player" (no password), "books", "calendars"
  j["progress"] = dumpProgress(app_.state().progress);
  j["videos"] = s ? dumpVideos(*s) : json::array();
  j["audios"] = s ? dumpAudios(*s) : json::array();
  j["audioDownloads"] = dumpAudioDownloads(rt().trackLoader());
  if (s) j["root"] = dumpNode(s->root(), canvas);
  return j;
}

// To stdout, or to FILE through a temporary file renamed over it, so a reader never sees
// half a dump.
void Player::dump(const Command& c) {
  const std::string text = dumpText(tree());
  if (c.name.empty()) {
    std::cout << text << std::flush;
    return;
  }
  const fs::path tmp = c.name + ".tmp";
  std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  std::error_code ec;
  if (!out || (fs::rename(tmp, c.name, ec), ec)) fail("cannot write the dump " + c.name);
}

void Player::expectQuit(const Command& c) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(c.number);
  while (!host_.quitRequested()) {
    if (std::chrono::steady_clock::now() >= end) fail("the app did not quit");
    host_.step(rt());
  }
}

}  // namespace vorn::driver
