#pragma once
#include "core/build_settings.h"
#include "core/state.h"

namespace vorn {

// What every screen shares besides the platform: the state holders and the build settings.
struct AppContext {
  SharedState& state;
  const BuildSettings& settings;
};

}  // namespace vorn
