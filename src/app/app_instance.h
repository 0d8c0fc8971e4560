#pragma once
// The app itself on a host: the shared state, the screens and the runtime that hosts
// them, starting at "Login". The app binary and the driver build it the same way.

#include <memory>

#include "core/build_settings.h"
#include "core/state.h"
#include "engine/runtime.h"
#include "screens/base/app_context.h"

namespace vorn::backend {
class SdlHost;
}

namespace vorn {

class AppInstance {
 public:
  // Starts the first scene at once (its set-up runs here); throws on a broken layout.
  AppInstance(backend::SdlHost& host, BuildSettings settings, const std::string& firstScene = "Login");
  ~AppInstance();
  AppInstance(const AppInstance&) = delete;
  AppInstance& operator=(const AppInstance&) = delete;

  engine::Runtime& runtime() { return *runtime_; }
  SharedState& state() { return state_; }
  const BuildSettings& settings() const { return settings_; }

 private:
  BuildSettings settings_;
  SharedState state_;
  AppContext ctx_;
  std::unique_ptr<engine::Runtime> runtime_;
};

}  // namespace vorn
