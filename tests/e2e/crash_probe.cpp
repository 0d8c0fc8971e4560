// A test process that dies badly on purpose, for the harness's own test: it starts the
// reference server and the driver the way an end-to-end test does, names their process ids
// on standard output, and then dies by the signal its argument names ("segv" or "abort")
// without running a destructor. Whatever it started must die with it.
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "e2e/driver_harness.h"
#include "e2e/reference_server.h"
#include "tls_fixture.h"

int main(int argc, char** argv) {
  using namespace vorn;
  if (argc != 2 || (std::strcmp(argv[1], "segv") != 0 && std::strcmp(argv[1], "abort") != 0)) {
    std::fprintf(stderr, "usage: %s segv|abort\n", argv[0]);
    return 2;
  }
  const rlimit noCore{0, 0};
  ::setrlimit(RLIMIT_CORE, &noCore);  // a crash on purpose leaves no core file
  // Not a TempFolder: a crash runs no destructor. Removed by the test that runs the probe.
  const char* dir = std::getenv("VORN_PROBE_DIR");
  if (!dir || !*dir) {
    std::fprintf(stderr, "VORN_PROBE_DIR names no folder\n");
    return 2;
  }
  const std::filesystem::path work(dir);
  e2e::ReferenceServer server(work, e2e::kSharedKey, e2e::kDemoPassword);
  if (!server.ok()) {
    std::fprintf(stderr, "the reference server did not start:\n%s\n", server.log().c_str());
    return 1;
  }
  testing::writeFile(work / "script.txt", "sleep 120\n");
  const pid_t driver = e2e::spawnProcess({VORN_DRIVER, "--api-host", server.url(), "--shared-key", e2e::kSharedKey,
                                          "--extra-ca", (work / "ca.pem").string(), "--data-dir",
                                          (work / "data").string(), "--log", (work / "driver.log").string(),
                                          (work / "script.txt").string()});
  // Dies only once the driver runs its script: its log has its first line.
  const auto log = work / "driver.log";
  for (int i = 0; i < 2000 && !(std::filesystem::exists(log) && std::filesystem::file_size(log) > 0); ++i)
    ::usleep(10000);
  if (driver < 0 || !std::filesystem::exists(log) || std::filesystem::file_size(log) == 0) {
    std::fprintf(stderr, "the driver did not start\n");
    return 1;
  }
  std::printf("server %d\ndriver %d\n", static_cast<int>(server.pid()), static_cast<int>(driver));
  std::fflush(stdout);
  if (std::strcmp(argv[1], "abort") == 0) std::abort();
  ::signal(SIGSEGV, SIG_DFL);
  ::raise(SIGSEGV);
  return 3;
}
