/*
 * Carries out what a screen controller asks for by forwarding to its scene and the scene's
 * runtime, and keeps the table of methods that can be called by name. The handler templates fill
 * that table through add, and call looks a name up and runs it. The need functions throw a
 * LayoutError that names the layout file, while find and imageOr leave a missing name to the
 * caller. Videos and audio sources are created here but stored in the scene, and the controller
 * gets only a reference.
 */
#include "engine/controller.h"

#include "engine/runtime.h"
#include "engine/scene.h"

namespace vorn::engine {

// Registering a name again replaces the earlier method. `type` is stored for readers of methods();
// call does not consult it.
void Controller::add(std::string name, ArgType type, std::function<void(const HandlerArg&)> fn) {
  methods_[std::move(name)] = Method{type, std::move(fn)};
}

bool Controller::call(std::string_view name, const HandlerArg& arg) {
  auto it = methods_.find(name);
  if (it == methods_.end()) return false;
  // The argument goes on unchecked: one of the wrong kind makes the handler's std::get throw
  // std::bad_variant_access. Float handlers also take an int, so 2 arrives as 2.0f.
  it->second.fn(arg);
  return true;
}

Node& Controller::need(std::string_view name) const {
  if (Node* n = scene_.root().find(name)) return *n;
  throw LayoutError("layout " + scene_.layout().file + ": no object named '" + std::string(name) + "' (the " +
                    scene_.name() + " screen needs it)");
}

Node* Controller::find(std::string_view name) const { return scene_.root().find(name); }

Node& Controller::needChild(Node& parent, std::string_view name) const {
  if (Node* n = parent.child(name)) return *n;
  throw LayoutError("layout " + scene_.layout().file + ": object '" + parent.name() + "' has no child named '" +
                    std::string(name) + "'");
}

std::string Controller::needImage(std::string_view name) const {
  auto it = scene_.layout().images.find(std::string(name));
  if (it != scene_.layout().images.end()) return it->second;
  throw LayoutError("layout " + scene_.layout().file + ": no image named '" + std::string(name) + "' (the " +
                    scene_.name() + " screen needs it)");
}

std::string Controller::imageOr(std::string_view name, std::string fallback) const {
  auto it = scene_.layout().images.find(std::string(name));
  return it != scene_.layout().images.end() ? it->second : fallback;
}

void Controller::loadScene(std::string name) { scene_.runtime().loadScene(std::move(name)); }

void Controller::startRoutine(Routine routine) {
  scene_.routines().start(std::move(routine), time(), realTime());
}

void Controller::invoke(std::string name, double seconds) {
  scene_.invoker().invoke(std::move(name), time(), seconds, frameCount());
}
void Controller::cancelInvoke(const std::string& name) { scene_.invoker().cancel(name); }
void Controller::cancelInvoke() { scene_.invoker().cancelAll(); }
bool Controller::isInvoking(const std::string& name) const { return scene_.invoker().isInvoking(name); }

void Controller::focus(Node& input) { scene_.setFocused(&input); }
bool Controller::isFocused(const Node& input) const { return scene_.focused() == &input; }

double Controller::deltaTime() const { return scene_.runtime().deltaTime(); }
double Controller::time() const { return scene_.runtime().time(); }
double Controller::realTime() const { return scene_.runtime().realTime(); }
long Controller::frameCount() const { return scene_.runtime().frameCount(); }

HttpClient& Controller::http() const { return scene_.runtime().http(); }
TrackLoader& Controller::trackLoader() const { return scene_.runtime().trackLoader(); }
TweenSystem& Controller::tweens() const { return scene_.tweens(); }
platform::Log& Controller::log() const { return scene_.runtime().services().log; }
platform::FileStore& Controller::files() const { return scene_.runtime().services().files; }
platform::KeyStore& Controller::keyStore() const { return scene_.runtime().services().keyStore; }
platform::Device& Controller::device() const { return scene_.runtime().services().device; }
platform::Screen& Controller::screen() const { return scene_.runtime().services().screen; }
platform::MediaControls& Controller::mediaControls() const {
  static platform::NoMediaControls none;
  platform::MediaControls* media = scene_.runtime().services().media;
  return media ? *media : none;
}
const platform::Input& Controller::input() const { return scene_.runtime().input(); }

platform::VideoPlayback& Controller::createVideo(std::function<void(const platform::VideoEvent&)> onEvent) {
  auto p = scene_.runtime().services().video.createPlayback();
  // Taken before `p` is moved into its slot. It refers to the playback object and not to the
  // pointer, so it stays valid when the list of slots grows, for as long as the scene keeps the
  // slot.
  auto& ref = *p;
  scene_.videos().push_back({std::move(p), std::move(onEvent)});
  return ref;
}

void Controller::warmUpVideo() { scene_.runtime().services().video.warmUp(); }

void Controller::setVideoOutput(const platform::VideoPlayback& video, Node* output) {
  // Slots are matched by the playback's address; a playback that this scene does not hold changes
  // nothing.
  for (auto& slot : scene_.videos())
    if (slot.playback.get() == &video) slot.output = output;
}

platform::AudioSource& Controller::createAudio() {
  scene_.audios().push_back(scene_.runtime().services().audio.createSource());
  return *scene_.audios().back();
}

}  // namespace vorn::engine
