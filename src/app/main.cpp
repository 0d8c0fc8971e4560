// The course app: the real host with this build's settings, starting at "Login".
// The app has no command line and reads no configuration.
#include <exception>
#include <iostream>

#include "app/app_instance.h"
#include "backends/sdl/sdl_host.h"
#include "core/build_settings.h"

int main(int, char**) {
  try {
    const vorn::BuildSettings& settings = vorn::BuildSettings::fromBuild();
    vorn::backend::HostOptions options;
    options.extraCaPem = settings.extraCaPem;
    options.httpLimits = settings.httpLimits;
    options.windowTitle = "Vorn";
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
