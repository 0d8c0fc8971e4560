/*
 * Ties scene names to the factories that build their controllers, and makes the starting shared
 * state from the build settings and the device.
 */
#include "core/request_frame.h"
#include "platform/device.h"
#include "screens/Login.h"
#include "screens/app_context.h"
#include "screens/placeholder.h"

namespace vorn {

namespace {
template <class C>
engine::ControllerFactory make(AppContext& ctx) {
  // The factory holds a reference to the context, so the context must outlive every scene built
  // through it.
  return [&ctx](engine::Scene& scene) { return std::make_unique<C>(scene, ctx); };
}
}  // namespace

void registerScreens(engine::SceneRegistry& registry, AppContext& ctx) {
  registry.add("Login", make<Login>(ctx));
  registry.add("SelectMain", make<PlaceholderScreen>(ctx));
  registry.add("Calendar", make<PlaceholderScreen>(ctx));
}

SharedState initialState(const BuildSettings& settings, platform::Device& device) {
  return makeInitialState(protocol::endpointUrl(settings.apiHostCN, "cn"), protocol::endpointUrl(settings.apiHostTW, "tw"),
                          device.osDescription());
}

}  // namespace vorn
