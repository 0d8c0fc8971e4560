// vorn_driver: runs the real app on the real host without a screen (SDL's offscreen
// video, no sound device) and plays a script on it: taps, typing, keys, waits,
// screenshots and dumps of the object tree. See script.h for the language and --help
// for the options. Exit status: 0 done, 1 a script step failed, 2 bad usage, 3 the host
// or the app could not start.

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>

#include "app/app_instance.h"
#include "backends/sdl/sdl_host.h"
#include "core/build_settings.h"
#include "driver/dump.h"
#include "driver/script.h"
#include "engine/node.h"
#include "engine/runtime.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace vorn::driver {

namespace {

const char* kUsage = R"(usage: vorn_driver [options] [SCRIPT]
Runs the app headless and plays SCRIPT (a file; "-" or nothing reads standard input).

options:
  --api-host URL        API host of both editions (scheme://host[:port])
  --api-host-cn URL     API host of the cn edition
  --api-host-tw URL     API host of the tw edition
  --shared-key HEX      the shared request key (32 lower-case hex digits)
  --phonics-base URL    base address of the phonics tracks
  --extra-ca FILE       PEM file of CA certificates trusted besides the system's
                        (instead of the build's)
  --no-extra-ca         trust only the system's CA certificates
  --connect-timeout S   seconds a request may take to connect (default: the build's)
  --low-speed-time S    seconds a request may stall (under the build's low-speed limit)
                        before it is aborted (default: the build's)
  --data-dir DIR        the app's private data folder (default: a new temporary
                        folder, removed at the end)
  --size WxH            window size in points (default 1280x720)
  --scene NAME          first scene (default Login)
  --resources DIR       folder holding assets/ and layouts/ (default: beside the driver)
  --log FILE            also write the app's log to FILE
  --secret-service      keep keys in the desktop's Secret Service (default: files in
                        the data folder)
  --video-driver NAME   SDL video driver instead of offscreen (e.g. x11 to watch)
  --video-library NAME  libmpv to open instead of the system's; a name that does not
                        load leaves the app without video, as on a machine without it
  -h, --help            this text
)";

struct Options {
  BuildSettings settings = BuildSettings::fromBuild();
  std::optional<fs::path> dataDir;
  int width = 1280, height = 720;
  std::string scene = "Login";
  fs::path resources;
  fs::path log;
  bool secretService = false;
  std::string videoDriver;
  std::string videoLibrary;
  std::string script = "-";
};

class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) throw UsageError("cannot read " + p.string());
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

Options parseOptions(int argc, char** argv) {
  Options o;
  bool scriptSeen = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw UsageError(a + " needs a value");
      return argv[++i];
    };
    if (a == "-h" || a == "--help") {
      std::cout << kUsage;
      std::exit(0);
    } else if (a == "--api-host") {
      o.settings.apiHostCN = o.settings.apiHostTW = value();
    } else if (a == "--api-host-cn") {
      o.settings.apiHostCN = value();
    } else if (a == "--api-host-tw") {
      o.settings.apiHostTW = value();
    } else if (a == "--shared-key") {
      o.settings.sharedKey = value();
      const auto& k = o.settings.sharedKey;
      if (k.size() != 32 || k.find_first_not_of("0123456789abcdef") != std::string::npos)
        throw UsageError("--shared-key must be 32 lower-case hexadecimal digits");
    } else if (a == "--phonics-base") {
      o.settings.phonicsBaseUrl = value();
    } else if (a == "--extra-ca") {
      o.settings.extraCaPem = readFile(value());
    } else if (a == "--no-extra-ca") {
      o.settings.extraCaPem.clear();
    } else if (a == "--connect-timeout" || a == "--low-speed-time") {
      const std::string v = value();
      int s = 0;
      std::istringstream in(v);
      if (!(in >> s) || !in.eof() || s < 1 || s > 9999) throw UsageError(a + " must be whole seconds from 1 to 9999");
      (a == "--connect-timeout" ? o.settings.httpLimits.connectTimeoutSeconds : o.settings.httpLimits.lowSpeedSeconds) = s;
    } else if (a == "--data-dir") {
      o.dataDir = fs::path(value());
    } else if (a == "--size") {
      const std::string v = value();
      int w = 0, h = 0;
      char x = 0;
      std::istringstream in(v);
      if (!(in >> w >> x >> h) || x != 'x' || w < 320 || h < 180 || w > 8192 || h > 8192)
        throw UsageError("--size must be WIDTHxHEIGHT, at least 320x180");
      o.width = w;
      o.height = h;
    } else if (a == "--scene") {
      o.scene = value();
    } else if (a == "--resources") {
      o.resources = value();
    } else if (a == "--log") {
      o.log = value();
    } else if (a == "--secret-service") {
      o.secretService = true;
    } else if (a == "--video-driver") {
      o.videoDriver = value();
    } else if (a == "--video-library") {
      o.videoLibrary = value();
    } else if (!a.empty() && a[0] == '-' && a != "-") {
      throw UsageError("unknown option " + a);
    } else {
      if (scriptSeen) throw UsageError("only one script");
      scriptSeen = true;
      o.script = a;
    }
  }
  return o;
}

engine::Node* controlOf(engine::Node* n) {
  for (; n; n = n->parent())
    if (isControl(*n)) return n;
  return nullptr;
}

class ScriptError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Player {
 public:
  Player(backend::SdlHost& host, AppInstance& app, const std::vector<std::string>& openedUrls)
      : host_(host), app_(app), openedUrls_(openedUrls) {}

  void run(const std::vector<Command>& commands) {
    for (size_t i = 0; i < commands.size(); ++i) {
      const Command& c = commands[i];
      line_ = c.line;
      if (host_.quitRequested() && c.op != Command::Op::ExpectQuit)
        throw ScriptError("the app has quit; this command cannot run");
      execute(c);
    }
  }

 private:
  engine::Runtime& rt() { return app_.runtime(); }

  [[noreturn]] void fail(const std::string& why) { throw ScriptError(why); }

  void step() {
    if (host_.quitRequested()) fail("the app has quit");
    host_.step(rt());
  }

  std::string sceneName() { return rt().scene() ? rt().scene()->name() : std::string(); }

  engine::Node& node(const std::string& name) {
    engine::Node* n = rt().findNode(name);
    if (!n) fail("scene " + sceneName() + " has no object named '" + name + "'");
    return *n;
  }

  // The on-screen centre of a visible, uncovered control; fails clearly otherwise.
  engine::Vec2 reachableCentre(const std::string& name) {
    std::string why;
    const auto at = reach(node(name), name, &why);
    if (!at) fail(why);
    return *at;
  }

  // Where a tap on `n` lands when it would reach n's control (n itself or the control it is
  // in): shown, interactable, inside the window and not covered. Otherwise nullopt and why
  // not, naming the object as `label`.
  std::optional<engine::Vec2> reach(engine::Node& n, const std::string& label, std::string* why) {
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
  void tapAt(engine::Vec2 at) {
    host_.injectPointer(at, true);
    step();
    host_.injectPointer(at, false);
    step();
  }

  // tap-bound: the first button in tree order whose click is bound as asked and that a tap
  // can reach. Only a button's click runs on a tap, so other objects bound so never qualify.
  void tapBound(const Command& c) {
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

  template <class Pred>
  void waitUntil(double seconds, Pred done, const std::string& what) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
      if (std::chrono::steady_clock::now() >= end) fail("timed out after " + fmt(seconds) + " s waiting for " + what);
      step();
    }
  }

  // One JSON line for benchmarks: the label, seconds on the monotonic clock, CPU seconds of
  // the process (all threads) and its peak resident memory in KiB (-1 where unknown).
  static std::string markLine(const std::string& label) {
    const double t = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    const double cpu = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
                       static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
    long hwm = -1;
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind("VmHWM:", 0) == 0) hwm = std::atol(line.c_str() + 6);
    return json{{"mark", label}, {"t", t}, {"cpu", cpu}, {"peakKiB", hwm}}.dump() + "\n";
  }

  static std::string fmt(double v) {
    std::ostringstream o;
    o << v;
    return o.str();
  }

  json dump() {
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
    j["videos"] = s ? dumpVideos(*s) : json::array();
    j["audios"] = s ? dumpAudios(*s) : json::array();
    j["audioDownloads"] = dumpAudioDownloads(rt().trackLoader());
    if (s) j["root"] = dumpNode(s->root(), canvas);
    return j;
  }

  void execute(const Command& c) {
    using Op = Command::Op;
    switch (c.op) {
      case Op::Tap:
        tapAt(reachableCentre(c.name));
        break;
      case Op::TapBound:
        tapBound(c);
        break;
      case Op::Type: {
        engine::Node* f = rt().scene() ? rt().scene()->focused() : nullptr;
        if (!f || f->kind() != engine::NodeKind::Input || !f->activeInHierarchy())
          fail("no input has the focus (tap one first)");
        host_.injectText(c.text);
        step();
        break;
      }
      case Op::Compose:
        host_.injectComposition(c.text, -1);
        step();
        break;
      case Op::Key: {
        const platform::Key k = c.name == "Back"        ? platform::Key::Back
                                : c.name == "Tab"       ? platform::Key::Tab
                                : c.name == "Return"    ? platform::Key::Return
                                : c.name == "Backspace" ? platform::Key::Backspace
                                : c.name == "Space"     ? platform::Key::Space
                                : c.name == "Left"      ? platform::Key::Left
                                : c.name == "Right"     ? platform::Key::Right
                                : c.name == "M"         ? platform::Key::M
                                : c.name == "F"         ? platform::Key::F
                                                        : platform::Key::Other;
        host_.injectKey(k);
        host_.step(rt());
        break;
      }
      case Op::Drag: {
        const engine::Vec2 from = reachableCentre(c.name);
        const engine::Vec2 to{from.x + static_cast<float>(c.dx), from.y + static_cast<float>(c.dy)};
        host_.injectPointer(from, true);
        step();
        for (int i = 1; i <= 8; ++i) {
          const float f = static_cast<float>(i) / 8.0f;
          host_.injectPointerMove({from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f});
          step();
        }
        host_.injectPointer(to, false);
        step();
        break;
      }
      case Op::Wheel: {
        engine::Node& n = node(c.name);
        if (!n.activeInHierarchy()) fail("'" + c.name + "' is hidden");
        const engine::Rect r = engine::worldRect(n, rt().canvasSize());
        host_.injectWheel({r.x + r.w / 2, r.y + r.h / 2}, static_cast<float>(c.number));
        step();
        break;
      }
      case Op::Frames:
        for (int i = 0; i < static_cast<int>(c.number); ++i) step();
        break;
      case Op::Sleep: {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(c.number);
        while (std::chrono::steady_clock::now() < end) step();
        break;
      }
      case Op::OpenScene:
        // The state stays as the run left it, so a page opens with what was signed in.
        rt().loadScene(c.name);
        step();
        break;
      case Op::WaitScene:
        waitUntil(c.number, [&] { return sceneName() == c.name; }, "scene " + c.name);
        break;
      case Op::WaitVisible:
        waitUntil(c.number, [&] {
          engine::Node* n = rt().findNode(c.name);
          return n && n->activeInHierarchy();
        }, "'" + c.name + "' to show");
        break;
      case Op::WaitHidden:
        waitUntil(c.number, [&] {
          engine::Node* n = rt().findNode(c.name);
          return !n || !n->activeInHierarchy();
        }, "'" + c.name + "' to hide");
        break;
      case Op::WaitPicture:
        // Playback events (and with them the newest picture) come first in a frame and the
        // frame is drawn after, so a picture seen after a step is on screen.
        waitUntil(c.number, [&] {
          engine::Scene* s = rt().scene();
          return s && !s->videos().empty() && s->videos().front().playback->picture().pixels != nullptr;
        }, "a video picture");
        break;
      case Op::Mark:
        std::cout << markLine(c.name) << std::flush;
        break;
      case Op::WaitIdle:
        step();  // what the last command started is under way
        waitUntil(c.number, [&] { return !rt().wantsNextFrame(); }, "the app to be idle");
        break;
      case Op::Resize:
        host_.resizeWindow(static_cast<int>(c.dx), static_cast<int>(c.dy));
        step();
        break;
      case Op::Screenshot: {
        std::string why;
        if (!host_.screenshot(rt(), c.name, &why)) fail("cannot save the screenshot " + c.name + ": " + why);
        break;
      }
      case Op::Dump: {
        const std::string text = dumpText(dump());
        if (c.name.empty()) {
          std::cout << text << std::flush;
        } else {
          const fs::path tmp = c.name + ".tmp";
          std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
          out << text;
          out.close();
          std::error_code ec;
          if (!out || (fs::rename(tmp, c.name, ec), ec)) fail("cannot write the dump " + c.name);
        }
        break;
      }
      case Op::ExpectQuit: {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(c.number);
        while (!host_.quitRequested()) {
          if (std::chrono::steady_clock::now() >= end) fail("the app did not quit");
          host_.step(rt());
        }
        break;
      }
    }
  }

  backend::SdlHost& host_;
  AppInstance& app_;
  const std::vector<std::string>& openedUrls_;

 public:
  int line_ = 0;
};

// A private temporary folder that goes away with the driver.
struct TempDir {
  fs::path path;
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "vorn-driver-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("cannot make a temporary folder");
    path = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

}  // namespace

int main(int argc, char** argv) {
  Options o;
  std::string scriptText;
  try {
    o = parseOptions(argc, argv);
    if (o.script == "-") {
      std::stringstream ss;
      ss << std::cin.rdbuf();
      scriptText = ss.str();
    } else {
      scriptText = readFile(o.script);
    }
  } catch (const UsageError& e) {
    std::cerr << "vorn_driver: " << e.what() << "\n" << kUsage;
    return 2;
  }
  const ParseResult parsed = parseScript(scriptText);
  if (!parsed.error.empty()) {
    std::cerr << "vorn_driver: script " << o.script << " " << parsed.error << "\n";
    return 2;
  }

  std::optional<TempDir> temp;
  backend::HostOptions ho;
  try {
    if (!o.dataDir) temp.emplace();
    ho.dataDir = o.dataDir ? *o.dataDir : temp->path;
  } catch (const std::exception& e) {
    std::cerr << "vorn_driver: " << e.what() << "\n";
    return 3;
  }
  ho.extraCaPem = o.settings.extraCaPem;
  ho.httpLimits = o.settings.httpLimits;
  ho.resourceDir = o.resources;
  ho.windowWidth = o.width;
  ho.windowHeight = o.height;
  ho.windowTitle = "Vorn (driver)";
  ho.headless = o.videoDriver.empty();
  ho.secretService = o.secretService;
  ho.logFile = o.log;
  ho.videoLibrary = o.videoLibrary;
  // A script never starts a browser; the addresses the app would open are in the dump.
  std::vector<std::string> openedUrls;
  ho.urlOpener = [&openedUrls](const std::string& url) {
    openedUrls.push_back(url);
    return true;
  };
  if (!o.videoDriver.empty()) setenv("SDL_VIDEODRIVER", o.videoDriver.c_str(), 1);

  std::optional<backend::SdlHost> host;
  std::optional<AppInstance> app;
  try {
    host.emplace(ho);
    app.emplace(*host, o.settings, o.scene);
  } catch (const std::exception& e) {
    std::cerr << "vorn_driver: cannot start: " << e.what() << "\n";
    return 3;
  }
  Player player(*host, *app, openedUrls);
  try {
    player.run(parsed.commands);
  } catch (const ScriptError& e) {
    std::cerr << "vorn_driver: " << o.script << " line " << player.line_ << ": " << e.what() << "\n";
    return 1;
  } catch (const std::exception& e) {
    std::cerr << "vorn_driver: " << o.script << " line " << player.line_ << ": the app failed: " << e.what() << "\n";
    return 1;
  }
  return 0;
}

}  // namespace vorn::driver

int main(int argc, char** argv) { return vorn::driver::main(argc, argv); }
