/*
 * Shows the app's player to the desktop as an MPRIS player on the D-Bus session bus and brings the
 * desktop's calls back to the main thread. A separate thread runs a GLib main loop that owns the
 * connection. publish() stores the state under a mutex and pokes that loop, where flush() signals
 * what differs from the state last sent. In the other direction methodCall() queues actions and
 * calls `wake`, and takeActions() collects them. The first open() with a bus address starts the
 * thread; close() only withdraws the player, and the destructor ends the thread.
 */
#include "backends/mpris/mpris_controls.h"

#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace vorn::backend {

namespace {

constexpr const char* kObjectPath = "/org/mpris/MediaPlayer2";
constexpr const char* kRootInterface = "org.mpris.MediaPlayer2";
constexpr const char* kPlayerInterface = "org.mpris.MediaPlayer2.Player";
// Ends in '/' so that trackPath() can append the key as one path element; trackKeyOf() strips the
// same prefix.
constexpr const char* kTrackPrefix = "/org/vorn/app/track/";
// MPRIS's own path for "no track". It lies outside kTrackPrefix, so trackKeyOf() turns it into an
// empty key.
constexpr const char* kNoTrack = "/org/mpris/MediaPlayer2/TrackList/NoTrack";

// The two interfaces as the MPRIS specification (2.2) states them.
constexpr const char* kIntrospection = R"(<node>
  <interface name="org.mpris.MediaPlayer2">
    <method name="Raise"/>
    <method name="Quit"/>
    <property name="CanQuit" type="b" access="read"/>
    <property name="CanRaise" type="b" access="read"/>
    <property name="HasTrackList" type="b" access="read"/>
    <property name="Identity" type="s" access="read"/>
    <property name="DesktopEntry" type="s" access="read"/>
    <property name="SupportedUriSchemes" type="as" access="read"/>
    <property name="SupportedMimeTypes" type="as" access="read"/>
  </interface>
  <interface name="org.mpris.MediaPlayer2.Player">
    <method name="Next"/>
    <method name="Previous"/>
    <method name="Pause"/>
    <method name="PlayPause"/>
    <method name="Stop"/>
    <method name="Play"/>
    <method name="Seek"><arg direction="in" name="Offset" type="x"/></method>
    <method name="SetPosition">
      <arg direction="in" name="TrackId" type="o"/>
      <arg direction="in" name="Position" type="x"/>
    </method>
    <method name="OpenUri"><arg direction="in" name="Uri" type="s"/></method>
    <signal name="Seeked"><arg name="Position" type="x"/></signal>
    <property name="PlaybackStatus" type="s" access="read"/>
    <property name="Rate" type="d" access="readwrite"/>
    <property name="Metadata" type="a{sv}" access="read"/>
    <property name="Volume" type="d" access="readwrite"/>
    <property name="Position" type="x" access="read"/>
    <property name="MinimumRate" type="d" access="read"/>
    <property name="MaximumRate" type="d" access="read"/>
    <property name="CanGoNext" type="b" access="read"/>
    <property name="CanGoPrevious" type="b" access="read"/>
    <property name="CanPlay" type="b" access="read"/>
    <property name="CanPause" type="b" access="read"/>
    <property name="CanSeek" type="b" access="read"/>
    <property name="CanControl" type="b" access="read"/>
  </interface>
</node>)";

// These strings are the values MPRIS defines for PlaybackStatus; clients compare them literally,
// so they are not text to translate.
const char* statusName(platform::MediaState::Status s) {
  switch (s) {
    case platform::MediaState::Status::Playing: return "Playing";
    case platform::MediaState::Status::Paused: return "Paused";
    case platform::MediaState::Status::Stopped: return "Stopped";
  }
  return "Stopped";
}

// A track key as the last element of an object path: letters, digits and '_' only.
std::string trackPath(const std::string& key) {
  // An empty key cannot go through the loop below: the path would end in '/', which D-Bus does not
  // allow.
  if (key.empty()) return kNoTrack;
  std::string path = kTrackPrefix;
  // Replaces byte by byte: "ab-12" becomes ".../track/ab_12", and a two-byte UTF-8 letter becomes
  // "__".
  for (const char c : key) path += g_ascii_isalnum(c) ? c : '_';
  return path;
}

// Takes the key back out of a path made by trackPath(), in its path form: ".../track/ab_12" gives
// "ab_12", whatever character the '_' stood for. A null path or one with another prefix gives an
// empty key.
std::string trackKeyOf(const char* path) {
  const std::string p = path ? path : "";
  const std::string prefix = kTrackPrefix;
  return p.rfind(prefix, 0) == 0 ? p.substr(prefix.size()) : std::string();
}

// Builds the Metadata dictionary for both property() and flush(). The result is a floating
// reference, which the receiving GLib call takes over.
GVariant* metadata(const platform::MediaState& s) {
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&b, "{sv}", "mpris:trackid", g_variant_new_object_path(trackPath(s.trackKey).c_str()));
  if (!s.trackKey.empty()) {
    // A D-Bus string must be UTF-8, so a title that is not is left out while the rest of the entry
    // is still sent.
    if (g_utf8_validate(s.title.c_str(), -1, nullptr))
      g_variant_builder_add(&b, "{sv}", "xesam:title", g_variant_new_string(s.title.c_str()));
    if (!s.album.empty() && g_utf8_validate(s.album.c_str(), -1, nullptr))
      g_variant_builder_add(&b, "{sv}", "xesam:album", g_variant_new_string(s.album.c_str()));
    // A length of zero or less is not sent, so clients see no length rather than a wrong one.
    if (s.lengthMicros > 0) g_variant_builder_add(&b, "{sv}", "mpris:length", g_variant_new_int64(s.lengthMicros));
  }
  return g_variant_builder_end(&b);
}

// Compares exactly the fields metadata() writes. A field added there needs adding here too, or
// flush() will not signal its changes.
bool sameMetadata(const platform::MediaState& a, const platform::MediaState& b) {
  return a.trackKey == b.trackKey && a.title == b.title && a.album == b.album && a.lengthMicros == b.lengthMicros;
}

}  // namespace

// Finds the bus address: a non-empty `envAddress` wins and is returned as it is. Otherwise an
// absolute `runtimeDir` is tried, so "/run/user/1000" gives "unix:path=/run/user/1000/bus" if a
// socket is there. An empty result means no bus was found.
std::string sessionBusAddress(const char* envAddress, const char* runtimeDir) {
  if (envAddress && *envAddress) return envAddress;
  if (runtimeDir && *runtimeDir == '/') {
    const std::string socket = std::string(runtimeDir) + "/bus";
    struct stat st {};
    if (stat(socket.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) return "unix:path=" + socket;
  }
  return {};
}

// The state behind MprisControls, its fields grouped by the thread that may touch them. GLib
// callbacks and the thread hold a plain pointer to it, so it must keep its address and outlive the
// thread; the destructor joins before it goes.
struct MprisControls::Impl {
  // Used from the main thread alone; the D-Bus thread hands its lines over through say() and
  // flushLog().
  platform::Log& log;
  MprisSettings settings;
  // Called on the D-Bus thread, with `mutex` released; may be empty.
  std::function<void()> wake;
  std::string busName;

  // Shared between the main thread and the D-Bus thread, under `mutex`.
  std::mutex mutex;
  // What the main thread asked for last. sync() compares it with `ownId` and registers or
  // withdraws the player to match.
  bool wantOpen = false;
  // Fetched on the main thread in open(), so that property() can answer from the D-Bus thread
  // without calling the app.
  std::string identity;
  platform::MediaState state;
  // A jump not yet signalled. There is one slot: a second jump before flush() runs replaces the
  // first.
  std::optional<std::int64_t> seekedTo;
  std::deque<platform::MediaAction> actions;
  std::deque<std::pair<bool, std::string>> logLines;  // (warning, text)

  // Main thread.
  bool started = false;
  bool toldNoBus = false;
  // When `state` was last stored by publish(); the base for the position expected next.
  std::chrono::steady_clock::time_point publishedAt;

  // D-Bus thread.
  GMainContext* context = nullptr;
  // start() creates the context and the loop, and the destructor frees them after the join.
  GMainLoop* loop = nullptr;
  std::thread thread;
  GDBusNodeInfo* info = nullptr;
  GCancellable* cancellable = nullptr;
  GDBusConnection* connection = nullptr;
  gulong closedHandler = 0;
  // Zero means not registered. A non-zero `ownId` is what sync() and flush() take as "the player
  // is up".
  guint rootId = 0, playerId = 0, ownId = 0;
  // The state clients have been told of; flush() signals the differences from it.
  platform::MediaState emitted;

  // The process id keeps two running copies apart: process 1234 asks for
  // "...vorn_app.instance1234". The word before the number is needed because an element of a bus
  // name may not begin with a digit.
  Impl(platform::Log& l, MprisSettings s, std::function<void()> w)
      : log(l), settings(std::move(s)), wake(std::move(w)),
        busName("org.mpris.MediaPlayer2.vorn_app.instance" + std::to_string(getpid())) {}

  // ---- main thread ----
  void flushLog() {
    std::deque<std::pair<bool, std::string>> lines;
    {
      std::lock_guard lock(mutex);
      // Taken out in one swap so that the log is written without the lock, and say() never waits
      // for a slow log.
      lines.swap(logLines);
    }
    for (const auto& [warning, text] : lines) {
      if (warning) log.warn(text);
      else log.info(text);
    }
  }
  void start();
  // Runs `fn` on the D-Bus thread by queuing it on `context`. It may be called as soon as start()
  // has returned: what is queued before the loop runs waits there.
  void poke(GSourceFunc fn) { g_main_context_invoke(context, fn, this); }

  // ---- D-Bus thread ----
  void say(bool warning, std::string text) {
    {
      std::lock_guard lock(mutex);
      logLines.emplace_back(warning, std::move(text));
    }
    // After the lock is released, so a callback that needs `mutex` does not deadlock. The line
    // itself reaches the log at the next flushLog().
    if (wake) wake();
  }
  void run();
  void sync();
  void registerPlayer();
  void unregisterPlayer();
  void flush();
  void teardown();
  void methodCall(const char* interface, const char* method, GVariant* params, GDBusMethodInvocation* invocation);
  GVariant* property(const char* interface, const char* name);

  static gboolean syncCb(gpointer self) {
    static_cast<Impl*>(self)->sync();
    return G_SOURCE_REMOVE;
  }
  static gboolean flushCb(gpointer self) {
    static_cast<Impl*>(self)->flush();
    return G_SOURCE_REMOVE;
  }
  // The loop is quit from inside a callback because a g_main_loop_quit() made before
  // g_main_loop_run() would be lost; a queued callback is still there when the loop begins.
  static gboolean quitCb(gpointer self) {
    auto* i = static_cast<Impl*>(self);
    i->teardown();
    g_main_loop_quit(i->loop);
    return G_SOURCE_REMOVE;
  }
};

// Called once per object. The context is made before the thread so that poke() has somewhere to
// queue at once.
void MprisControls::Impl::start() {
  started = true;
  context = g_main_context_new();
  loop = g_main_loop_new(context, FALSE);
  thread = std::thread([this] { run(); });
}

void MprisControls::Impl::run() {
  // GDBus delivers replies, method calls and signals to the context that is the thread's default
  // when the request is made. Without this line they would go to the global default context.
  g_main_context_push_thread_default(context);
  GError* error = nullptr;
  info = g_dbus_node_info_new_for_xml(kIntrospection, &error);
  // On failure the loop below still runs, without a connection, so that the destructor's quitCb is
  // carried out and the join returns.
  if (!info) {
    say(true, std::string("media controls: ") + (error ? error->message : "bad interface description"));
    g_clear_error(&error);
  } else {
    cancellable = g_cancellable_new();
    // A plain connection to the given address: GLib's own lookup of the session bus
    // could start one through dbus-launch.
    g_dbus_connection_new_for_address(
        settings.busAddress.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, cancellable,
        [](GObject*, GAsyncResult* result, gpointer self) {
          auto* i = static_cast<Impl*>(self);
          GError* err = nullptr;
          GDBusConnection* c = g_dbus_connection_new_for_address_finish(result, &err);
          if (!c) {
            // Cancelled means teardown() stopped the attempt, which is no news for the log.
            if (!g_error_matches(err, G_IO_ERROR, G_IO_ERROR_CANCELLED))
              i->say(false, std::string("the session bus cannot be reached (") + (err ? err->message : "?") +
                                "): the desktop's media controls are off");
            g_clear_error(&err);
            return;
          }
          i->connection = c;
          // With this on, GDBus would end the whole process when the bus goes away.
          g_dbus_connection_set_exit_on_close(c, FALSE);
          i->closedHandler = g_signal_connect(c, "closed", G_CALLBACK(+[](GDBusConnection*, gboolean, GError*, gpointer self) {
                                                auto* i = static_cast<Impl*>(self);
                                                i->say(false, "the session bus closed: the desktop's media controls are off");
                                                // `connection` stays set until run() ends; sync()
                                                // recognises the closed one by asking it.
                                                if (i->ownId) i->unregisterPlayer();
                                              }),
                                              i);
          // Catches up with any open() or close() made while the connection was being set up, when
          // sync() had to return early.
          i->sync();
        },
        this);
  }
  g_main_loop_run(loop);
  if (connection) {
    // Disconnected first, or our own close would be logged as the bus having closed.
    if (closedHandler) g_signal_handler_disconnect(connection, closedHandler);
    g_dbus_connection_close(connection, nullptr, nullptr, nullptr);
    g_clear_object(&connection);
  }
  g_clear_object(&cancellable);
  if (info) g_dbus_node_info_unref(info);
  info = nullptr;
  // What is still queued (a close's last call) needs no answer once the loop ends.
  while (g_main_context_iteration(context, FALSE)) {
  }
  g_main_context_pop_thread_default(context);
}

// Brings the bus in line with `wantOpen`. It acts on the latest wish, not on each call: a close()
// and open() in quick succession may leave the player registered throughout, and flush() then
// sends the differences.
void MprisControls::Impl::sync() {
  if (!connection || g_dbus_connection_is_closed(connection)) return;
  bool want;
  {
    std::lock_guard lock(mutex);
    want = wantOpen;
  }
  if (want && !ownId) registerPlayer();
  else if (!want && ownId) unregisterPlayer();
  if (ownId) flush();
}

// Registers both interfaces before asking for the name, so a client that notices the name finds
// the objects in place. On failure `ownId` stays 0, and the sync() after a later open() tries
// again.
void MprisControls::Impl::registerPlayer() {
  static const GDBusInterfaceVTable vtable = {
      [](GDBusConnection*, const gchar*, const gchar*, const gchar* interface, const gchar* method, GVariant* params,
         GDBusMethodInvocation* invocation, gpointer self) {
        static_cast<Impl*>(self)->methodCall(interface, method, params, invocation);
      },
      [](GDBusConnection*, const gchar*, const gchar*, const gchar* interface, const gchar* name, GError**,
         gpointer self) -> GVariant* { return static_cast<Impl*>(self)->property(interface, name); },
      [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GVariant* value, GError** error,
         gpointer) -> gboolean {
        // One speed (MinimumRate = MaximumRate = 1) and the player's own volume.
        if (g_strcmp0(name, "Rate") == 0 && g_variant_is_of_type(value, G_VARIANT_TYPE_DOUBLE)) return TRUE;
        // Volume is declared readwrite in kIntrospection, so its writes arrive here and get an
        // error. An accepted Rate changes nothing: property() goes on answering 1.0.
        g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_NOT_SUPPORTED, "%s cannot be set", name);
        return FALSE;
      },
      {}};
  GError* error = nullptr;
  rootId = g_dbus_connection_register_object(connection, kObjectPath, g_dbus_node_info_lookup_interface(info, kRootInterface),
                                             &vtable, this, nullptr, &error);
  if (rootId)
    playerId = g_dbus_connection_register_object(connection, kObjectPath,
                                                 g_dbus_node_info_lookup_interface(info, kPlayerInterface), &vtable, this,
                                                 nullptr, &error);
  if (!rootId || !playerId) {
    say(true, std::string("media controls: cannot register the player (") + (error ? error->message : "?") + ")");
    g_clear_error(&error);
    // Takes back the root interface when the player interface failed, so that no half of the
    // player stays on the bus.
    if (rootId) g_dbus_connection_unregister_object(connection, rootId);
    rootId = playerId = 0;
    return;
  }
  // The id stands for the request, not for a granted name: the answer comes later, and `ownId`
  // stays set after a refusal. With DO_NOT_QUEUE the bus refuses at once instead of waiting for
  // another owner to leave.
  ownId = g_bus_own_name_on_connection(
      connection, busName.c_str(), G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE, nullptr,
      [](GDBusConnection* c, const gchar* name, gpointer self) {
        // The bus refused the name (or the connection went): the player stays unseen.
        if (c && !g_dbus_connection_is_closed(c))
          static_cast<Impl*>(self)->say(true, std::string("media controls: the bus name ") + name + " was refused");
      },
      this, nullptr);
  std::lock_guard lock(mutex);
  emitted = state;  // a client that comes now reads the properties
  seekedTo.reset();
}

// Gives up the name before the objects, the reverse of registerPlayer(). Zeroed ids let a later
// sync() register again on the same connection.
void MprisControls::Impl::unregisterPlayer() {
  g_bus_unown_name(ownId);
  ownId = 0;
  if (playerId) g_dbus_connection_unregister_object(connection, playerId);
  if (rootId) g_dbus_connection_unregister_object(connection, rootId);
  rootId = playerId = 0;
}

void MprisControls::Impl::teardown() {
  if (cancellable) g_cancellable_cancel(cancellable);
  if (connection && ownId) unregisterPlayer();
}

// Sends one PropertiesChanged with what differs between the latest state and `emitted`. Publishes
// that pile up are merged: Playing, Paused, Playing before this runs signals no status at all.
// Position is not among the properties compared; clients read it, and a jump goes out as Seeked.
void MprisControls::Impl::flush() {
  // Nothing is lost by returning here: registerPlayer() starts from the state of its own moment.
  if (!connection || !ownId) return;
  platform::MediaState now;
  std::optional<std::int64_t> seeked;
  {
    std::lock_guard lock(mutex);
    now = state;
    seeked = std::exchange(seekedTo, std::nullopt);
  }
  GVariantBuilder changed;
  g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
  bool any = false;
  auto add = [&](const char* name, GVariant* v) {
    g_variant_builder_add(&changed, "{sv}", name, v);
    any = true;
  };
  if (now.status != emitted.status) add("PlaybackStatus", g_variant_new_string(statusName(now.status)));
  if (!sameMetadata(now, emitted)) add("Metadata", metadata(now));
  if (now.canPlay != emitted.canPlay) add("CanPlay", g_variant_new_boolean(now.canPlay));
  if (now.canPause != emitted.canPause) add("CanPause", g_variant_new_boolean(now.canPause));
  if (now.canGoNext != emitted.canGoNext) add("CanGoNext", g_variant_new_boolean(now.canGoNext));
  if (now.canGoPrevious != emitted.canGoPrevious) add("CanGoPrevious", g_variant_new_boolean(now.canGoPrevious));
  if (now.canSeek != emitted.canSeek) add("CanSeek", g_variant_new_boolean(now.canSeek));
  if (any) {
    g_dbus_connection_emit_signal(connection, nullptr, kObjectPath, "org.freedesktop.DBus.Properties",
                                  "PropertiesChanged",
                                  g_variant_new("(sa{sv}as)", kPlayerInterface, &changed, nullptr), nullptr);
  } else {
    // An unsent builder must be cleared to free it; in the other branch g_variant_new() has
    // consumed it.
    g_variant_builder_clear(&changed);
  }
  if (seeked)
    g_dbus_connection_emit_signal(connection, nullptr, kObjectPath, kPlayerInterface, "Seeked",
                                  g_variant_new("(x)", *seeked), nullptr);
  emitted = now;
}

// Turns a call into a MediaAction for the main thread. Every path answers the invocation exactly
// once, as GDBus requires. The answer goes out before the action is carried out, so success means
// the call was accepted, not that playback has changed.
void MprisControls::Impl::methodCall(const char* interface, const char* method, GVariant* params,
                                     GDBusMethodInvocation* invocation) {
  using K = platform::MediaAction::Kind;
  if (g_strcmp0(interface, kRootInterface) == 0) {
    // CanRaise and CanQuit are false: both do nothing.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    return;
  }
  static const std::pair<const char*, K> plain[] = {{"Play", K::Play}, {"Pause", K::Pause}, {"PlayPause", K::PlayPause},
                                                    {"Stop", K::Stop}, {"Next", K::Next},   {"Previous", K::Previous}};
  std::optional<platform::MediaAction> action;
  for (const auto& [name, kind] : plain)
    if (g_strcmp0(method, name) == 0) action = platform::MediaAction{kind};
  if (g_strcmp0(method, "Seek") == 0) {
    gint64 offset = 0;
    g_variant_get(params, "(x)", &offset);
    // Relative to the current position, in microseconds; a negative offset seeks back.
    action = platform::MediaAction{K::Seek, offset};
  } else if (g_strcmp0(method, "SetPosition") == 0) {
    const gchar* track = nullptr;
    gint64 position = 0;
    // "&o" lends a pointer into `params` instead of a copy; trackKeyOf() makes the copy that the
    // action keeps.
    g_variant_get(params, "(&ox)", &track, &position);
    // A path that is not one of ours still queues the action, with an empty key; whoever takes it
    // decides what that means.
    if (position >= 0) action = platform::MediaAction{K::SetPosition, position, trackKeyOf(track)};
    else {
      g_dbus_method_invocation_return_value(invocation, nullptr);  // out of range: no effect
      return;
    }
  } else if (g_strcmp0(method, "OpenUri") == 0) {
    g_dbus_method_invocation_return_error_literal(invocation, G_DBUS_ERROR, G_DBUS_ERROR_NOT_SUPPORTED,
                                                  "the player opens only its own lessons");
    return;
  }
  g_dbus_method_invocation_return_value(invocation, nullptr);
  if (!action) return;
  {
    std::lock_guard lock(mutex);
    // A desktop that calls faster than frames run gets its calls handled in order, up to
    // a bound: the oldest go first.
    if (actions.size() >= 64) actions.pop_front();
    // With 64 waiting, the 65th call drops the first and the size stays 64.
    actions.push_back(std::move(*action));
  }
  if (wake) wake();
}

// Answers a property read from a copy taken under the lock, so one answer never mixes two states.
// The type of each value must match the one kIntrospection declares.
GVariant* MprisControls::Impl::property(const char* interface, const char* name) {
  platform::MediaState s;
  std::string id;
  {
    std::lock_guard lock(mutex);
    s = state;
    id = identity;
  }
  auto is = [name](const char* n) { return g_strcmp0(name, n) == 0; };
  if (g_strcmp0(interface, kRootInterface) == 0) {
    if (is("CanQuit") || is("CanRaise") || is("HasTrackList")) return g_variant_new_boolean(FALSE);
    // An identity that is not UTF-8 is answered as an empty string, since the property needs a
    // valid one.
    if (is("Identity")) return g_variant_new_string(g_utf8_validate(id.c_str(), -1, nullptr) ? id.c_str() : "");
    if (is("DesktopEntry")) return g_variant_new_string(settings.desktopEntry.c_str());
    if (is("SupportedUriSchemes") || is("SupportedMimeTypes")) return g_variant_new_strv(nullptr, 0);
    return nullptr;
  }
  if (is("PlaybackStatus")) return g_variant_new_string(statusName(s.status));
  if (is("Metadata")) return metadata(s);
  // The position as last published, not moved on by the clock; it is as fresh as the last
  // publish().
  if (is("Position")) return g_variant_new_int64(s.positionMicros);
  if (is("Rate") || is("MinimumRate") || is("MaximumRate") || is("Volume")) return g_variant_new_double(1.0);
  if (is("CanGoNext")) return g_variant_new_boolean(s.canGoNext);
  if (is("CanGoPrevious")) return g_variant_new_boolean(s.canGoPrevious);
  if (is("CanPlay")) return g_variant_new_boolean(s.canPlay);
  if (is("CanPause")) return g_variant_new_boolean(s.canPause);
  if (is("CanSeek")) return g_variant_new_boolean(s.canSeek);
  if (is("CanControl")) return g_variant_new_boolean(TRUE);
  // GDBus checks names against kIntrospection first, so this is for a property declared there
  // without a branch here. Add both together: null sets no error for the caller.
  return nullptr;
}

// ---- MprisControls ----

MprisControls::MprisControls(platform::Log& log, MprisSettings settings, std::function<void()> wake)
    : impl_(std::make_unique<Impl>(log, std::move(settings), std::move(wake))) {}

MprisControls::~MprisControls() {
  auto& i = *impl_;
  // Without a start there is no context, loop or thread to end.
  if (!i.started) return;
  i.poke(&Impl::quitCb);
  // quitCb needs the loop and the thread needs the context, so both are released only after the
  // join.
  i.thread.join();
  g_main_loop_unref(i.loop);
  g_main_context_unref(i.context);
}

std::string MprisControls::busName() const { return impl_->busName; }

void MprisControls::open() {
  auto& i = *impl_;
  if (i.settings.busAddress.empty()) {
    if (!i.toldNoBus) i.log.info("no session bus (DBUS_SESSION_BUS_ADDRESS is not set): the desktop's media controls are off");
    // Keeps later calls of open() from repeating the line.
    i.toldNoBus = true;
    return;
  }
  i.flushLog();
  {
    std::lock_guard lock(i.mutex);
    i.wantOpen = true;
    // The callback runs with `mutex` held, so it must not call back into this object's methods
    // that lock it.
    i.identity = i.settings.identity ? i.settings.identity() : std::string();
    // Starts from an empty state, so nothing of the previous session is shown before the first
    // publish().
    i.state = {};
    i.actions.clear();  // asked of a player that has gone
  }
  // The first open() needs no poke: the new thread calls sync() itself once it is connected.
  if (!i.started) i.start();
  else i.poke(&Impl::syncCb);
}

// Withdraws the player but keeps the thread and the connection for the next open().
void MprisControls::close() {
  auto& i = *impl_;
  if (!i.started) return;
  {
    std::lock_guard lock(i.mutex);
    i.wantOpen = false;
  }
  i.poke(&Impl::syncCb);
  i.flushLog();
}

// Stores the new state and pokes the D-Bus thread only if there is something to signal, so it can
// be called often while a track plays.
void MprisControls::publish(const platform::MediaState& s) {
  auto& i = *impl_;
  if (!i.started) return;
  i.flushLog();
  const auto now = std::chrono::steady_clock::now();
  bool changed = false;
  {
    std::lock_guard lock(i.mutex);
    if (!i.wantOpen) return;
    // A reference to the stored state, so the comparisons must be finished before `i.state` is
    // overwritten below.
    const platform::MediaState& old = i.state;
    platform::MediaState withOldPosition = s;
    // Evens out the position, so that a track merely playing on does not count as a change.
    withOldPosition.positionMicros = old.positionMicros;
    changed = !(withOldPosition == old);
    // A position that jumps (a seek, a replay from the start) is told with Seeked; one
    // that runs on with the clock is not.
    if (!s.trackKey.empty() && s.trackKey == old.trackKey && s.status != platform::MediaState::Status::Stopped) {
      const double elapsed = std::chrono::duration<double, std::micro>(now - i.publishedAt).count();
      const double expected =
          static_cast<double>(old.positionMicros) + (old.status == platform::MediaState::Status::Playing ? elapsed : 0);
      // In microseconds, so 1.5 seconds either way. Playing at 10 s and published again 2 s later,
      // 12 s is expected: 12.3 s is taken as normal running, 30 s as a jump. While paused the
      // elapsed time counts as 0, so the old position itself is expected.
      if (std::fabs(static_cast<double>(s.positionMicros) - expected) > 1.5e6) {
        i.seekedTo = s.positionMicros;
        changed = true;
      }
    }
    // Stored even when nothing is signalled, because property() answers Position from it.
    i.state = s;
  }
  i.publishedAt = now;
  if (changed) i.poke(&Impl::flushCb);
}

// Hands over the queued actions in the order they were called and empties the queue. Before the
// first start there can be none.
std::vector<platform::MediaAction> MprisControls::takeActions() {
  auto& i = *impl_;
  if (!i.started) return {};
  i.flushLog();
  std::lock_guard lock(i.mutex);
  std::vector<platform::MediaAction> out(std::make_move_iterator(i.actions.begin()), std::make_move_iterator(i.actions.end()));
  i.actions.clear();
  return out;
}

}  // namespace vorn::backend
