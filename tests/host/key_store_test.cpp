// Key stores: files readable only by the user, and the Secret Service probe that must
// never hang on a missing or silent session bus.
#include <fcntl.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "backends/secret/key_stores.h"
#include "headless/fakes.h"
#include "tls_fixture.h"

namespace vorn::backend {
namespace {

namespace fs = std::filesystem;

// Checks key storage from the outside: what a call returns, which files and permission bits end up
// on disk, what is logged and how long it takes. The stores get a temporary folder and a log that
// captures its lines, so warnings can be counted. The probe tests lead to a bus through
// DBUS_SESSION_BUS_ADDRESS, which has to be set before the probe or a store in Auto mode runs.
// They go from no socket, over a silent one, to a real dbus-daemon where a client takes the
// service's name.
mode_t modeOf(const fs::path& p) {
  // Zero-filled, so a failed stat yields mode 0 and the comparison with 0600 or 0700 fails.
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 0777;
}

// The length 9 is needed because the literal begins with a zero byte, where a plain C string would
// end and leave nothing. With the 23 letters the key is 32 bytes, some of them not valid text.
const std::string kSecret = std::string("\x00\x01\xff key \x7f", 9) + std::string(23, 'k');

TEST(FileKeyStore, KeepsRawBytesInAFileOnlyTheUserCanRead) {
  testing::TempFolder tmp;
  headless::CapturingLog log;
  FileKeyStore keys(tmp / "keys", log);
  ASSERT_TRUE(keys.store("profile-password-key", kSecret));
  EXPECT_EQ(keys.load("profile-password-key"), kSecret);
  const fs::path file = tmp / "keys" / "profile-password-key.key";
  EXPECT_EQ(modeOf(file), 0600u);
  EXPECT_EQ(modeOf(tmp / "keys"), 0700u);
  // On disk the key is text, two hex digits a byte and a newline: 65 characters for these 32
  // bytes.
  EXPECT_EQ(testing::readFile(file), toHex(kSecret) + "\n");
  ASSERT_TRUE(keys.store("profile-password-key", "second"));
  EXPECT_EQ(keys.load("profile-password-key"), "second");
  EXPECT_FALSE(fs::exists(tmp / "keys" / "profile-password-key.key.tmp"));
  EXPECT_EQ(keys.load("another"), std::nullopt);
}

TEST(FileKeyStore, RefusesNamesThatAreNotPlainWords) {
  testing::TempFolder tmp;
  headless::CapturingLog log;
  FileKeyStore keys(tmp / "keys", log);
  // The names are std::string, not const char*, so that the last one reaches the store with its
  // zero byte and all three characters.
  for (const std::string& bad : std::vector<std::string>{"", ".", "..", "../outside", "a/b", "a b", std::string(65, 'x'), std::string("a\0b", 3)}) {
    EXPECT_FALSE(keys.store(bad, "s")) << bad;
    EXPECT_EQ(keys.load(bad), std::nullopt) << bad;
  }
  // From inside "keys", the name "../outside" plus the .key ending would land here, one folder up.
  EXPECT_FALSE(fs::exists(tmp / "outside.key"));
}

TEST(FileKeyStore, IgnoresADamagedFileAndNarrowsWidenedRights) {
  testing::TempFolder tmp;
  headless::CapturingLog log;
  FileKeyStore keys(tmp / "keys", log);
  ASSERT_TRUE(keys.store("k", "abc"));
  const fs::path file = tmp / "keys" / "k.key";
  ::chmod(file.c_str(), 0644);
  // The load both returns the key and narrows the rights, so the mode has to be checked after it.
  EXPECT_EQ(keys.load("k"), "abc");
  EXPECT_EQ(modeOf(file), 0600u);
  EXPECT_TRUE(log.contains("narrowed"));
  testing::writeFile(file, "zz-not-hex\n");
  EXPECT_EQ(keys.load("k"), std::nullopt);
  EXPECT_TRUE(log.contains("damaged"));
}

TEST(FileKeyStore, IgnoresAPipeOrALinkInPlaceOfTheKeyFile) {
  testing::TempFolder tmp;
  headless::CapturingLog log;
  FileKeyStore keys(tmp / "keys", log);
  ASSERT_TRUE(keys.store("k", "abc"));
  fs::remove(tmp / "keys" / "k.key");
  ASSERT_EQ(::mkfifo((tmp / "keys" / "k.key").c_str(), 0600), 0);
  // A load that blocks on opening the pipe would hang the test, so after 3 s this thread opens the
  // writing end and lets it go on. With O_NONBLOCK that open fails at once when nobody is reading,
  // so the thread ends either way.
  std::thread release([fifo = tmp / "keys" / "k.key"] {
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(keys.load("k"), std::nullopt);
  // Taken before the join, which would add the thread's 3 s. A blocked load takes about that long
  // and misses the 1 s limit.
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  release.join();
  EXPECT_LT(took, 1.0);
  EXPECT_TRUE(log.contains("not a regular file")) << log.all();
  fs::remove(tmp / "keys" / "k.key");
  // /dev/zero has no end: a load that followed the link and read until end of file would never
  // return.
  fs::create_symlink("/dev/zero", tmp / "keys" / "k.key");
  EXPECT_EQ(keys.load("k"), std::nullopt);
}

TEST(DesktopKeyStore, FileModeWarnsOnceAndKeepsKeysInFiles) {
  testing::TempFolder tmp;
  headless::CapturingLog log;
  DesktopKeyStore keys(tmp / "keys", log, DesktopKeyStore::Mode::FileOnly);
  // No backend is named until a key is first stored or loaded.
  EXPECT_EQ(keys.backendName(), "");
  ASSERT_TRUE(keys.store("a", "1"));
  ASSERT_TRUE(keys.store("b", "2"));
  EXPECT_EQ(keys.load("a"), "1");
  EXPECT_EQ(keys.backendName(), "file");
  size_t warnings = 0;
  for (auto& l : log.lines()) warnings += l.warning && l.text.find("readable only by this user") != std::string::npos;
  EXPECT_EQ(warnings, 1u);
  // Another run of the app finds the same keys, and warns once too though it only reads.
  headless::CapturingLog nextRun;
  DesktopKeyStore again(tmp / "keys", nextRun, DesktopKeyStore::Mode::FileOnly);
  EXPECT_EQ(again.load("b"), "2");
  EXPECT_EQ(again.load("a"), "1");
  auto fileWarnings = [&] {
    size_t n = 0;
    for (auto& l : nextRun.lines()) n += l.warning && l.text.find("readable only by this user") != std::string::npos;
    return n;
  };
  EXPECT_EQ(fileWarnings(), 1u) << nextRun.all();
  ASSERT_TRUE(again.store("c", "3"));
  EXPECT_EQ(fileWarnings(), 1u) << nextRun.all();
  // No key in a file yet: nothing to warn about.
  headless::CapturingLog fresh;
  DesktopKeyStore empty(tmp / "none", fresh, DesktopKeyStore::Mode::FileOnly);
  EXPECT_EQ(empty.load("a"), std::nullopt);
  EXPECT_FALSE(fresh.contains("readable only by this user"));
}

// ---- the Secret Service probe ----

using testing::ScopedEnv;

// The probe must never hang. Its bounds below are far from what a loaded machine needs
// (milliseconds) and still below GDBus's own 25 s default, so a probe that waited for
// that default, or for ever, fails while a slow run does not.
constexpr double kHang = 10.0;

double secondsOf(const std::function<void()>& f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

TEST(SecretServiceProbe, NoSessionBusMeansNoServiceAtOnce) {
  testing::TempFolder tmp;
  ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (tmp / "no-bus").string());
  // Starts as true, so the false expected below can only come from the probe.
  bool available = true;
  // Without a bus there is nothing to wait for: far less than the 20 s allowed.
  EXPECT_LT(secondsOf([&] { available = secretServiceAvailable(20000); }), kHang);
  EXPECT_FALSE(available);
}

TEST(SecretServiceProbe, ABusThatNeverAnswersIsGivenUpWithinTheTimeout) {
  testing::TempFolder tmp;
  const fs::path sock = tmp / "silent-bus";
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::snprintf(a.sun_path, sizeof a.sun_path, "%s", sock.c_str());
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ::listen(fd, 4);  // accepts connections (in the backlog) and never says a word
  ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + sock.string());
  bool available = true;
  const double took = secondsOf([&] { available = secretServiceAvailable(400); });
  EXPECT_FALSE(available);
  // Slightly under the 400 ms asked for, to allow for timer rounding. The lower bound tells a real
  // wait from a connection that failed at once.
  EXPECT_GE(took, 0.35) << "it waited for the answer until the time-out";
  EXPECT_LT(took, kHang);
  ::close(fd);
}

// A private session bus (dbus-daemon with its own configuration, no service files).
class PrivateBus {
 public:
  explicit PrivateBus(const fs::path& dir) {
    const fs::path conf = dir / "bus.conf";
    socket_ = dir / "bus";
    testing::writeFile(conf, "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                             "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n<busconfig><type>session</type>"
                             "<listen>unix:path=" + socket_.string() + "</listen><auth>EXTERNAL</auth>"
                             "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                             "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
    pid_ = ::fork();
    if (pid_ == 0) {
      const std::string arg = "--config-file=" + conf.string();
      ::execlp("dbus-daemon", "dbus-daemon", arg.c_str(), "--nofork", "--nopidfile", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    // Waits for the daemon to create its socket, at most 2000 times 10 ms, or 20 s. Running out of
    // time is not reported here, so a test has to check running() before it uses the address.
    for (int i = 0; i < 2000 && !fs::exists(socket_); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ~PrivateBus() {
    // The check matters: after a failed fork pid_ is -1, and kill with -1 signals all processes
    // this user may signal. Waiting after the signal leaves no zombie behind.
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  bool running() const { return fs::exists(socket_); }
  std::string address() const { return "unix:path=" + socket_.string(); }

 private:
  fs::path socket_;
  pid_t pid_ = -1;
};

bool haveDbusDaemon() { return std::system("command -v dbus-daemon >/dev/null 2>&1") == 0; }

TEST(SecretServiceProbe, FindsTheServiceOnlyWhenSomeoneOwnsItsName) {
  if (!haveDbusDaemon()) GTEST_SKIP() << "dbus-daemon is not installed (Debian package dbus-daemon)";
  testing::TempFolder tmp;
  PrivateBus bus(tmp.path());
  ASSERT_TRUE(bus.running());
  ScopedEnv env("DBUS_SESSION_BUS_ADDRESS", bus.address());
  bool available = true;
  EXPECT_LT(secondsOf([&] { available = secretServiceAvailable(20000); }), kHang) << "the bus answers at once";
  EXPECT_FALSE(available) << "nobody owns org.freedesktop.secrets on this bus";

  // Someone takes the name: now the desktop "has" a Secret Service.
  GError* err = nullptr;
  // The message bus flag makes GLib say Hello to the daemon and receive a unique name, without
  // which the connection could not own another name.
  GDBusConnection* c = g_dbus_connection_new_for_address_sync(
      bus.address().c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &err);
  ASSERT_TRUE(c) << (err ? err->message : "");
  // The name stays owned as long as this connection is open, so it is closed only after the last
  // check. The call takes over the floating argument variant, which is why only the reply is
  // released.
  GVariant* r = g_dbus_connection_call_sync(c, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                            "RequestName", g_variant_new("(su)", "org.freedesktop.secrets", 0u), nullptr,
                                            G_DBUS_CALL_FLAGS_NONE, 20000, nullptr, &err);
  ASSERT_TRUE(r) << (err ? err->message : "");
  g_variant_unref(r);
  EXPECT_TRUE(secretServiceAvailable(20000));

  // This "service" implements nothing: the key store uses it, is refused, and falls
  // back to its files with a warning instead of losing the key.
  testing::TempFolder data;
  headless::CapturingLog log;
  DesktopKeyStore keys(data / "keys", log, DesktopKeyStore::Mode::Auto);
  // A failing ASSERT inside the lambda leaves only the lambda, so the checks below still run.
  double took = secondsOf([&] { ASSERT_TRUE(keys.store("k", "secret")); });
  EXPECT_LT(took, kHang);
  // The name tells which backend was chosen, not where this key went: the service refused it, and
  // the key is in the file checked below.
  EXPECT_EQ(keys.backendName(), "secret-service");
  EXPECT_TRUE(log.contains("did not take the key")) << log.all();
  EXPECT_EQ(keys.load("k"), "secret");
  EXPECT_TRUE(fs::exists(data / "keys" / "k.key"));
  g_dbus_connection_close_sync(c, nullptr, nullptr);
  g_object_unref(c);
}

}  // namespace
}  // namespace vorn::backend
