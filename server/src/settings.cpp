/*
 * Turns textual settings into a Settings object and derives URLs, file names and the shared key
 * from it. A command line is first only collected into SettingsArgs; applySettingsArgs then runs
 * the files through applySettingsFile and the options after them, and both end in applySetting,
 * which converts and range-checks one value and stores it. Later values overwrite earlier ones, so
 * the order of these calls is what gives options precedence over files. Bad input is reported as
 * SettingsError, with file name and line number when it came from a file.
 */
#include "settings.h"

#include <CLI/CLI.hpp>

#include "core/command_line.h"
#include "database.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>

namespace vorn::server {
namespace {

// Text of nothing but white space gives "" early, because substr would throw on the npos that
// find_first_not_of returns for it.
std::string trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

// Both bounds are inclusive. The int and uint32_t casts in applySetting rely on them: the value
// has already been held to a range that fits the narrower type, so a wider bound there needs a
// look at the field's type.
long long toInt(const std::string& key, const std::string& value, long long lo, long long hi) {
  long long out = 0;
  auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), out);
  // from_chars stops at the first character it can't use, so the end pointer must be checked too:
  // "60s" parses as 60 but leaves "s" and is refused. An empty value, a leading "+" and a number
  // too large for long long are refused as well.
  if (ec != std::errc() || ptr != value.data() + value.size() || out < lo || out > hi) {
    throw SettingsError("setting " + key + ": expected a whole number from " + std::to_string(lo) +
                        " to " + std::to_string(hi) + ", got \"" + value + "\"");
  }
  return out;
}

// Works on the text alone: "../keys/a.pem" with the base "/etc/vorn" becomes "/etc/keys/a.pem",
// whether or not it exists and without following links. An empty value would turn into the base
// folder itself, so settings for which empty has a meaning are tested for it before the call.
std::filesystem::path toPath(const std::string& value, const std::filesystem::path& baseDir) {
  std::filesystem::path p(value);
  if (p.is_relative() && !baseDir.empty()) p = baseDir / p;
  return p.lexically_normal();
}

}  // namespace

// The default is built from the port as it stands at the time of the call. The server therefore
// has to put the instance's port, or the one actually bound when it was 0, into the settings
// before URLs are taken from them.
std::string Settings::effectivePublicUrl() const {
  std::string url = publicUrl.empty() ? "https://" + listenAddress + ":" + std::to_string(port) : publicUrl;
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

// A configured address is returned exactly as given; only the fallback follows public_url.
std::string Settings::effectiveDownloadUrl() const {
  return downloadUrl.empty() ? effectivePublicUrl() + "/content/download/index.html" : downloadUrl;
}

// Gives each process its own file, as size-based rotation by several processes on one file would
// rename it under the others. Instance 2 with "/var/log/vorn.log" writes "/var/log/vorn-2.log". An
// empty path stays empty, which keeps standard error for all instances.
std::filesystem::path Settings::instanceLogFile() const {
  if (logFile.empty() || instance == 1) return logFile;
  return logFile.parent_path() / (logFile.stem().string() + "-" + std::to_string(instance) + logFile.extension().string());
}

std::string Settings::databaseForLog() const { return db::redacted(database.string()); }

// The value is converted before the assignment, so a setting that throws leaves its field as it
// was. Rules between settings, such as instance not exceeding processes, can't be checked here,
// since the other one may still follow; main checks them once all are applied. A new key also
// belongs in settingKeys(), or the command line won't offer it, and in settingsHelp().
void applySetting(Settings& s, const std::string& rawKey, const std::string& value,
                  const std::filesystem::path& baseDir) {
  // The spelling as typed is kept in rawKey for the unknown-key message; the comparisons see
  // underscores only, so "log-file" and "log_file" are the same setting in files too.
  std::string key = rawKey;
  for (char& c : key) if (c == '-') c = '_';
  if (key == "listen_address") s.listenAddress = value;
  else if (key == "port") s.port = static_cast<int>(toInt(key, value, 0, 65535));
  else if (key == "cert_file") s.certFile = toPath(value, baseDir);
  else if (key == "key_file") s.keyFile = toPath(value, baseDir);
  else if (key == "shared_key_file") s.sharedKeyFile = toPath(value, baseDir);
  // A connection URI is taken as it is (a path's normal form would merge its "//").
  else if (key == "database") s.database = db::isPostgresUri(value) ? std::filesystem::path(value) : toPath(value, baseDir);
  else if (key == "database_connections") s.databaseConnections = static_cast<int>(toInt(key, value, 1, 1024));
  else if (key == "processes") s.processes = static_cast<int>(toInt(key, value, 1, 64));
  else if (key == "instance") s.instance = static_cast<int>(toInt(key, value, 1, 64));
  else if (key == "content_dir") s.contentDir = value.empty() ? std::filesystem::path() : toPath(value, baseDir);
  else if (key == "log_file") s.logFile = value.empty() ? std::filesystem::path() : toPath(value, baseDir);
  else if (key == "public_url") s.publicUrl = value;
  else if (key == "download_url") s.downloadUrl = value;
  else if (key == "current_version") s.currentVersion = value;
  else if (key == "min_version") s.minVersion = static_cast<int>(toInt(key, value, 0, 1000000));
  else if (key == "check_time") s.checkTime = static_cast<int>(toInt(key, value, 1, 86400));
  else if (key == "threads") s.threads = static_cast<int>(toInt(key, value, 1, 1024));
  else if (key == "max_threads") s.maxThreads = static_cast<int>(toInt(key, value, 1, 4096));
  else if (key == "keep_alive_timeout") s.keepAliveTimeoutSeconds = static_cast<int>(toInt(key, value, 1, 3600));
  else if (key == "log_max_bytes") s.logMaxBytes = static_cast<size_t>(toInt(key, value, 1024, 1LL << 40));
  else if (key == "log_max_files") s.logMaxFiles = static_cast<size_t>(toInt(key, value, 1, 1000));
  else if (key == "read_timeout") s.readTimeoutSeconds = static_cast<int>(toInt(key, value, 1, 300));
  else if (key == "tls") s.tls = toInt(key, value, 0, 1) == 1;
  else if (key == "behind_proxy") s.behindProxy = toInt(key, value, 0, 1) == 1;
  else if (key == "argon2_time_cost") s.argon2.timeCost = static_cast<uint32_t>(toInt(key, value, 1, 100));
  else if (key == "argon2_memory_kib") s.argon2.memoryKib = static_cast<uint32_t>(toInt(key, value, 8, 4 << 20));
  else if (key == "argon2_max_running") s.argon2.maxRunning = static_cast<uint32_t>(toInt(key, value, 0, 1024));
  else if (key == "argon2_parallelism") s.argon2.parallelism = static_cast<uint32_t>(toInt(key, value, 1, 64));
  else if (key == "login_max_failures") s.loginMaxFailures = static_cast<int>(toInt(key, value, 1, 1000000));
  else if (key == "login_account_max_failures")
    s.loginAccountMaxFailures = static_cast<int>(toInt(key, value, 1, 1000000));
  else if (key == "login_address_max_failures")
    s.loginAddressMaxFailures = static_cast<int>(toInt(key, value, 1, 1000000));
  else if (key == "record_burst") s.recordBurst = static_cast<int>(toInt(key, value, 1, 1000000));
  else if (key == "record_per_minute") s.recordPerMinute = static_cast<int>(toInt(key, value, 1, 1000000));
  else if (key == "school_name") s.schoolName = value;
  else if (key == "clip_dir") s.clipDir = value.empty() ? std::filesystem::path() : toPath(value, baseDir);
  else if (key == "staff_idle_seconds") s.staffIdleSeconds = static_cast<int>(toInt(key, value, 10, 86400));
  else if (key == "login_window_seconds") s.loginWindowSeconds = static_cast<int>(toInt(key, value, 1, 86400 * 30));
  else throw SettingsError("unknown setting \"" + rawKey + "\"");
}

// Settings are applied line by line, so when a line throws, those before it have already taken
// effect. A key given twice keeps its last value.
void applySettingsFile(Settings& settings, const std::filesystem::path& file) {
  std::ifstream in(file);
  if (!in) throw SettingsError("cannot read settings file " + file.string());
  // Made absolute first, because a bare "server.conf" has an empty parent path, and toPath would
  // then leave the file's relative paths unresolved.
  const auto baseDir = std::filesystem::absolute(file).parent_path();
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    // The comment starts at the first '#', even within a value, so no value in a file can contain
    // that character.
    size_t hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    // Also drops the '\r' that getline leaves at the end of a line in a file with CRLF endings.
    line = trim(line);
    if (line.empty()) continue;
    size_t eq = line.find('=');
    if (eq == std::string::npos) {
      throw SettingsError(file.string() + ":" + std::to_string(number) + ": expected key = value");
    }
    // Rethrown with its place in front, as in "server.conf:12: setting port: ...". The number
    // matches an editor's, because blank and comment lines are counted before they are skipped.
    try {
      applySetting(settings, trim(line.substr(0, eq)), trim(line.substr(eq + 1)), baseDir);
    } catch (const SettingsError& e) {
      throw SettingsError(file.string() + ":" + std::to_string(number) + ": " + e.what());
    }
  }
}

// Must stay in step with applySetting: a key missing here works in a file but not as an option,
// and a key found only here becomes an option that ends in "unknown setting".
const std::vector<std::string>& settingKeys() {
  static const std::vector<std::string> keys = {
      "listen_address", "port", "cert_file", "key_file", "shared_key_file", "database", "database_connections",
      "processes", "instance", "content_dir",
      "log_file", "public_url", "download_url", "current_version", "min_version", "check_time", "threads", "max_threads",
      "keep_alive_timeout", "log_max_bytes", "log_max_files", "read_timeout", "tls", "behind_proxy",
      "argon2_time_cost", "argon2_memory_kib", "argon2_max_running", "argon2_parallelism",
      "login_max_failures", "login_account_max_failures", "login_address_max_failures", "record_burst",
      "record_per_minute", "login_window_seconds", "school_name", "staff_idle_seconds", "clip_dir"};
  return keys;
}

// Parsing only records strings; nothing is converted or applied yet, since a --config placed after
// an option must still take effect before it. The callbacks hold a reference to `into`, which
// therefore has to outlive the parsing of `app`.
void addSettingsOptions(CLI::App& app, SettingsArgs& into) {
  // One value each, so that what follows is the command or the next option.
  app.add_option("--config")
      ->group(kSettingsGroup)
      ->type_name("FILE")
      ->expected(1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
      ->each([&into](const std::string& file) { into.configFiles.push_back(file); });
  for (const std::string& key : settingKeys()) {
    std::string dashed = key;
    std::replace(dashed.begin(), dashed.end(), '_', '-');
    // Two spellings of one option, not two options: log_file yields "--log-file,--log_file", while
    // port has no underscore and yields just "--port".
    const std::string names = dashed == key ? "--" + key : "--" + dashed + ",--" + key;
    // A repeated option is not an error: TakeAll passes on each value, and the last one wins when
    // they are applied in order.
    app.add_option(names)
        ->group(kSettingsGroup)
        ->type_name("VALUE")
        ->expected(1)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->each([&into, key](const std::string& value) { into.values.emplace_back(key, value); });
  }
}

// Several files are applied in the order given, so a later one overrides an earlier one.
void applySettingsArgs(Settings& settings, const SettingsArgs& args) {
  for (const auto& file : args.configFiles) applySettingsFile(settings, file);
  const auto cwd = std::filesystem::current_path();
  for (const auto& [key, value] : args.values) applySetting(settings, key, value, cwd);
}

std::vector<std::string> parseSettingsArgs(Settings& settings, int argc, char** argv) {
  CLI::App app;
  // Takes away the help flag CLI11 adds by default, so a help request isn't handled in this
  // parser.
  app.set_help_flag();
  SettingsArgs args;
  addSettingsOptions(app, args);
  std::vector<std::string> rest;
  // A name without dashes makes this a positional option, which gathers the arguments that belong
  // to no setting.
  app.add_option("arguments", rest);
  try {
    vorn::cli::parseArgs(app, argc, argv);
  } catch (const CLI::ParseError& e) {
    // Callers need to handle just one exception type for a bad command line. The settings are
    // still untouched at this point, as they are applied only after the whole line has parsed.
    throw SettingsError(e.what());
  }
  applySettingsArgs(settings, args);
  return rest;
}

// The key is returned as its 32 characters of text, not decoded to bytes. An empty or blank file
// ends up as an empty string and fails the length check.
std::string loadSharedKey(const std::filesystem::path& file) {
  if (file.empty()) throw SettingsError("no shared_key_file set");
  std::ifstream in(file);
  if (!in) throw SettingsError("cannot read the shared key file " + file.string());
  std::stringstream ss;
  ss << in.rdbuf();
  std::string key = trim(ss.str());
  bool ok = key.size() == 32;
  // Starts from the result of the length check and can only turn false. Upper-case digits are
  // refused, not converted.
  for (char c : key) ok = ok && ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'));
  // Names the file but not what was read, since the message reaches the log and standard error.
  if (!ok) throw SettingsError("the shared key in " + file.string() + " is not 32 lower-case hex digits");
  return key;
}

// Written by hand: the defaults repeat the initializers in Settings, such as 10485760 for 10 *
// 1024 * 1024, and have to be changed together with them. The server shows this text as the footer
// of its help, in place of the generated option group.
std::string settingsHelp() {
  return "settings (file lines \"key = value\" or options \"--key value\"):\n"
         "  config FILE             settings file (option only)\n"
         "  listen_address ADDR     default 127.0.0.1\n"
         "  port N                  default 47443 (0: any free port)\n"
         "  cert_file, key_file     PEM certificate and key of the server\n"
         "  shared_key_file FILE    file holding the 32-hex-digit request key\n"
         "  database FILE|URI       SQLite database file, or a PostgreSQL database as a libpq URI\n"
         "                          (postgresql://USER@HOST:PORT/DB, postgresql:///DB?host=/socket/dir)\n"
         "  database_connections N  connections of one process to the database, default 16\n"
         "  processes N             server processes behind the front, default 1 (more need PostgreSQL)\n"
         "  instance I              this process's number, 1 to processes: it listens on port + I - 1\n"
         "  content_dir DIR         files served under /content/ (empty: none, the front serves them)\n"
         "  log_file FILE           default standard error\n"
         "  log_max_bytes N         the log rotates at this size, default 10485760\n"
         "  log_max_files N         older log files kept, default 5\n"
         "  public_url URL          address the app reaches (default https://ADDR:PORT)\n"
         "  download_url URL        the app's download page\n"
         "  current_version TEXT    default 1.4.1\n"
         "  min_version N           oldest accepted app version number, default 141\n"
         "  check_time SECONDS      login-check interval sent to the app, default 60\n"
         "  threads N               worker threads kept ready, default 64\n"
         "  max_threads N           most worker threads, one per open connection, default 512\n"
         "  keep_alive_timeout S    idle time of a kept-alive connection, default 5\n"
         "  read_timeout S          longest wait for the next bytes of a request, default 5\n"
         "  tls 0|1                 1 (default): HTTPS; 0: plain HTTP on loopback behind a front server\n"
         "  behind_proxy 0|1        1: the client address is X-Real-IP from a loopback peer\n"
         "  argon2_time_cost N, argon2_memory_kib N, argon2_parallelism N   cost of new hashes\n"
         "  argon2_max_running N    hashes computed at once, default 0: min(cores, 4)\n"
         "  login_max_failures N, login_window_seconds S   failed password checks of one account from\n"
         "                          one address that lock it there for the window (default 5, 900)\n"
         "  login_account_max_failures N   ... of one account from all addresses (default 50)\n"
         "  login_address_max_failures N   ... failed sign-ins from one address by devices new to the account (default 1000)\n"
         "  record_burst N, record_per_minute N   play records stored per account and device\n"
         "                          (default 30 at once, then 30 a minute)\n"
         "  school_name TEXT        the school's name in the header of the staff page (/staff/)\n"
         "  clip_dir DIR            the content folder in which the staff page looks for the lesson\n"
         "                          clips (mp4/CODE.mp4) when content_dir is empty (default: content_dir)\n"
         "  staff_idle_seconds S    a staff session ends after this long without a request, default 3600\n";
}

}  // namespace vorn::server
