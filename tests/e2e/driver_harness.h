#pragma once
// Runs the driver (the real app on the real host, offscreen) on a script and reads back
// what it dumped; shared by the end-to-end tests.

#include <sys/types.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::e2e {

// The shared key and the demo accounts' password most end-to-end tests start their
// reference server with.
inline constexpr const char* kSharedKey = "89abcdef0123456789abcdef01234567";
inline constexpr const char* kDemoPassword = "Demo-pass1";

// Script lines that sign in on the login screen through its handlers: the edition ("cn"
// or "tw") from the language panel, the account and password, then the submit button.
std::string signInScript(const std::string& edition, const std::string& account = "demo",
                         const std::string& password = kDemoPassword);

struct DriverRun {
  int exitCode = -1;
  std::string err;        // the driver's and the app's standard error
  nlohmann::json dump;    // the last dump of the script, when it made one
};

// Starts argv[0] with its arguments; standard output and error go to the files when given,
// else to this process's. The child is killed (SIGKILL) when this process ends, however it
// ends: a crash, an abort or a time-out's SIGKILL leaves no server behind. Call it from the
// test's own thread: the kernel ties the child to the thread that started it.
// Returns the process id, or -1 when it could not start.
pid_t spawnProcess(const std::vector<std::string>& argv, const std::filesystem::path& out = {},
                   const std::filesystem::path& err = {});
// Runs argv to its end; its exit code, or -1. Killed, and a test failure, after 120 s.
int runProcess(const std::vector<std::string>& argv);
// Asks `pid` to stop (SIGTERM), kills it when it has not in 10 s, and reaps it.
void stopProcess(pid_t pid);

// Runs the driver on `script` with `args`, in `work`; kills it after 40 s. A script that
// dumps must write `work`/dump.json.
DriverRun runDriver(const std::vector<std::string>& args, const std::string& script, const std::filesystem::path& work);

// The value at `path` in a dump, or in any JSON a test reads back: object keys and array
// indexes joined by '/' ("audios/0/playing", "screen/orientation", "text"). Where the path
// is not there (a key missing, an index past the end, a value that is no object or array),
// a test failure at the caller's line that names the whole path and where it stops, and
// null. Never nlohmann's operator[]: on a const value a missing key is undefined behaviour,
// on a mutable one it quietly inserts null.
nlohmann::json at(const nlohmann::json& value, std::string_view path,
                  std::source_location where = std::source_location::current());
nlohmann::json at(const DriverRun& r, std::string_view path,
                  std::source_location where = std::source_location::current());

// The dumped object `name`; an empty object (and a test failure) when there is none.
nlohmann::json obj(const DriverRun& r, const std::string& name);
// The same in a dump read from its file.
nlohmann::json obj(const nlohmann::json& dump, const std::string& name);

// A dump the script wrote to a file of its own (`dump FILE` before the last one); null (and
// a test failure) when the file is missing or not JSON.
nlohmann::json readDump(const std::filesystem::path& file);

// A field of the dumped state records by its name in code, "books.bookselect",
// "player.uid"; null (and a test failure) when the dump has no such field.
nlohmann::json stateField(const nlohmann::json& dump, const std::string& recordDotField);
nlohmann::json stateField(const DriverRun& r, const std::string& recordDotField);

// A reply line of these fields.
std::string reply(std::vector<std::string> fields);

// Where the end-to-end tests write their screenshots: the folder named by the environment
// variable VORN_SCREENSHOT_DIR (created when missing, kept), else a temporary folder of
// this test process (vorn-test-XXXXXX under the system's temporary folder) that goes
// when the process ends. Never the build tree: tests running in parallel each get their own.
const std::filesystem::path& screenshotDir();

// Test media made by ffmpeg from its generated sources, in folders made as needed; an
// ffmpeg that fails is a fatal failure, traced to the caller's line.
// A clip of `seconds` as the lessons' files are: H.264 test pictures (640x360, 25 fps,
// 400 kbit/s) with AAC of a 440 Hz tone, its index at the front.
void makeVideo(const std::filesystem::path& out, int seconds,
               std::source_location where = std::source_location::current());
// A real MP3 (LAME, 128 kbit/s) of a `hz` tone, `seconds` long.
void makeMp3Tone(const std::filesystem::path& out, double seconds, int hz = 440,
                 std::source_location where = std::source_location::current());

mode_t modeOf(const std::filesystem::path& p);
std::pair<int, int> pngSize(const std::filesystem::path& p);
// The mean brightness, 0 (black) to 1 (white), of the rectangle (x, y, w, h) of a PNG, in
// its pixels; -1 when the file cannot be read or the rectangle leaves the picture.
double brightness(const std::filesystem::path& png, int x, int y, int w, int h);

}  // namespace vorn::e2e
