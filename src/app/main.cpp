// The course app: the real host with this build's settings, starting at "Login".
// The app reads no configuration; its command line holds only --help and --version,
// answered before the host (and SDL) starts.
#include <exception>
#include <iostream>

#include "app/app_instance.h"
#include "backends/sdl/sdl_host.h"
#include "core/build_settings.h"
#include "core/command_line.h"

int main(int argc, char** argv) {
  CLI::App cli("The course app of the school. It takes no options: everything it needs was fixed\n"
               "when it was built, and what it keeps is in its own data folder.",
               "vorn_app");
  vorn::cli::addStandardFlags(cli);
  if (const int status = vorn::cli::parse(cli, argc, argv); status >= 0) return status;
  try {
    const vorn::BuildSettings& settings = vorn::BuildSettings::fromBuild();
    vorn::backend::HostOptions options;
    options.extraCaPem = settings.extraCaPem;
    options.httpLimits = settings.httpLimits;
    vorn::backend::SdlHost host(options);
    try {
      vorn::AppInstance app(host, settings);
      host.run(app.runtime());
    } catch (const std::exception& e) {
      host.log().warn(std::string("the app stopped: ") + e.what());
      return 1;
    }
  } catch (const std::exception& e) {
    std::cerr << "vorn: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
