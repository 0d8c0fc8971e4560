#pragma once
#include "core/build_settings.h"
#include "core/state.h"
#include "engine/runtime.h"
#include "screens/base/app_context.h"

namespace vorn {

namespace platform {
class Device;
}

// Registers the controller of every scene of the app.
void registerScreens(engine::SceneRegistry& registry, AppContext& ctx);

// The state at process start for this build (endpoints of the build, OS description).
SharedState initialState(const BuildSettings& settings, platform::Device& device);

}  // namespace vorn
