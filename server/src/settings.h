#pragma once
// Settings of the school server and the admin tool: read from a "key = value" file and
// overridden by "--key value" options. Relative paths in a file are taken relative to
// that file's folder, so a settings file can sit beside the data it names.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace vorn::server {

class SettingsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Argon2Cost {
  uint32_t timeCost = 2;         // passes
  uint32_t memoryKib = 19456;    // 19 MiB
  uint32_t parallelism = 1;
  uint32_t maxRunning = 0;       // hashes computed at once; 0: min(cores, 4)
};

struct Settings {
  std::string listenAddress = "127.0.0.1";
  int port = 47443;                 // 0 picks a free port
  std::filesystem::path certFile;   // PEM server certificate (chain)
  std::filesystem::path keyFile;    // PEM private key
  std::filesystem::path sharedKeyFile;
  std::filesystem::path database;    // a SQLite file, or a postgresql:// URI (kept as given)
  // Connections of this process to the database (at most one per worker thread).
  int databaseConnections = 16;
  // Server processes behind the front (each on its own port: port, port + 1, ...); more than
  // one needs PostgreSQL. `instance` is this process's number, 1 to processes.
  int processes = 1;
  int instance = 1;
  std::filesystem::path contentDir;  // served under /content/
  // The content folder the staff page looks for lesson clips in, when the front serves the
  // content and the school server none (content_dir empty); empty: content_dir.
  std::filesystem::path clipDir;
  std::filesystem::path logFile;     // empty: standard error
  size_t logMaxBytes = 10 * 1024 * 1024;  // the log rotates at this size ...
  size_t logMaxFiles = 5;                 // ... keeping this many older files
  std::string publicUrl;             // scheme://host:port the app reaches; empty: https://<listen>:<port>
  std::string downloadUrl;           // the app's download page; empty: <publicUrl>/content/download/index.html
  std::string currentVersion = "1.4.1";  // reply field 2; "0.0.0" switches the app's check off
  int minVersion = 141;                  // older `ver` values get status "14"
  int checkTime = 60;                    // login-check interval sent to the app
  // Workers; a sign-in waiting for its turn to hash (argon2_max_running) holds one, so
  // there are many more than hashes at once.
  int threads = 64;
  // Each open connection holds a worker while it is served or kept alive: more are started,
  // up to this many, so idle or slow clients do not keep a new one waiting.
  int maxThreads = 512;
  int keepAliveTimeoutSeconds = 5;
  int readTimeoutSeconds = 5;       // longest wait for the next bytes of a request
  // false: plain HTTP for a front server on the same machine (listen_address must then be
  // a loopback address); the front terminates TLS.
  bool tls = true;
  // true: the client's address is the X-Real-IP header set by the front server, taken
  // only from a peer on loopback.
  bool behindProxy = false;
  Argon2Cost argon2;
  // Failed password checks within login_window_seconds that refuse further attempts for the
  // rest of the window, counted apart for sign-ins and password changes:
  int loginMaxFailures = 5;            // ... of one account from one client address
  int loginWindowSeconds = 900;
  int loginAccountMaxFailures = 50;    // ... of one account from all addresses together
  // ... sign-ins from one address, all accounts together, by devices that never signed in to
  // the account they try: spraying; enough for a school of 1,000 pupils on new devices
  int loginAddressMaxFailures = 1000;
  int recordBurst = 30;                // saveRecord rows stored per account and device at once ...
  int recordPerMinute = 30;            // ... and a minute after that
  std::string schoolName;              // shown in the staff page's header
  int staffIdleSeconds = 3600;         // a staff session ends after this long without a request

  // The key is read from sharedKeyFile by loadSharedKey(), never given inline.
  std::string effectivePublicUrl() const;
  std::string effectiveDownloadUrl() const;
  std::string videoUrl() const { return effectivePublicUrl() + "/content/mp4/"; }
  // The port this instance listens on: port + instance - 1 (0 stays 0: any free port).
  int instancePort() const { return port == 0 ? 0 : port + instance - 1; }
  // The log of this instance: log_file for the first, "<name>-I<ext>" beside it for the others.
  std::filesystem::path instanceLogFile() const;
  // The database as it may be logged or shown (a URI's password redacted).
  std::string databaseForLog() const;
};

// Applies "key = value" lines ('#' starts a comment). Unknown keys and bad values throw.
void applySettingsFile(Settings& settings, const std::filesystem::path& file);

// Applies one setting by its file name (e.g. "port", "shared_key_file"); `baseDir` resolves
// relative paths. Throws SettingsError for an unknown key or a bad value.
void applySetting(Settings& settings, const std::string& key, const std::string& value,
                  const std::filesystem::path& baseDir);

// The names applySetting knows, in the settings file's spelling; the command line offers
// each as --key (dashes or underscores).
const std::vector<std::string>& settingKeys();

// What a command line gave as settings: the settings files, then the options in order.
struct SettingsArgs {
  std::vector<std::string> configFiles;
  std::vector<std::pair<std::string, std::string>> values;
};

// The option group of the settings on a command line; settingsHelp() describes them.
inline constexpr const char* kSettingsGroup = "Settings";

// Adds "--config FILE" and "--key value" (or "--key=value") for every setting to `app`,
// in group kSettingsGroup; parsing fills `into`.
void addSettingsOptions(CLI::App& app, SettingsArgs& into);

// Applies the settings files first, whatever their place, so the options override them;
// relative paths of options follow the working folder. Throws SettingsError.
void applySettingsArgs(Settings& settings, const SettingsArgs& args);

// Parses "--config FILE" first, then every "--key value" (dashes or underscores).
// Arguments that are not options are returned in order; an unknown option throws.
std::vector<std::string> parseSettingsArgs(Settings& settings, int argc, char** argv);

// Reads the 32-hex-digit key from the file (surrounding white space ignored).
std::string loadSharedKey(const std::filesystem::path& file);

// Names of all settings, for help texts.
std::string settingsHelp();

}  // namespace vorn::server
