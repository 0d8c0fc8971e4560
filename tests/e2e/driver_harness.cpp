/*
 * Starts child processes, waits for them within a time limit and turns what the driver leaves
 * behind into values a test can check. runDriver is the main path: it writes the script to a file,
 * starts the driver through spawnProcess, waits in waitBounded, then gathers exit code, standard
 * error and dump. The lookups at, obj and stateField read that dump and answer a missing part with
 * a test failure plus a null or empty value, so the test goes on. The rest makes media with ffmpeg
 * and measures screenshots.
 */
#include "e2e/driver_harness.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <thread>

#include <SDL.h>
#include <SDL_image.h>

#include "tls_fixture.h"

extern char** environ;

namespace vorn::e2e {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {
// Depth first, a parent before its children, so the first of several objects with one name wins.
// The pointer leads into the caller's tree and is good only as long as that tree.
const json* findNode(const json& node, const std::string& name) {
  if (node.value("name", "") == name) return &node;
  if (node.contains("children"))
    for (auto& c : node["children"])
      if (const json* f = findNode(c, name)) return f;
  return nullptr;
}

// What `value` is, for a failure message: a dumped object by its name.
std::string describe(const nlohmann::json& value) {
  if (value.is_object() && value.contains("name") && value.at("name").is_string())
    return "object \"" + value.at("name").get<std::string>() + "\"";
  return std::string("a JSON ") + value.type_name();
}

}  // namespace

json at(const json& value, std::string_view path, std::source_location where) {
  const json* here = &value;
  // "audios/0/playing" has 16 characters: the keys start at 0, 7 and 9, and the last step sets
  // `from` to 17, which ends the loop. An empty path skips the loop and gives the whole value.
  for (size_t from = 0; !path.empty() && from <= path.size();) {
    const size_t slash = std::min(path.find('/', from), path.size());
    const std::string key(path.substr(from, slash - from));
    // Names the container reached so far: the path without the slash before `key`, or the value
    // itself while still at the top.
    const std::string inside = from == 0 ? describe(value) : "\"" + std::string(path.substr(0, from - 1)) + "\"";
    const json* next = nullptr;
    std::string why;
    if (here->is_object()) {
      if (const auto it = here->find(key); it != here->end()) next = &*it;
      else why = "no key \"" + key + "\" in " + inside;
    } else if (here->is_array()) {
      size_t index = 0;
      // The whole key must be digits: "1x" stops early, "-1" does not parse as unsigned, and a
      // number too big for size_t sets `ec`.
      const auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), index);
      if (key.empty() || ec != std::errc() || end != key.data() + key.size())
        why = "\"" + key + "\" is no index of the array " + inside;
      else if (index >= here->size())
        why = "no entry " + key + " in the array " + inside + " of " + std::to_string(here->size());
      else next = &(*here)[index];
    } else {
      why = inside + " is " + here->type_name() + ", not an object or array";
    }
    if (!next) {
      ADD_FAILURE_AT(where.file_name(), static_cast<int>(where.line()))
          << "the JSON has no \"" << path << "\": " << why;
      return nullptr;
    }
    here = next;
    from = slash + 1;
  }
  return *here;
}

// `where` is handed on, so that a failure still names the test's line and not this one.
json at(const DriverRun& r, std::string_view path, std::source_location where) { return at(r.dump, path, where); }

pid_t spawnProcess(const std::vector<std::string>& argv, const fs::path& out, const fs::path& err) {
  // Everything the child needs is made before fork(): between fork() and exec() a process
  // with threads (the tests' own HTTPS servers) may only make async-signal-safe calls.
  std::vector<std::string> copy = argv;
  // These pointers lead into `copy`, which must not change before execve(); the array has to end
  // in a null pointer.
  std::vector<char*> cargv;
  for (auto& a : copy) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  const std::string outName = out.string(), errName = err.string();
  // Taken before fork(): the child compares it with getppid(), which differs once the parent has
  // died and the child has been adopted.
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    // The child dies with this process however it ends, a crash or a SIGKILL included, so
    // that no server outlives its test and holds the test's output pipe open. The check
    // of the parent covers a test that died before prctl() took effect.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) ::_exit(127);
    // An empty name keeps the inherited stream. O_CLOEXEC closes the opened descriptor at exec,
    // but the copy dup2() makes does not carry that flag and stays open for the program.
    const auto redirect = [](const std::string& name, int target) {
      if (name.empty()) return true;
      const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      return fd >= 0 && ::dup2(fd, target) == target;
    };
    if (!redirect(outName, 1) || !redirect(errName, 2)) ::_exit(127);
    ::execve(cargv[0], cargv.data(), environ);
    ::_exit(127);
  }
  // Only a failed fork() gives -1. A program that cannot be executed still has a process id here
  // and shows up later as exit code 127.
  return pid;
}

namespace {
// Waits up to `limit` for `pid`; kills it when the time is up. Its wait status.
int waitBounded(pid_t pid, std::chrono::seconds limit, bool* timedOut = nullptr) {
  int status = 0;
  const auto end = std::chrono::steady_clock::now() + limit;
  pid_t done = 0;
  // waitpid() with WNOHANG returns 0 while the child runs, so `done` is still 0 after the loop
  // only when the time is up.
  while ((done = ::waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  if (timedOut) *timedOut = done == 0;
  // After SIGKILL the second wait may block, as the child cannot ignore that signal; it also
  // leaves no zombie.
  if (done == 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  return status;
}
}  // namespace

int runProcess(const std::vector<std::string>& argv) {
  const pid_t pid = spawnProcess(argv);
  if (pid < 0) return -1;
  bool timedOut = false;
  const int status = waitBounded(pid, std::chrono::seconds(120), &timedOut);
  if (timedOut) ADD_FAILURE() << argv[0] << " did not finish in 120 s";
  // A program ended by a signal has no exit code and gives -1, as does one killed at the limit.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void stopProcess(pid_t pid) {
  // kill() takes 0 and negative numbers as process groups, and -1 as every process it may signal,
  // so a failed start must not get that far.
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  waitBounded(pid, std::chrono::seconds(10));
}

// Runs the driver on `script` with `args`; kills it after 40 s.
DriverRun runDriver(const std::vector<std::string>& args, const std::string& script, const fs::path& work) {
  // Numbers the runs of this process, so that a second run in the same folder gets run1.txt,
  // run1.err and run1.out beside the first one's files.
  static int n = 0;
  const std::string stem = "run" + std::to_string(n++);
  const fs::path scriptFile = work / (stem + ".txt"), errFile = work / (stem + ".err"), outFile = work / (stem + ".out");
  testing::writeFile(scriptFile, script);
  std::vector<std::string> argv{VORN_DRIVER};
  argv.insert(argv.end(), args.begin(), args.end());
  argv.push_back(scriptFile.string());
  DriverRun r;
  const pid_t pid = spawnProcess(argv, outFile, errFile);
  if (pid < 0) {
    r.err = "cannot start the driver";
    return r;
  }
  bool timedOut = false;
  const int status = waitBounded(pid, std::chrono::seconds(40), &timedOut);
  if (timedOut) r.err = "the driver did not finish in time\n";
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // Appended, so that the time-out notice stays in front of what the driver printed.
  r.err += testing::readFile(errFile);
  const fs::path dumpFile = work / "dump.json";
  if (fs::exists(dumpFile)) {
    // Parsing without exceptions turns broken JSON into a discarded value, which is no object, so
    // obj() reports it as "no dump".
    r.dump = json::parse(testing::readFile(dumpFile), nullptr, false);
    // Removed once read: otherwise a later run in this folder that makes no dump would be given
    // this one.
    fs::remove(dumpFile);
  }
  return r;
}

// The dumped object `name`; an empty object (and a test failure) when there is none.
json obj(const DriverRun& r, const std::string& name) { return obj(r.dump, name); }

json obj(const json& dump, const std::string& name) {
  if (!dump.is_object() || !dump.contains("root")) {
    ADD_FAILURE() << "no dump";
    return json::object();
  }
  const json* n = findNode(dump["root"], name);
  if (!n) {
    ADD_FAILURE() << "no object " << name << " in the dump";
    return json::object();
  }
  return *n;
}

json readDump(const fs::path& file) {
  if (!fs::exists(file)) {
    ADD_FAILURE() << "no dump " << file;
    return nullptr;
  }
  json j = json::parse(testing::readFile(file), nullptr, false);
  if (j.is_discarded()) {
    ADD_FAILURE() << "the dump " << file << " is not JSON";
    return nullptr;
  }
  return j;
}

json stateField(const json& dump, const std::string& recordDotField) {
  // Splits at the first dot: "app.language" gives record "app" and field "language". Without a dot
  // the field is empty.
  const auto dot = recordDotField.find('.');
  const std::string record = recordDotField.substr(0, dot);
  const std::string field = dot == std::string::npos ? "" : recordDotField.substr(dot + 1);
  // The order matters: each test guards the next one, and operator[] on a const object needs a key
  // that exists.
  if (!dump.is_object() || !dump.contains(record) || !dump[record].is_object() || !dump[record].contains(field)) {
    ADD_FAILURE() << "the dump has no state field " << recordDotField;
    return nullptr;
  }
  return dump[record][field];
}

json stateField(const DriverRun& r, const std::string& recordDotField) { return stateField(r.dump, recordDotField); }

std::string reply(std::vector<std::string> fields) {
  std::string s;
  // {"0", "no", "1.4.1"} becomes "0|no|1.4.1". An empty field keeps its place between two bars, so
  // later fields do not move.
  for (size_t i = 0; i < fields.size(); ++i) s += (i ? "|" : "") + fields[i];
  return s;
}

const fs::path& screenshotDir() {
  // The lambda runs once, at the first call; a later change of the environment variable has no
  // effect.
  static const fs::path dir = [] {
    if (const char* named = std::getenv("VORN_SCREENSHOT_DIR"); named && *named) {
      fs::create_directories(named);
      return fs::path(named);
    }
    static testing::TempFolder temporary;
    return temporary.path();
  }();
  return dir;
}

namespace {
// The shell splits `args` into words, while `out` is in single quotes and so must not contain one.
// The assertion leaves only this function, not the test that called it.
void runFfmpeg(const std::string& args, const fs::path& out, std::source_location where) {
  const ::testing::ScopedTrace trace(where.file_name(), static_cast<int>(where.line()), out.string());
  fs::create_directories(out.parent_path());
  const std::string cmd = "ffmpeg -v error -y " + args + " '" + out.string() + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << "ffmpeg";
}
}  // namespace

void makeVideo(const fs::path& out, int seconds, std::source_location where) {
  runFfmpeg("-f lavfi -i testsrc2=size=640x360:rate=25 -f lavfi -i sine=frequency=440 -t " + std::to_string(seconds) +
                " -c:v libx264 -preset ultrafast -b:v 400k -pix_fmt yuv420p -c:a aac -shortest -movflags +faststart",
            out, where);
}

void makeMp3Tone(const fs::path& out, double seconds, int hz, std::source_location where) {
  runFfmpeg("-f lavfi -i sine=frequency=" + std::to_string(hz) + ":duration=" + std::to_string(seconds) +
                " -c:a libmp3lame -b:a 128k",
            out, where);
}

// A path that cannot be read leaves the zeroed struct as it is and gives mode 0. A symbolic link
// is followed to its target.
mode_t modeOf(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 0777;
}

std::pair<int, int> pngSize(const fs::path& p) {
  const std::string b = testing::readFile(p);
  // A PNG has its width in bytes 16 to 19 and its height in 20 to 23, big-endian, hence at least
  // 24 bytes. The bytes 00 00 05 00 give 5 << 8 = 1280.
  if (b.size() < 24 || b.compare(1, 3, "PNG") != 0) return {0, 0};
  auto be = [&](size_t at) {
    return (static_cast<unsigned char>(b[at]) << 24) | (static_cast<unsigned char>(b[at + 1]) << 16) |
           (static_cast<unsigned char>(b[at + 2]) << 8) | static_cast<unsigned char>(b[at + 3]);
  };
  return {be(16), be(20)};
}

double brightness(const fs::path& png, int x, int y, int w, int h) {
  SDL_Surface* loaded = IMG_Load(png.string().c_str());
  if (!loaded) return -1;
  // Converted so that each pixel is one 32-bit word with red in bits 16 to 23, green in 8 to 15
  // and blue in 0 to 7, whatever format the file has.
  SDL_Surface* rgb = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGB888, 0);
  SDL_FreeSurface(loaded);
  if (!rgb) return -1;
  double sum = -1;
  // A rectangle may touch the right and bottom edges: x + w may equal the width. One that fails
  // the test leaves `sum` at -1.
  if (x >= 0 && y >= 0 && w > 0 && h > 0 && x + w <= rgb->w && y + h <= rgb->h) {
    sum = 0;
    for (int row = y; row < y + h; ++row) {
      // The pitch is the length of a row in bytes, padding included, so it is divided by 4 to step
      // in 32-bit pixels.
      const auto* px = static_cast<const Uint32*>(rgb->pixels) + row * (rgb->pitch / 4);
      for (int col = x; col < x + w; ++col) {
        const Uint32 c = px[col];
        // Rec. 601 luma, as ImageMagick's Gray.
        sum += 0.299 * ((c >> 16) & 0xff) + 0.587 * ((c >> 8) & 0xff) + 0.114 * (c & 0xff);
      }
    }
    // The three weights add up to 1, so a white pixel counts 255 and a wholly white rectangle
    // comes out as 1.
    sum /= 255.0 * w * h;
  }
  SDL_FreeSurface(rgb);
  return sum;
}

std::string signInScript(const std::string& edition, const std::string& account, const std::string& password) {
  // The panel has to be open before an edition is chosen. Account and password each fill the rest
  // of a script line, so neither may contain a line break.
  return "tap-bound showLanguage\ntap-bound selectLanguage " + edition + "\ntap inputUid\ntype " + account +
         "\ntap inputPwd\ntype " + password + "\ntap-bound submitLogin\n";
}

}  // namespace vorn::e2e
