#pragma once
#include "core/build_settings.h"
#include "core/state.h"
#include "engine/runtime.h"

namespace vorn {

// What every screen shares besides the platform: the state holders and the build settings.
struct AppContext {
  SharedState& state;
  const BuildSettings& settings;
};

// Registers the controller of every scene of the app.
void registerScreens(engine::SceneRegistry& registry, AppContext& ctx);

// The state at process start for this build (endpoints of the build, OS description).
SharedState initialState(const BuildSettings& settings, platform::Device& device);

}  // namespace vorn
