#include "e2e/driver_harness.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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
const json* findNode(const json& node, const std::string& name) {
  if (node.value("name", "") == name) return &node;
  if (node.contains("children"))
    for (auto& c : node["children"])
      if (const json* f = findNode(c, name)) return f;
  return nullptr;
}

}  // namespace

pid_t spawnProcess(const std::vector<std::string>& argv, const fs::path& out, const fs::path& err) {
  std::vector<std::string> copy = argv;
  std::vector<char*> cargv;
  for (auto& a : copy) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (!out.empty()) posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (!err.empty()) posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, cargv[0], &fa, nullptr, cargv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  return rc == 0 ? pid : -1;
}

int runProcess(const std::vector<std::string>& argv) {
  const pid_t pid = spawnProcess(argv);
  if (pid < 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs the driver on `script` with `args`; kills it after 40 s.
DriverRun runDriver(const std::vector<std::string>& args, const std::string& script, const fs::path& work) {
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
  int status = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(40);
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > end) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      r.err = "the driver did not finish in time\n";
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.err += testing::readFile(errFile);
  const fs::path dumpFile = work / "dump.json";
  if (fs::exists(dumpFile)) {
    r.dump = json::parse(testing::readFile(dumpFile), nullptr, false);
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
  const auto dot = recordDotField.find('.');
  const std::string record = recordDotField.substr(0, dot);
  const std::string field = dot == std::string::npos ? "" : recordDotField.substr(dot + 1);
  if (!dump.is_object() || !dump.contains(record) || !dump[record].is_object() || !dump[record].contains(field)) {
    ADD_FAILURE() << "the dump has no state field " << recordDotField;
    return nullptr;
  }
  return dump[record][field];
}

json stateField(const DriverRun& r, const std::string& recordDotField) { return stateField(r.dump, recordDotField); }

std::string reply(std::vector<std::string> fields) {
  std::string s;
  for (size_t i = 0; i < fields.size(); ++i) s += (i ? "|" : "") + fields[i];
  return s;
}

const fs::path& screenshotDir() {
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

mode_t modeOf(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 0777;
}

std::pair<int, int> pngSize(const fs::path& p) {
  const std::string b = testing::readFile(p);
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
  SDL_Surface* rgb = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGB888, 0);
  SDL_FreeSurface(loaded);
  if (!rgb) return -1;
  double sum = -1;
  if (x >= 0 && y >= 0 && w > 0 && h > 0 && x + w <= rgb->w && y + h <= rgb->h) {
    sum = 0;
    for (int row = y; row < y + h; ++row) {
      const auto* px = static_cast<const Uint32*>(rgb->pixels) + row * (rgb->pitch / 4);
      for (int col = x; col < x + w; ++col) {
        const Uint32 c = px[col];
        // Rec. 601 luma, as ImageMagick's Gray.
        sum += 0.299 * ((c >> 16) & 0xff) + 0.587 * ((c >> 8) & 0xff) + 0.114 * (c & 0xff);
      }
    }
    sum /= 255.0 * w * h;
  }
  SDL_FreeSurface(rgb);
  return sum;
}

std::string signInScript(const std::string& edition, const std::string& account, const std::string& password) {
  return "tap-bound showLanguage\ntap-bound selectLanguage " + edition + "\ntap inputUid\ntype " + account +
         "\ntap inputPwd\ntype " + password + "\ntap-bound submitLogin\n";
}

}  // namespace vorn::e2e
