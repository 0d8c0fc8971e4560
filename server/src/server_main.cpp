// vorn_server: the school's API server and content server in one process.

#include <signal.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <sys/stat.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <iostream>
#include <optional>
#include <thread>

#include "api.h"
#include "backup.h"
#include "database.h"
#include "core/command_line.h"
#include "http_server.h"
#include "passwords.h"
#include "settings.h"
#include "staff/web.h"
#include "store.h"

using namespace vorn::server;

int main(int argc, char** argv) {
  // Everything the server writes (database, its journal, the log) is this user's alone.
  ::umask(077);
  CLI::App cli("The school's API server and content server in one process.", "vorn_server");
  vorn::cli::addStandardFlags(cli);
  SettingsArgs settingsArgs;
  addSettingsOptions(cli, settingsArgs);
  vorn::cli::omitGroupFromHelp(cli, kSettingsGroup);
  cli.footer(settingsHelp());
  if (const int status = vorn::cli::parse(cli, argc, argv); status >= 0) return status;
  // Stop cleanly on SIGINT/SIGTERM: block them before any thread starts (the logger starts
  // one), so that only our waiting thread receives them.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  Settings settings;
  try {
    applySettingsArgs(settings, settingsArgs);
    if (settings.instance > settings.processes)
      throw SettingsError("instance " + std::to_string(settings.instance) + " of " +
                          std::to_string(settings.processes) + " processes: instance is 1 to processes");
    if (settings.processes > 1 && vorn::server::db::backendOf(settings.database.string()) == vorn::server::db::Backend::SQLite)
      throw SettingsError("processes = " + std::to_string(settings.processes) +
                          " needs a PostgreSQL database (database = postgresql://...): a SQLite database is one "
                          "process's, with its lock file and the sign-in counters in that process's memory");
  } catch (const std::exception& e) {
    return vorn::cli::refuse(cli, e.what());
  }
  settings.port = settings.instancePort();

  try {
    if (!settings.logFile.empty()) {
      // Rotated by size: the log holds accounts and client addresses, kept no longer than
      // log_max_files files of log_max_bytes.
      spdlog::set_default_logger(spdlog::rotating_logger_mt("vorn", settings.instanceLogFile().string(),
                                                            settings.logMaxBytes, settings.logMaxFiles));
    } else {
      spdlog::set_default_logger(spdlog::stderr_color_mt("vorn"));
    }
    spdlog::flush_every(std::chrono::seconds(1));
    spdlog::flush_on(spdlog::level::warn);


    limitConcurrentHashes(settings.argon2.maxRunning);
    spdlog::info("password hashes: at most {} at once", concurrentHashLimit());
    const std::string sharedKey = loadSharedKey(settings.sharedKeyFile);
    // SQLite: held while the server runs, so a second server on the same file, or a restore
    // under the running one, is refused. PostgreSQL takes any number of servers; it has no
    // lock file (and vorn_admin restore refuses it: pg_restore is the tool).
    const bool sqlite = vorn::server::db::backendOf(settings.database.string()) == vorn::server::db::Backend::SQLite;
    std::optional<DatabaseLock> lock = sqlite ? DatabaseLock::tryAcquire(settings.database) : std::nullopt;
    if (sqlite) {
      if (!lock) {
        throw std::runtime_error("the database " + settings.database.string() + " is in use (" +
                                 lockFileOf(settings.database).string() +
                                 " is held by another vorn_server or a vorn_admin restore)");
      }
    }
    // Database work is short: a connection for each worker would only hold memory. An
    // older schema is brought up to date here, one migration after the other (on
    // PostgreSQL under a lock, so processes starting together migrate once).
    Store store(settings.database, std::min(settings.threads, settings.databaseConnections), Store::Older::Upgrade);
    HttpServer server(settings);
    int port = server.bind();
    if (settings.port == 0) settings.port = port;
    Api api(store, ApiConfig::fromSettings(settings, sharedKey));
    // The school staff's web page, /staff/, on the same database and workers.
    staff::Web staffWeb(store, staff::WebConfig::fromSettings(settings, sharedKey));
    server.mountStaff(staffWeb);
    spdlog::info("listening on {}://{}:{} (instance {} of {}, database {}, content {}); lesson videos at {}",
                 settings.tls ? "https" : "http", settings.listenAddress, port, settings.instance,
                 settings.processes, settings.databaseForLog(), settings.contentDir.string(), settings.videoUrl());
    spdlog::default_logger()->flush();

    std::atomic<bool> stopping{false};
    std::thread waiter([&] {
      int sig = 0;
      sigwait(&signals, &sig);
      if (!stopping.exchange(true)) spdlog::info("signal {}: stopping", sig);
      server.stop();
    });
    bool ok = server.run(api);
    if (!stopping.exchange(true)) {
      // The server ended on its own: wake the waiter.
      pthread_kill(waiter.native_handle(), SIGTERM);
    }
    waiter.join();
    spdlog::info("stopped");
    spdlog::shutdown();
    return ok ? 0 : 1;
  } catch (const std::exception& e) {
    spdlog::critical("{}", e.what());
    spdlog::shutdown();
    std::cerr << "vorn_server: " << e.what() << "\n";
    return 1;
  }
}
