#include "app/app_instance.h"

#include "backends/sdl/sdl_host.h"
#include "core/texts.h"
#include "screens/base/registry.h"

namespace vorn {

AppInstance::AppInstance(backend::SdlHost& host, BuildSettings settings, const std::string& firstScene)
    : settings_(std::move(settings)), state_(initialState(settings_, host.device())), ctx_{state_, settings_} {
  engine::SceneRegistry registry;
  registerScreens(registry, ctx_);
  runtime_ = std::make_unique<engine::Runtime>(host.services(), std::move(registry), host.layoutDir());
  // The font face follows the edition the screens chose.
  host.setTraditionalHook([this] { return state_.app.language == "tw"; });
  // The window is named after the app in the edition's script.
  host.setTitleHook([this] { return textsFor(state_.app.language).bookTitle; });
  runtime_->start(firstScene);
}

AppInstance::~AppInstance() { runtime_.reset(); }

}  // namespace vorn
