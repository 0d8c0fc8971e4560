/*
 * Ties scene names to the controllers that run them and builds the state the app starts with.
 * registerScreens() stores one factory per name, and a controller comes into being when its
 * factory is called with a scene. The controllers share one AppContext, which is how data passes
 * from screen to screen.
 */
#include "screens/base/registry.h"

#include "core/request_frame.h"
#include "platform/device.h"
#include "screens/account/Setting.h"
#include "screens/calendar/Calendar.h"
#include "screens/login/Login.h"
#include "screens/courses/SelectA.h"
#include "screens/courses/SelectAA.h"
#include "screens/courses/SelectAB.h"
#include "screens/courses/SelectB.h"
#include "screens/courses/SelectEFLA.h"
#include "screens/courses/SelectEFLB.h"
#include "screens/courses/SelectMain.h"
#include "screens/courses/SelectPA.h"
#include "screens/courses/SelectPB.h"
#include "screens/courses/SelectTSA.h"
#include "screens/courses/SelectTSB.h"
#include "screens/players/PlayAAudio.h"
#include "screens/players/PlayPAudio.h"
#include "screens/players/VideoManager.h"
#include "screens/players/VideoT.h"

namespace vorn {

namespace {
// The factory holds ctx by reference, and so does the screen it makes, so ctx must outlive the
// registry and its screens. Each call builds a new C; what has to survive a change of scene
// belongs in the shared state.
template <class C>
engine::ControllerFactory make(AppContext& ctx) {
  return [&ctx](engine::Scene& scene) { return std::make_unique<C>(scene, ctx); };
}
}  // namespace

void registerScreens(engine::SceneRegistry& registry, AppContext& ctx) {
  registry.add("Login", make<Login>(ctx));
  registry.add("SelectMain", make<SelectMain>(ctx));
  registry.add("Calendar", make<Calendar>(ctx));
  registry.add("Setting", make<Setting>(ctx));
  registry.add("SelectA", make<SelectA>(ctx));
  registry.add("SelectB", make<SelectB>(ctx));
  registry.add("SelectPA", make<SelectPA>(ctx));
  registry.add("SelectPB", make<SelectPB>(ctx));
  registry.add("SelectAA", make<SelectAA>(ctx));
  registry.add("SelectAB", make<SelectAB>(ctx));
  registry.add("SelectTSA", make<SelectTSA>(ctx));
  registry.add("SelectTSB", make<SelectTSB>(ctx));
  registry.add("SelectEFLA", make<SelectEFLA>(ctx));
  registry.add("SelectEFLB", make<SelectEFLB>(ctx));
  registry.add("PlayAAudio", make<PlayAAudio>(ctx));
  registry.add("PlayPAudio", make<PlayPAudio>(ctx));
  // Registered under a path, not the class name. Calendar passes exactly this string to
  // loadScene().
  registry.add("MoviePlayer/Scenes/VideoPlayer", make<VideoManager>(ctx));
  registry.add("VideoT", make<VideoT>(ctx));
}

// Both endpoints are built here because ScreenBase::endpoint() chooses between them by
// app.language at each call. AppContext refers to a SharedState, so this state has to exist before
// the context does.
SharedState initialState(const BuildSettings& settings, platform::Device& device) {
  return makeInitialState(protocol::endpointUrl(settings.apiHostCN, "cn"), protocol::endpointUrl(settings.apiHostTW, "tw"),
                          device.osDescription());
}

}  // namespace vorn
