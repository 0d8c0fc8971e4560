/*
 * Steps the real runtime over fake services one frame at a time, so a test decides when time
 * passes. A test may adjust the fakes, the state or the layout folder first, then calls start(),
 * which must come before any stepping, lookup or tap. Presses and taps only queue input, and the
 * following frame() handles it.
 */
#include "headless/test_host.h"

#include <stdexcept>

#include "screens/base/registry.h"

namespace vorn::headless {

BuildSettings testSettings() {
  return BuildSettings{.apiHostCN = "https://cn.example.test",
                       .apiHostTW = "https://tw.example.test",
                       .sharedKey = "0123456789abcdef0123456789abcdef",
                       .phonicsBaseUrl = "https://content.example.test/phonics/",
                       .extraCaPem = ""};
}

std::filesystem::path layoutDir() { return std::filesystem::path(VORN_SOURCE_DIR) / "layouts"; }

TestHost::TestHost(BuildSettings s) : settings(std::move(s)) {
  // Set in the body because `device` is declared after `state` and would not yet be constructed in
  // the initializer list.
  state = initialState(settings, device);
}

TestHost::~TestHost() { runtime_.reset(); }

void TestHost::start(const std::string& scene) {
  ctx_ = std::make_unique<AppContext>(AppContext{state, settings});
  engine::SceneRegistry registry;
  registerScreens(registry, *ctx_);
  if (customize) customize(registry, *ctx_);
  runtime_ = std::make_unique<engine::Runtime>(
      engine::Services{log, http, files, keys, device, screen, audio, video, &trackFiles, &media}, std::move(registry), layouts);
  runtime_->start(scene);
}

void TestHost::frame() {
  real_ += dt;
  // Playback moves before the runtime, so a clip that ends during this step is already stopped
  // when the screens run.
  audio.advance(dt);
  for (auto* v : video.players) v->advance(dt);
  runtime_->frame({dt, real_}, input);
  // Clears key presses only after the runtime has seen them, so each lasts one frame; a held
  // pointer stays held.
  input.endFrame();
}

void TestHost::frames(int n) {
  for (int i = 0; i < n; ++i) frame();
}

void TestHost::seconds(double s) {
  // Rounds to the nearest whole frame: at 1/60, 0.02 s gives 1.2 and runs 1 frame, while 0.005 s
  // gives 0.3 and runs none.
  const int n = static_cast<int>(s / dt + 0.5);
  frames(n);
}

void TestHost::press(platform::Key key) { input.keys.push_back(key); }

void TestHost::tap(const std::string& name) {
  engine::Node& n = node(name);
  if (!n.activeInHierarchy()) throw std::runtime_error("cannot tap '" + name + "': it is hidden");
  if (!n.interactable()) throw std::runtime_error("cannot tap '" + name + "': it is not interactable");
  if (!scene().reachable(n))
    throw std::runtime_error("cannot tap '" + name + "': it is behind the modal " + scene().topModal()->path());
  // An input field passes without a click handler.
  if (n.onClick.empty() && n.kind() != engine::NodeKind::Input)
    throw std::runtime_error("cannot tap '" + name + "': it calls nothing");
  runtime_->post({engine::UiEvent::Kind::Click, 0, 0, 0, n.path()});
}

void TestHost::setText(const std::string& name, const std::string& text) { node(name).setText(text); }

engine::Node& TestHost::node(const std::string& name) {
  engine::Node* n = runtime_->findNode(name);
  if (!n) throw std::runtime_error("scene " + sceneName() + " has no object named '" + name + "'");
  return *n;
}

engine::Scene& TestHost::scene() { return *runtime_->scene(); }

std::string TestHost::sceneName() { return runtime_->scene() ? runtime_->scene()->name() : std::string(); }

}  // namespace vorn::headless
