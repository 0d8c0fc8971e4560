// vorn_driver: runs the real app on the real host without a screen (SDL's offscreen
// video, no sound device) and plays a script on it: taps, typing, keys, waits,
// screenshots and dumps of the object tree. See script.h for the language and --help
// for the options. Exit status: 0 done, 1 a script step failed, 2 bad usage, 3 the host
// or the app could not start.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>

#include "app/app_instance.h"
#include "backends/sdl/sdl_host.h"
#include "core/build_settings.h"
#include "core/command_line.h"
#include "driver/player.h"
#include "driver/script.h"

namespace fs = std::filesystem;

namespace vorn::driver {

namespace {

// Printed verbatim by UsageFormatter, so nothing ties it to the options registered in
// parseOptions; an option added, renamed or given a new default there has to be edited here by
// hand.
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
  --resources DIR       folder holding assets/ and layouts/ (default: the installed
                        share/vorn-app/ of its prefix, else beside the driver)
  --log FILE            also write the app's log to FILE
  --secret-service      keep keys in the desktop's Secret Service (default: files in
                        the data folder)
  --video-driver NAME   SDL video driver instead of offscreen (e.g. x11 to watch)
  --video-library NAME  libmpv to open instead of the system's; a name that does not
                        load leaves the app without video, as on a machine without it
  --session-bus ADDR    the D-Bus session bus of the desktop's media controls (MPRIS);
                        "none" for none (default: the environment's, as the app)
  -h, --help            this text
  --version             the driver's version
)";

// What the command line asks for. The initialisers are the defaults: parseOptions assigns a member
// only when its option was given, so everything else keeps the value set here or by the build.
struct Options {
  BuildSettings settings = BuildSettings::fromBuild();
  // nullopt makes main create a TempDir; a folder named by the user is used as it is and is not
  // removed at the end.
  std::optional<fs::path> dataDir;
  int width = 1280, height = 720;
  std::string scene = "Login";
  fs::path resources;
  fs::path log;
  bool secretService = false;
  // Empty keeps the host headless; a name turns that off and goes to SDL through the environment.
  std::string videoDriver;
  std::string videoLibrary;
  std::optional<std::string> sessionBus;  // nullopt: the environment's
  std::string script = "-";
};

// A bad option value or an unreadable input. parseOptions turns it into a refusal and main into
// exit status 2, so neither lets it escape.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads the whole file byte for byte, for the CA file and for the script. An empty file gives an
// empty string, not an error; only a failed open throws.
std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) throw UsageError("cannot read " + p.string());
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The driver's help is its own text (kUsage), which says more than a generated list.
class UsageFormatter : public CLI::Formatter {
 public:
  std::string make_help(const CLI::App*, std::string, CLI::AppFormatMode) const override { return kUsage; }
};

// Accepts a number only if it uses up the whole text: "15" reads to the end and passes, while
// "15s" and "2.5" stop early and are refused. A number too large for int fails the extraction
// itself, and 0 fails the range check.
int wholeSeconds(const std::string& option, const std::string& v) {
  int s = 0;
  std::istringstream in(v);
  if (!(in >> s) || !in.eof() || s < 1 || s > 9999) throw UsageError(option + " must be whole seconds from 1 to 9999");
  return s;
}

// Parses the command line into `o`. Returns -1 to go on, else the exit status (help, version
// or a refusal, already printed).
int parseOptions(int argc, char** argv, Options& o) {
  CLI::App cli("Runs the app headless and plays a script.", "vorn_driver");
  cli::addStandardFlags(cli);
  cli.formatter(std::make_shared<UsageFormatter>());
  // New options copy these defaults when they are added, so this has to come before the add_option
  // calls. With it a repeated option is no error: "--size 800x600 --size 1024x768" gives 1024x768.
  cli.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  // Options land in optionals first, so that one not given can be told from one given and the
  // defaults in `o` survive. Their values are checked and copied only after the parse has
  // succeeded.
  std::optional<std::string> apiHost, apiHostCn, apiHostTw, sharedKey, phonicsBase, extraCa, connectTimeout,
      lowSpeedTime, dataDir, size, scene, resources, log, videoDriver, videoLibrary, sessionBus, script;
  bool noExtraCa = false;
  cli.add_option("--api-host", apiHost);
  cli.add_option("--api-host-cn", apiHostCn);
  cli.add_option("--api-host-tw", apiHostTw);
  cli.add_option("--shared-key", sharedKey);
  cli.add_option("--phonics-base", phonicsBase);
  auto* extra = cli.add_option("--extra-ca", extraCa);
  cli.add_flag("--no-extra-ca", noExtraCa)->excludes(extra);
  cli.add_option("--connect-timeout", connectTimeout);
  cli.add_option("--low-speed-time", lowSpeedTime);
  cli.add_option("--data-dir", dataDir);
  cli.add_option("--size", size);
  cli.add_option("--scene", scene);
  cli.add_option("--resources", resources);
  cli.add_option("--log", log);
  cli.add_flag("--secret-service", o.secretService);
  cli.add_option("--video-driver", videoDriver);
  cli.add_option("--video-library", videoLibrary);
  cli.add_option("--session-bus", sessionBus);
  cli.add_option("SCRIPT", script);
  if (const int status = cli::parse(cli, argc, argv); status >= 0) return status;
  try {
    // The hosts of both editions first, so that an edition's own host overrides them.
    if (apiHost) o.settings.apiHostCN = o.settings.apiHostTW = *apiHost;
    // Where the options stand on the command line does not matter: "--api-host-tw B --api-host A"
    // still leaves cn at A and tw at B.
    if (apiHostCn) o.settings.apiHostCN = *apiHostCn;
    if (apiHostTw) o.settings.apiHostTW = *apiHostTw;
    if (sharedKey) {
      // The digits are kept as text, so upper-case ones are refused rather than converted.
      if (sharedKey->size() != 32 || sharedKey->find_first_not_of("0123456789abcdef") != std::string::npos)
        throw UsageError("--shared-key must be 32 lower-case hexadecimal digits");
      o.settings.sharedKey = *sharedKey;
    }
    if (phonicsBase) o.settings.phonicsBaseUrl = *phonicsBase;
    if (extraCa) o.settings.extraCaPem = readFile(*extraCa);
    // Drops the build's certificates; it cannot discard a file given with --extra-ca, because the
    // two options exclude each other.
    if (noExtraCa) o.settings.extraCaPem.clear();
    if (connectTimeout) o.settings.httpLimits.connectTimeoutSeconds = wholeSeconds("--connect-timeout", *connectTimeout);
    if (lowSpeedTime) o.settings.httpLimits.lowSpeedSeconds = wholeSeconds("--low-speed-time", *lowSpeedTime);
    if (dataDir) o.dataDir = fs::path(*dataDir);
    if (size) {
      int w = 0, h = 0;
      char x = 0;
      std::istringstream in(*size);
      // "1280x720" splits into 1280, 'x' and 720. Each side has its own lower bound, so "300x200"
      // is refused for its width alone; both share the upper bound of 8192.
      if (!(in >> w >> x >> h) || x != 'x' || w < 320 || h < 180 || w > 8192 || h > 8192)
        throw UsageError("--size must be WIDTHxHEIGHT, at least 320x180");
      o.width = w;
      o.height = h;
    }
    if (scene) o.scene = *scene;
    if (resources) o.resources = *resources;
    if (log) o.log = *log;
    if (videoDriver) o.videoDriver = *videoDriver;
    if (videoLibrary) o.videoLibrary = *videoLibrary;
    // Keeps three cases apart: nullopt leaves the environment's bus, "none" becomes an empty
    // address, and other text is taken as the address.
    if (sessionBus) o.sessionBus = *sessionBus == "none" ? std::string() : *sessionBus;
    if (script) o.script = *script;
  } catch (const UsageError& e) {
    return cli::refuse(cli, e.what());
  }
  return -1;
}

// A private temporary folder that goes away with the driver.
struct TempDir {
  fs::path path;
  TempDir() {
    // mkdtemp replaces the six X's in place, so it needs this writable string, which afterwards
    // holds the real path.
    std::string tmpl = (fs::temp_directory_path() / "vorn-driver-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("cannot make a temporary folder");
    path = tmpl;
  }
  ~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (const int status = parseOptions(argc, argv, o); status >= 0) return status;
  std::string scriptText;
  try {
    if (o.script == "-") {
      std::stringstream ss;
      ss << std::cin.rdbuf();
      scriptText = ss.str();
    } else {
      scriptText = readFile(o.script);
    }
  } catch (const UsageError& e) {
    std::cerr << "vorn_driver: " << e.what() << "\n";
    return 2;
  }
  // The whole script is parsed before the host starts, so a syntax error on its last line still
  // ends the run with status 2 before any command has run.
  const ParseResult parsed = parseScript(scriptText);
  if (!parsed.error.empty()) {
    std::cerr << "vorn_driver: script " << o.script << " " << parsed.error << "\n";
    return 2;
  }

  // Declared before the host and the app, so it is destroyed after them and the folder outlasts
  // everything using it. Every return below, including the failures, removes it.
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
  ho.sessionBus = o.sessionBus;
  // A script never starts a browser; the addresses the app would open are in the dump.
  std::vector<std::string> openedUrls;
  // Holds openedUrls by reference, so that vector must stay declared ahead of the host. Player
  // reads the same vector for its dumps. Returning true reports the address as opened.
  ho.urlOpener = [&openedUrls](const std::string& url) {
    openedUrls.push_back(url);
    return true;
  };
  // Has to happen before the host is built, since SDL reads the variable when its video starts.
  // The 1 replaces a value inherited from the environment.
  if (!o.videoDriver.empty()) setenv("SDL_VIDEODRIVER", o.videoDriver.c_str(), 1);

  // Optionals let construction happen inside the try while both objects live on for the player.
  // The app is built on the host, so it is declared second and destroyed first.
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

// The main inside the namespace is an ordinary function; the program's entry point has to be
// global.
int main(int argc, char** argv) { return vorn::driver::main(argc, argv); }
