#pragma once
#include <string>

#include "platform/http.h"

namespace vorn {

// Values fixed when the app is built (see cmake/BuildSettings.cmake). Controllers get
// them through their context, so tests can run with their own key and hosts.
struct BuildSettings {
  std::string apiHostCN;       // scheme://host[:port] of the Simplified-edition API
  std::string apiHostTW;       // scheme://host[:port] of the Traditional-edition API
  std::string sharedKey;       // 32 lower-case hex digits; never sent, never logged
  std::string phonicsBaseUrl;  // base address of the phonics audio tracks
  std::string extraCaPem;      // CA certificates trusted besides the system's (PEM, may be empty)
  platform::HttpLimits httpLimits;  // connect time-out, low-speed rule and reply caps of every request

  static const BuildSettings& fromBuild();
};

}  // namespace vorn
