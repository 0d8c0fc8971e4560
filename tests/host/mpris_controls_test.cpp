// The MPRIS backend of the desktop's media controls on a private session bus (a
// dbus-daemon of the test's own), read and called by a GDBus client as a desktop panel
// would: the bus name while a player is open, the properties, PropertiesChanged and
// Seeked, method calls handed over as actions with a wake, and no bus at all.
#include "backends/mpris/mpris_controls.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "headless/fakes.h"
#include "tls_fixture.h"

namespace vorn::backend {
namespace {

namespace fs = std::filesystem;
using Kind = platform::MediaAction::Kind;
using Status = platform::MediaState::Status;

// Drives the media controls from both ends: the test publishes states and takes actions as the app
// would, while a second bus connection reads properties, listens for signals and calls methods.
// Both meet only on a dbus-daemon started for the test, so nothing depends on the desktop it runs
// on. Owning the name and receiving signals happen some time after the call that causes them, so
// tests wait for them with waitUntil, which also runs the client's signal callbacks. A player has
// to be open and its name owned before the client can address it.
constexpr const char* kPath = "/org/mpris/MediaPlayer2";
constexpr const char* kPlayerIface = "org.mpris.MediaPlayer2.Player";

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
    // The child becomes the daemon. If dbus-daemon cannot be started, it leaves with _exit, so it
    // never runs the test program's own exit handlers.
    pid_ = ::fork();
    if (pid_ == 0) {
      const std::string arg = "--config-file=" + conf.string();
      ::execlp("dbus-daemon", "dbus-daemon", arg.c_str(), "--nofork", "--nopidfile", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    // Gives the daemon up to 20 s (2000 times 10 ms) to create its socket. The constructor returns
    // even if it never appears, and running() then says false.
    for (int i = 0; i < 2000 && !fs::exists(socket_); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ~PrivateBus() {
    // Only a real child is signalled: the -1 of a failed fork would make kill address all
    // processes this user may signal.
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  // Looks at the socket file only, so it tells that the daemon came up, not that it is still
  // alive.
  bool running() const { return fs::exists(socket_); }
  std::string address() const { return "unix:path=" + socket_.string(); }

 private:
  fs::path socket_;
  pid_t pid_ = -1;
};

// Runs the test thread's default main context (the client's signals) until `done`, 10 s at most.
bool waitUntil(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < end) {
    // FALSE means do not block: this handles what is ready and then stops, so `done` is asked
    // after the signals that have arrived are recorded.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// A desktop panel: a client connection to the bus.
struct Client {
  GDBusConnection* c = nullptr;
  std::vector<std::string> changed;  // PropertiesChanged, each as "Name=value", in order
  std::vector<std::int64_t> seeked;
  guint subs[2] = {0, 0};

  explicit Client(const std::string& address) {
    GError* err = nullptr;
    // A failure is noted with EXPECT because ASSERT returns from its function and cannot be used
    // in a constructor. c is then null, and the destructor has nothing to release.
    c = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &err);
    EXPECT_TRUE(c) << (err ? err->message : "");
    g_clear_error(&err);
    if (!c) return;
    // No sender is given, so signals of any connection count. The last string filters on the
    // signal's first argument, the interface whose properties changed. `this` is handed over as a
    // plain pointer, so a Client must stay where it was built until the destructor has
    // unsubscribed.
    subs[0] = g_dbus_connection_signal_subscribe(
        c, nullptr, "org.freedesktop.DBus.Properties", "PropertiesChanged", kPath, kPlayerIface,
        G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* params, gpointer self) {
          // The arguments are the interface name, the changed properties and the names of
          // invalidated ones; child 1 is the dictionary in the middle.
          GVariant* dict = g_variant_get_child_value(params, 1);
          GVariantIter it;
          g_variant_iter_init(&it, dict);
          const gchar* key = nullptr;
          GVariant* value = nullptr;
          // "&s" lends the key, which must not be freed, while "v" hands over a reference to the
          // value that is released in each round.
          while (g_variant_iter_next(&it, "{&sv}", &key, &value)) {
            // FALSE leaves out type annotations, which gives texts such as
            // "PlaybackStatus='Playing'".
            gchar* text = g_variant_print(value, FALSE);
            static_cast<Client*>(self)->changed.push_back(std::string(key) + "=" + text);
            g_free(text);
            g_variant_unref(value);
          }
          g_variant_unref(dict);
        },
        this, nullptr);
    subs[1] = g_dbus_connection_signal_subscribe(
        c, nullptr, kPlayerIface, "Seeked", kPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* params, gpointer self) {
          gint64 at = 0;
          g_variant_get(params, "(x)", &at);
          static_cast<Client*>(self)->seeked.push_back(at);
        },
        this, nullptr);
  }
  ~Client() {
    if (!c) return;
    // Unsubscribed before the connection goes, since the callbacks write into this object.
    for (guint s : subs) g_dbus_connection_signal_unsubscribe(c, s);
    g_dbus_connection_close_sync(c, nullptr, nullptr);
    g_object_unref(c);
  }
  // The reply printed by GLib, or "error: ..." for an error reply.
  std::string call(const std::string& dest, const char* iface, const char* method, GVariant* args = nullptr) {
    GError* err = nullptr;
    // Blocks for at most 10 s and does not run the main context, so `changed` and `seeked` do not
    // grow during a call. A floating `args` is taken over by GLib and must not be released or used
    // again.
    GVariant* r = g_dbus_connection_call_sync(c, dest.c_str(), kPath, iface, method, args, nullptr, G_DBUS_CALL_FLAGS_NONE,
                                              10000, nullptr, &err);
    if (!r) {
      std::string e = std::string("error: ") + (err ? err->message : "?");
      g_clear_error(&err);
      return e;
    }
    // The reply is a tuple: an empty one prints as "()", and a single property value as
    // "(<'Stopped'>,)" with the comma GLib gives a tuple of one.
    gchar* text = g_variant_print(r, FALSE);
    std::string out = text;
    g_free(text);
    g_variant_unref(r);
    return out;
  }
  std::string get(const std::string& dest, const char* iface, const char* name) {
    return call(dest, "org.freedesktop.DBus.Properties", "Get", g_variant_new("(ss)", iface, name));
  }
  bool owned(const std::string& name) {
    GVariant* r = g_dbus_connection_call_sync(c, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                              "NameHasOwner", g_variant_new("(s)", name.c_str()), nullptr,
                                              G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, nullptr);
    // A failed call counts as not owned, so waiting for a name to go away would also succeed if
    // the bus itself died.
    if (!r) return false;
    gboolean has = FALSE;
    g_variant_get(r, "(b)", &has);
    g_variant_unref(r);
    return has;
  }
};

platform::MediaState clip(const std::string& key, const std::string& title, Status status, double position) {
  platform::MediaState s;
  s.status = status;
  s.trackKey = key;
  s.title = title;
  s.album = "C3";
  s.lengthMicros = 30000000;
  // The position is given in seconds and kept in microseconds: 2 becomes 2000000.
  s.positionMicros = static_cast<std::int64_t>(position * 1e6);
  // canGoNext is left out on purpose of the list; tests rely on it being false until they set it.
  s.canPlay = s.canPause = s.canGoPrevious = s.canSeek = true;
  return s;
}

struct Mpris : ::testing::Test {
  void SetUp() override {
    if (std::system("command -v dbus-daemon >/dev/null 2>&1") != 0)
      GTEST_SKIP() << "dbus-daemon is not installed (Debian package dbus-daemon)";
    ASSERT_TRUE(bus.running());
  }
  std::unique_ptr<MprisControls> controls(std::string address) {
    MprisSettings s;
    s.busAddress = std::move(address);
    // Passed as a function, not as a finished string, so the name is asked for when it is needed.
    s.identity = [] { return std::string("Kalo英語"); };
    s.desktopEntry = "com.example.App";
    return std::make_unique<MprisControls>(log, std::move(s), [this] { ++wakes; });
  }
  testing::TempFolder tmp;
  // Built from tmp, so it has to be declared after it. Members are destroyed in reverse order,
  // which stops the daemon before its folder goes.
  PrivateBus bus{tmp.path()};
  headless::CapturingLog log;
  // Atomic, so the wake callback may run on another thread than the test's.
  std::atomic<int> wakes{0};
};

TEST(SessionBusAddress, TheEnvironmentsElseTheRuntimeFoldersSocketElseNone) {
  testing::TempFolder tmp;
  const fs::path sock = tmp / "bus";
  // Bound but never listening: the address is expected from the socket's presence alone, without a
  // connection being made.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", sock.c_str());
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  testing::TempFolder plain;
  testing::writeFile(plain / "bus", "not a socket");
  // Named strings, because the table below keeps pointers into them.
  const std::string dir = tmp.path().string(), plainDir = plain.path().string();
  // An environment address wins and is returned as it is; an empty one counts as unset. After that
  // "bus" in the runtime folder is used if it is a socket, so the folder with a plain file of that
  // name gives an empty result.
  const struct {
    const char* env;
    const char* runtime;
    std::string expected;
  } cases[] = {
      {"unix:path=/run/user/1000/bus", dir.c_str(), "unix:path=/run/user/1000/bus"},
      {nullptr, dir.c_str(), "unix:path=" + sock.string()},
      {"", dir.c_str(), "unix:path=" + sock.string()},
      {nullptr, plainDir.c_str(), ""},
      {nullptr, "relative/dir", ""},
      {nullptr, nullptr, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(sessionBusAddress(c.env, c.runtime), c.expected) << (c.env ? c.env : "(unset)") << " " << (c.runtime ? c.runtime : "");
  ::close(fd);
}

TEST_F(Mpris, ThePlayersNameIsOwnedWhileAPlayerIsOpen) {
  auto media = controls(bus.address());
  Client desk(bus.address());
  const std::string name = media->busName();
  EXPECT_EQ(name, "org.mpris.MediaPlayer2.vorn_app.instance" + std::to_string(::getpid()));
  EXPECT_FALSE(desk.owned(name)) << "nothing before a player opens";
  media->open();
  ASSERT_TRUE(waitUntil([&] { return desk.owned(name); }));
  EXPECT_EQ(desk.get(name, "org.mpris.MediaPlayer2", "Identity"), "(<'Kalo英語'>,)");
  EXPECT_EQ(desk.get(name, "org.mpris.MediaPlayer2", "DesktopEntry"), "(<'com.example.App'>,)");
  EXPECT_EQ(desk.get(name, "org.mpris.MediaPlayer2", "CanRaise"), "(<false>,)");
  EXPECT_EQ(desk.get(name, kPlayerIface, "CanControl"), "(<true>,)");
  EXPECT_EQ(desk.get(name, kPlayerIface, "PlaybackStatus"), "(<'Stopped'>,)");
  media->close();
  ASSERT_TRUE(waitUntil([&] { return !desk.owned(name); }));
  media->open();  // the next player
  ASSERT_TRUE(waitUntil([&] { return desk.owned(name); }));
  // Destroyed while its player is still open, so the name has to be given up without a close.
  media.reset();
  EXPECT_TRUE(waitUntil([&] { return !desk.owned(name); })) << "gone with the app";
  EXPECT_FALSE(log.contains("media controls")) << log.all();
}

TEST_F(Mpris, PropertiesFollowWhatIsPublishedAndChangesAreSignalled) {
  auto media = controls(bus.address());
  Client desk(bus.address());
  const std::string name = media->busName();
  media->open();
  ASSERT_TRUE(waitUntil([&] { return desk.owned(name); }));
  media->publish(clip("C3P7", "C3-7", Status::Playing, 2));
  // The entries of one signal are added in a single callback, so waiting for two is enough to see
  // the rest of that signal too.
  ASSERT_TRUE(waitUntil([&] { return desk.changed.size() >= 2; }));
  EXPECT_EQ(desk.get(name, kPlayerIface, "PlaybackStatus"), "(<'Playing'>,)");
  EXPECT_EQ(desk.get(name, kPlayerIface, "Metadata"),
            "(<{'mpris:trackid': <objectpath '/org/vorn/app/track/C3P7'>, 'xesam:title': <'C3-7'>, "
            "'xesam:album': <'C3'>, 'mpris:length': <int64 30000000>}>,)");
  EXPECT_EQ(desk.get(name, kPlayerIface, "Position"), "(<int64 2000000>,)");
  EXPECT_EQ(desk.get(name, kPlayerIface, "CanGoNext"), "(<false>,)");
  EXPECT_EQ(desk.get(name, kPlayerIface, "CanSeek"), "(<true>,)");
  // Only what differs from the state before publishing is signalled: CanGoNext was false and stays
  // false, so it is absent. The order counts, since whole lists are compared.
  const std::vector<std::string> first = {
      "PlaybackStatus='Playing'",
      "Metadata={'mpris:trackid': <objectpath '/org/vorn/app/track/C3P7'>, 'xesam:title': <'C3-7'>, "
      "'xesam:album': <'C3'>, 'mpris:length': <int64 30000000>}",
      "CanPlay=true", "CanPause=true", "CanGoPrevious=true", "CanSeek=true"};
  EXPECT_EQ(desk.changed, first);

  // The position running on with the clock is no change; a pause is.
  desk.changed.clear();
  // Lets the clock move by the same 0.1 s as the next published position, 2 to 2.1, so that it
  // looks like normal playing and not like a jump.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  media->publish(clip("C3P7", "C3-7", Status::Playing, 2.1));
  auto paused = clip("C3P7", "C3-7", Status::Paused, 2.1);
  // A second change beside the pause. Had the publish before it signalled anything, the exact list
  // below would hold more than these two entries.
  paused.canGoNext = true;
  media->publish(paused);
  ASSERT_TRUE(waitUntil([&] { return desk.changed.size() >= 2; }));
  EXPECT_EQ(desk.changed, (std::vector<std::string>{"PlaybackStatus='Paused'", "CanGoNext=true"}));
  EXPECT_TRUE(desk.seeked.empty());
  EXPECT_EQ(desk.get(name, kPlayerIface, "Position"), "(<int64 2100000>,)");

  // A jump of the position (a seek) is Seeked.
  media->publish(clip("C3P7", "C3-7", Status::Paused, 20));
  ASSERT_TRUE(waitUntil([&] { return !desk.seeked.empty(); }));
  // While paused the clock adds nothing, so going from 2.1 s to 20 s is a jump, reported as the
  // new position in microseconds and not as the distance.
  EXPECT_EQ(desk.seeked, std::vector<std::int64_t>{20000000});
}

TEST_F(Mpris, MethodCallsBecomeActionsInOrderAndWakeTheHost) {
  auto media = controls(bus.address());
  Client desk(bus.address());
  const std::string name = media->busName();
  media->open();
  ASSERT_TRUE(waitUntil([&] { return desk.owned(name); }));
  media->publish(clip("C3P7", "C3-7", Status::Playing, 2));
  // Opening and publishing may already have woken the host, so only the wakes after this point are
  // counted.
  const int before = wakes;
  for (const char* m : {"PlayPause", "Play", "Pause", "Stop", "Next", "Previous"})
    EXPECT_EQ(desk.call(name, kPlayerIface, m), "()") << m;
  // The cast is required: g_variant_new reads its arguments by the format, and "x" takes 64 bits
  // where a plain int literal may pass fewer.
  EXPECT_EQ(desk.call(name, kPlayerIface, "Seek", g_variant_new("(x)", static_cast<gint64>(-5000000))), "()");
  EXPECT_EQ(desk.call(name, kPlayerIface, "SetPosition",
                      g_variant_new("(ox)", "/org/vorn/app/track/C3P7", static_cast<gint64>(12000000))),
            "()");
  EXPECT_EQ(desk.call(name, kPlayerIface, "SetPosition",
                      g_variant_new("(ox)", "/org/vorn/app/track/C3P7", static_cast<gint64>(-1))),
            "()")
      << "out of range: no effect";
  EXPECT_NE(desk.call(name, kPlayerIface, "OpenUri", g_variant_new("(s)", "file:///etc/passwd")).find("error:"),
            std::string::npos);
  // Answered without an error, yet it adds no action to the eight counted below.
  EXPECT_EQ(desk.call(name, "org.mpris.MediaPlayer2", "Raise"), "()");
  EXPECT_NE(desk.call(name, "org.freedesktop.DBus.Properties", "Set",
                      g_variant_new("(ssv)", kPlayerIface, "Volume", g_variant_new_double(0.2))).find("error:"),
            std::string::npos);
  // Six plain calls, one Seek and one valid SetPosition make 8. More wakes are allowed, fewer are
  // not.
  EXPECT_GE(wakes - before, 8);
  const auto actions = media->takeActions();
  // An ASSERT, because the loop and the lines below index up to element 7. Next is among the eight
  // although the published state does not allow it.
  ASSERT_EQ(actions.size(), 8u);
  const Kind kinds[] = {Kind::PlayPause, Kind::Play, Kind::Pause, Kind::Stop, Kind::Next, Kind::Previous, Kind::Seek, Kind::SetPosition};
  for (size_t i = 0; i < 8; ++i) EXPECT_EQ(actions[i].kind, kinds[i]) << i;
  EXPECT_EQ(actions[6].micros, -5000000);
  EXPECT_EQ(actions[7].micros, 12000000);
  // The object path the client sent has been turned back into the key that was published.
  EXPECT_EQ(actions[7].trackKey, "C3P7");
  EXPECT_TRUE(media->takeActions().empty());

  // Calls to a player that has closed are not handed to the next one.
  EXPECT_EQ(desk.call(name, kPlayerIface, "Next"), "()");
  // The Next just called has not been taken yet, so closing has to drop it.
  media->close();
  // Without this wait the one after the reopening could be satisfied by the old ownership.
  ASSERT_TRUE(waitUntil([&] { return !desk.owned(name); }));
  media->open();
  ASSERT_TRUE(waitUntil([&] { return desk.owned(name); }));
  EXPECT_TRUE(media->takeActions().empty());
}

TEST_F(Mpris, WithoutABusNothingHappensAndTheLogSaysSoOnce) {
  auto none = controls("");
  for (int i = 0; i < 3; ++i) {
    none->open();
    none->publish(clip("C3P7", "C3-7", Status::Playing, 2));
    EXPECT_TRUE(none->takeActions().empty());
    none->close();
  }
  EXPECT_EQ(log.lines().size(), 1u) << log.all();
  EXPECT_TRUE(log.contains("no session bus")) << log.all();

  // The count below has to start from zero for the second kind of failure.
  log.clear();
  auto gone = controls("unix:path=" + (tmp / "no-such-bus").string());
  gone->open();
  // open() itself does not have to report the failure, so this polls for the log line and calls
  // takeActions in each round, as a running host would.
  ASSERT_TRUE(waitUntil([&] {
    gone->takeActions();
    return !log.lines().empty();
  }));
  for (int i = 0; i < 3; ++i) {
    gone->close();
    gone->open();
    gone->publish(clip("C3P7", "C3-7", Status::Playing, 2));
    EXPECT_TRUE(gone->takeActions().empty());
  }
  EXPECT_EQ(log.lines().size(), 1u) << log.all();
  EXPECT_TRUE(log.contains("the session bus cannot be reached")) << log.all();
}

}  // namespace
}  // namespace vorn::backend
