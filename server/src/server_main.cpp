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
#include <thread>

#include "api.h"
#include "backup.h"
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
  } catch (const std::exception& e) {
    return vorn::cli::refuse(cli, e.what());
  }

  try {
    if (!settings.logFile.empty()) {
      // Rotated by size: the log holds accounts and client addresses, kept no longer than
      // log_max_files files of log_max_bytes.
      spdlog::set_default_logger(spdlog::rotating_logger_mt("vorn", settings.logFile.string(),
                                                            settings.logMaxBytes, settings.logMaxFiles));
    } else {
      spdlog::set_default_logger(spdlog::stderr_color_mt("vorn"));
    }
    spdlog::flush_every(std::chrono::seconds(1));
    spdlog::flush_on(spdlog::level::warn);


    limitConcurrentHashes(settings.argon2.maxRunning);
    spdlog::info("password hashes: at most {} at once", concurrentHashLimit());
    const std::string sharedKey = loadSharedKey(settings.sharedKeyFile);
    // Held while the server runs: a second server on the same database, or a restore
    // under the running one, is refused.
    auto lock = DatabaseLock::tryAcquire(settings.database);
    if (!lock) {
      throw std::runtime_error("the database " + settings.database.string() + " is in use (" +
                               lockFileOf(settings.database).string() +
                               " is held by another vorn_server or a vorn_admin restore)");
    }
    // Database work is short: a connection for each worker would only hold memory. An
    // older schema is brought up to date here, one migration after the other.
    Store store(settings.database, std::min(settings.threads, 16), Store::Older::Upgrade);
    HttpServer server(settings);
    int port = server.bind();
    if (settings.port == 0) settings.port = port;
    Api api(store, ApiConfig::fromSettings(settings, sharedKey));
    // The school staff's web page, /staff/, on the same database and workers.
    staff::Web staffWeb(store, staff::WebConfig::fromSettings(settings, sharedKey));
    server.mountStaff(staffWeb);
    spdlog::info("listening on {}://{}:{} (database {}, content {}); lesson videos at {}",
                 settings.tls ? "https" : "http", settings.listenAddress,
                 port, settings.database.string(), settings.contentDir.string(), settings.videoUrl());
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
