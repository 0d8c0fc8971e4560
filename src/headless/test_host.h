#pragma once
// The headless host: the real runtime and screens on fake platform services, stepped by
// tests frame by frame. Layouts come from the same files the app loads.

#include <functional>
#include <memory>
#include <string>

#include "core/build_settings.h"
#include "core/state.h"
#include "engine/runtime.h"
#include "headless/fakes.h"
#include "screens/base/app_context.h"

namespace vorn::headless {

// Settings for tests: a known key and two distinct hosts.
BuildSettings testSettings();
// The layout folder of the source tree.
std::filesystem::path layoutDir();

class TestHost {
 public:
  explicit TestHost(BuildSettings settings = testSettings());
  ~TestHost();

  // Builds the runtime and loads the first scene (Login by default). The state can be
  // prepared before.
  void start(const std::string& scene = "Login");
  void frame();
  void frames(int n);
  // Runs frames of `dt` until `s` seconds of frame time (and real time) have passed.
  void seconds(double s);
  // Input for the next frame.
  void press(platform::Key key);
  // A click on a named object, handled in the next frame; throws when there is no such
  // object or it cannot be clicked now (hidden, not interactable, or behind a modal panel).
  void tap(const std::string& name);
  // Sets an input's text as if typed.
  void setText(const std::string& name, const std::string& text);

  engine::Node& node(const std::string& name);
  engine::Scene& scene();
  std::string sceneName();
  engine::Runtime& runtime() { return *runtime_; }

  BuildSettings settings;
  SharedState state;
  CapturingLog log;
  FakeHttp http;
  MemoryFiles files;
  MemoryFiles trackFiles;  // the downloaded-track cache
  FakeKeyStore keys;
  FixedDevice device;
  FakeScreen screen;
  FakeAudioDevice audio;
  FakeVideoDevice video;
  FakeMediaControls media;
  FakeInput input;
  double dt = 1.0 / 60.0;
  // Layout folder; the app's own by default.
  std::filesystem::path layouts = layoutDir();
  // Called after the app's screens are registered: tests may add or replace scenes.
  std::function<void(engine::SceneRegistry&, AppContext&)> customize;

 private:
  std::unique_ptr<AppContext> ctx_;
  std::unique_ptr<engine::Runtime> runtime_;
  double real_ = 0;
};

}  // namespace vorn::headless
