/*
 * Keeps named secrets as hex text, in files or in the desktop's Secret Service, and picks between
 * the two. DesktopKeyStore is the front: its first load or store probes the session bus once,
 * after which a load asks the service before the file, and a store goes to the file when the
 * service does not take the key. Both back ends share one name check and one hex conversion. The
 * probe runs its asynchronous D-Bus calls one at a time on its own main context, all against a
 * single deadline.
 */
#include "backends/secret/key_stores.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <libsecret/secret.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace vorn::backend {

namespace {

// The name becomes part of a file name, so '/' and '.' are refused: "a-b_1" passes, "../x" does
// not and cannot lead out of the directory.
bool validName(std::string_view name) {
  if (name.empty() || name.size() > 64) return false;
  for (const char c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_'))
      return false;
  return true;
}

// Lookup and store must use the same schema: its name and the "name" attribute are what an item is
// found by, so changing either leaves keys stored earlier unfound.
const SecretSchema* appSchema() {
  static const SecretSchema schema = {
      "org.vorn.CourseApp.Key",
      SECRET_SCHEMA_NONE,
      {{"name", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &schema;
}

}  // namespace

std::string toHex(std::string_view raw) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  out.reserve(raw.size() * 2);
  for (const char c : raw) {
    // Plain char may be signed; without the cast a byte such as 0xE9 would give a negative index.
    // As unsigned it gives 14 and 9, hence "e9".
    const auto u = static_cast<unsigned char>(c);
    out += digits[u >> 4];
    out += digits[u & 15];
  }
  return out;
}

// Takes both letter cases and refuses an odd length or a foreign character. Empty text decodes to
// an empty string, not to nullopt. "4a" gives 4 * 16 + 10 = 74.
std::optional<std::string> fromHex(std::string_view hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  auto val = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(hex.size() / 2);
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int hi = val(hex[i]), lo = val(hex[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
  }
  return out;
}

// ---- files ----

std::optional<std::filesystem::path> FileKeyStore::pathOf(std::string_view name) const {
  if (!validName(name)) return std::nullopt;
  return dir_ / (std::string(name) + ".key");
}

std::optional<std::string> FileKeyStore::load(std::string_view name) {
  const auto p = pathOf(name);
  if (!p) return std::nullopt;
  // No link followed, and a pipe planted in the file's place must not block the start.
  const int fd = ::open(p->c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  // The check is made on the open descriptor, so the file examined is the one read. A pipe opens
  // without blocking and is turned away here.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    log_.warn("key file " + p->string() + " is not a regular file and is ignored");
    return std::nullopt;
  }
  // The mask picks the rights of group and others: 0644 leaves 044 and is narrowed, 0600 leaves 0.
  if ((st.st_mode & 077) != 0) {
    // Someone widened the rights: narrow them again, the key itself stays usable.
    log_.warn("key file " + p->string() + " was readable by others; access narrowed to this user");
    ::fchmod(fd, 0600);
  }
  std::string text;
  char buf[256];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buf, static_cast<size_t>(n));
    // Bounds the memory a huge file can take. The test follows the append, so the text ends at
    // 4096 + 256 = 4352 bytes at most.
    if (text.size() > 4096) break;
  }
  ::close(fd);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  // The newline that store() appends has been stripped by now; left in, it would make the length
  // odd and the key would count as damaged.
  auto raw = fromHex(text);
  if (!raw) log_.warn("key file " + p->string() + " is damaged and is ignored");
  return raw;
}

bool FileKeyStore::store(std::string_view name, std::string_view secret) {
  const auto p = pathOf(name);
  if (!p) {
    log_.warn("key store: not a valid key name");
    return false;
  }
  std::error_code ec;
  std::filesystem::create_directories(dir_, ec);
  ::chmod(dir_.c_str(), 0700);
  std::string why;
  // files_ was built on the same directory as dir_, so it is given the bare file name.
  if (!files_.write(p->filename().string(), toHex(secret) + "\n", &why)) {
    log_.warn("key store: " + why);
    return false;
  }
  return true;
}

// ---- Secret Service ----

std::optional<std::string> SecretServiceKeyStore::load(std::string_view name) {
  if (!validName(name)) return std::nullopt;
  GError* error = nullptr;
  const std::string n(name);
  gchar* value = secret_password_lookup_sync(appSchema(), nullptr, &error, "name", n.c_str(), nullptr);
  // A null value without an error means there is no such key, which is normal and not logged.
  if (error) {
    log_.warn(std::string("Secret Service: cannot read a key: ") + error->message);
    g_error_free(error);
    return std::nullopt;
  }
  if (!value) return std::nullopt;
  auto raw = fromHex(value);
  // The lookup hands the string over to the caller; it is released only after fromHex has made its
  // own copy of the bytes.
  secret_password_free(value);
  return raw;
}

bool SecretServiceKeyStore::store(std::string_view name, std::string_view secret) {
  if (!validName(name)) return false;
  GError* error = nullptr;
  const std::string n(name);
  // The service call takes a zero-terminated string, so a raw secret holding a zero byte would be
  // cut short there.
  const std::string hex = toHex(secret);
  const std::string label = "Vorn course app (" + n + ")";
  const gboolean ok = secret_password_store_sync(appSchema(), SECRET_COLLECTION_DEFAULT, label.c_str(), hex.c_str(),
                                                 nullptr, &error, "name", n.c_str(), nullptr);
  if (error) {
    log_.warn(std::string("Secret Service: cannot store a key: ") + error->message);
    g_error_free(error);
    return false;
  }
  return ok;
}

namespace {

// The state of one availability probe; it lives until its last callback has run.
struct Probe {
  // Stays null when connecting failed; since done is set either way, this pointer is what tells
  // the two outcomes apart.
  GDBusConnection* connection = nullptr;
  GVariant* reply = nullptr;
  bool done = false;
  bool timedOut = false;
};

void onConnected(GObject*, GAsyncResult* res, gpointer data) {
  auto* p = static_cast<Probe*>(data);
  p->connection = g_dbus_connection_new_for_address_finish(res, nullptr);
  p->done = true;
}

void onReply(GObject* source, GAsyncResult* res, gpointer data) {
  auto* p = static_cast<Probe*>(data);
  // Null after an error reply, a time-out or a cancel; otherwise a reference that the code asking
  // must release.
  p->reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, nullptr);
  p->done = true;
}

gboolean onTimeout(gpointer data) {
  static_cast<Probe*>(data)->timedOut = true;
  return G_SOURCE_REMOVE;
}

// Runs `ctx` until the probe's current step is done or the deadline passed; a step that
// timed out is cancelled and its callback still awaited, so `probe` outlives it.
bool runStep(GMainContext* ctx, Probe& probe, GCancellable* cancel, gint64 deadline) {
  // The deadline is in microseconds and the timer in milliseconds: 250000 left gives 250. A
  // deadline already passed gives 0, so the timer fires at once.
  const gint64 left = (deadline - g_get_monotonic_time()) / 1000;
  GSource* timer = g_timeout_source_new(static_cast<guint>(left > 0 ? left : 0));
  g_source_set_callback(timer, onTimeout, &probe, nullptr);
  g_source_attach(timer, ctx);
  while (!probe.done && !probe.timedOut) g_main_context_iteration(ctx, TRUE);
  // The timer holds a pointer to the probe, so it is detached from the context before this step
  // ends.
  g_source_destroy(timer);
  g_source_unref(timer);
  if (!probe.done) {
    g_cancellable_cancel(cancel);
    while (!probe.done) g_main_context_iteration(ctx, TRUE);
    return false;
  }
  return true;
}

bool nameListed(GVariant* reply, const char* want) {
  bool found = false;
  GVariantIter* it = nullptr;
  g_variant_get(reply, "(as)", &it);
  const gchar* name = nullptr;
  // "&s" borrows each string from the reply, so the names are not freed and the reply must outlive
  // the loop.
  while (g_variant_iter_next(it, "&s", &name))
    if (g_strcmp0(name, want) == 0) found = true;
  g_variant_iter_free(it);
  return found;
}

}  // namespace

bool secretServiceAvailable(int timeoutMs) {
  GError* error = nullptr;
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!address) {
    g_clear_error(&error);
    return false;
  }
  // "autolaunch:" would start a new bus for us; a desktop with a keyring has a real one.
  if (g_str_has_prefix(address, "autolaunch:")) {
    g_free(address);
    return false;
  }
  // One deadline covers all steps: with 800 ms, a connection that takes 300 leaves 500 for the
  // questions together.
  const gint64 deadline = g_get_monotonic_time() + static_cast<gint64>(timeoutMs) * 1000;
  GMainContext* ctx = g_main_context_new();
  // GIO delivers callbacks to the context that is the thread's default when a call starts. Without
  // this push they would not reach ctx, and runStep would wait for them in vain.
  g_main_context_push_thread_default(ctx);
  GCancellable* cancel = g_cancellable_new();
  Probe probe;
  bool available = false;
  // The message-bus flag makes GDBus introduce itself to the bus, which must happen before the bus
  // accepts other calls.
  g_dbus_connection_new_for_address(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, cancel, onConnected, &probe);
  if (runStep(ctx, probe, cancel, deadline) && probe.connection) {
    // Worked out once for both questions; runStep still holds each to the shared deadline. The
    // call gets at least 1, because -1 would select the default D-Bus time-out.
    const gint64 left = (deadline - g_get_monotonic_time()) / 1000;
    auto ask = [&](const char* method) -> GVariant* {
      // The step before left done set; unless it is cleared, runStep would return before the new
      // reply arrives.
      probe.done = false;
      probe.reply = nullptr;
      const bool hasArg = std::strcmp(method, "NameHasOwner") == 0;
      g_dbus_connection_call(probe.connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                             "org.freedesktop.DBus", method,
                             hasArg ? g_variant_new("(s)", "org.freedesktop.secrets") : nullptr, nullptr,
                             G_DBUS_CALL_FLAGS_NONE, static_cast<gint>(left > 1 ? left : 1), cancel, onReply, &probe);
      runStep(ctx, probe, cancel, deadline);
      return probe.reply;
    };
    if (GVariant* owned = ask("NameHasOwner")) {
      gboolean has = FALSE;
      g_variant_get(owned, "(b)", &has);
      g_variant_unref(owned);
      available = has;
    }
    // A service that is not running but can be activated counts too, as the bus starts it on first
    // use. Once cancelled, the token would make a second call fail, so none is made.
    if (!available && !g_cancellable_is_cancelled(cancel)) {
      if (GVariant* names = ask("ListActivatableNames")) {
        available = nameListed(names, "org.freedesktop.secrets");
        g_variant_unref(names);
      }
    }
    g_dbus_connection_close_sync(probe.connection, nullptr, nullptr);
    g_object_unref(probe.connection);
  }
  g_object_unref(cancel);
  // The pop must match the push. What is still queued on ctx is then run while the probe is in
  // scope.
  g_main_context_pop_thread_default(ctx);
  while (g_main_context_pending(ctx)) g_main_context_iteration(ctx, FALSE);
  g_main_context_unref(ctx);
  g_free(address);
  return available;
}

// ---- the app's choice ----

DesktopKeyStore::DesktopKeyStore(std::filesystem::path fileDir, platform::Log& log, Mode mode)
    : file_(std::move(fileDir), log), log_(log), mode_(mode) {}

DesktopKeyStore::~DesktopKeyStore() = default;

// The answer is kept for the object's life, so a service that appears later is not noticed.
// FileOnly skips the bus altogether.
void DesktopKeyStore::choose() {
  if (chosen_) return;
  chosen_ = true;
  if (mode_ == Mode::Auto && secretServiceAvailable()) {
    secret_ = std::make_unique<SecretServiceKeyStore>(log_);
    log_.info("key store: the desktop's Secret Service");
  }
}

void DesktopKeyStore::warnFile() {
  if (warnedFile_) return;
  warnedFile_ = true;
  log_.warn(std::string(secret_ ? "key store: the Secret Service did not take the key"
                                : "key store: no Secret Service on this desktop") +
            "; keys are kept in files readable only by this user in " + file_.dir().string() +
            ", beside the profile: whoever can read this user's files can read the remembered password");
}

std::optional<std::string> DesktopKeyStore::load(std::string_view name) {
  choose();
  if (secret_) {
    // A key the service lacks and a failed lookup both come back as nullopt, and both lead on to
    // the file.
    if (auto v = secret_->load(name)) return v;
  }
  // A key written to the file store earlier (no service then, or it refused) still counts.
  auto v = file_.load(name);
  if (v) warnFile();
  return v;
}

bool DesktopKeyStore::store(std::string_view name, std::string_view secret) {
  choose();
  if (secret_ && secret_->store(name, secret)) return true;
  // Warned before the write, so the message appears even if the file store then fails.
  warnFile();
  return file_.store(name, secret);
}

// Names the back end chosen, not the place of a given key: after a fallback to a file it still
// says "secret-service".
std::string DesktopKeyStore::backendName() const {
  if (!chosen_) return "";
  return secret_ ? "secret-service" : "file";
}

}  // namespace vorn::backend
