#pragma once
// Base of every screen controller. The runtime makes one when its scene loads, calls
// setup() once, update() every frame and the handlers that the layout binds to controls;
// all on the main thread. A controller never outlives its scene.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "engine/node.h"
#include "engine/routine.h"

namespace vorn::platform {
class Log;
class FileStore;
class KeyStore;
class Device;
class Screen;
class Input;
class VideoPlayback;
class AudioSource;
class MediaControls;
struct VideoEvent;
}  // namespace vorn::platform

namespace vorn::engine {

class Scene;
class HttpClient;
class TrackLoader;
class TweenSystem;

enum class ArgType { None, Int, Float, String };

class Controller {
 public:
  explicit Controller(Scene& scene) : scene_(scene) {}
  virtual ~Controller() = default;
  Controller(const Controller&) = delete;
  Controller& operator=(const Controller&) = delete;

  virtual void setup() {}
  virtual void update() {}
  // The scene is ending (before its routines, calls and objects are destroyed).
  virtual void onDisable() {}
  // True while the controller must see every frame (playback, progress display).
  virtual bool wantsEveryFrame() const { return false; }
  // While the scene's audio plays, the seconds from this frame to the next one the
  // controller needs for what it shows of the playing (a turning picture, a position);
  // 0 = every frame. Frames still run at once for anything else that moves.
  virtual double audioFrameDelay() const { return 0; }

  struct Method {
    ArgType type;
    std::function<void(const HandlerArg&)> fn;
  };
  const std::map<std::string, Method, std::less<>>& methods() const { return methods_; }
  // Calls a handler or delayed method by name; false when there is none of that name.
  bool call(std::string_view name, const HandlerArg& arg = {});

 protected:
  // Registers a method that layouts may bind and delayed calls may name.
  template <class C>
  void handler(std::string name, void (C::*fn)()) {
    add(std::move(name), ArgType::None, [this, fn](const HandlerArg&) { (static_cast<C*>(this)->*fn)(); });
  }
  template <class C>
  void handler(std::string name, void (C::*fn)(int)) {
    add(std::move(name), ArgType::Int, [this, fn](const HandlerArg& a) { (static_cast<C*>(this)->*fn)(std::get<int>(a)); });
  }
  template <class C>
  void handler(std::string name, void (C::*fn)(float)) {
    add(std::move(name), ArgType::Float, [this, fn](const HandlerArg& a) {
      (static_cast<C*>(this)->*fn)(std::holds_alternative<int>(a) ? static_cast<float>(std::get<int>(a)) : std::get<float>(a));
    });
  }
  template <class C>
  void handler(std::string name, void (C::*fn)(std::string)) {
    add(std::move(name), ArgType::String,
        [this, fn](const HandlerArg& a) { (static_cast<C*>(this)->*fn)(std::get<std::string>(a)); });
  }

  // A handler that is not a member of the controller (a part of the screen such as its
  // control handlers).
  void handler(std::string name, std::function<void()> fn) {
    add(std::move(name), ArgType::None, [fn = std::move(fn)](const HandlerArg&) { fn(); });
  }

  Scene& scene() const { return scene_; }
  // Layout objects. need() fails with the layout file's name and the missing name.
  Node& need(std::string_view name) const;
  Node* find(std::string_view name) const;
  Node& needChild(Node& parent, std::string_view name) const;
  std::string needImage(std::string_view name) const;
  std::string imageOr(std::string_view name, std::string fallback) const;

  // Scene host.
  void loadScene(std::string name);
  void startRoutine(Routine routine);
  void invoke(std::string name, double seconds);
  void cancelInvoke(const std::string& name);
  void cancelInvoke();
  bool isInvoking(const std::string& name) const;
  // Gives `input` the focus; behind a shown modal panel it takes the focus only once the
  // panel closes (see Scene::focused). isFocused: it receives text now.
  void focus(Node& input);
  bool isFocused(const Node& input) const;
  double deltaTime() const;
  double time() const;
  double realTime() const;
  long frameCount() const;

  // Services.
  HttpClient& http() const;
  TrackLoader& trackLoader() const;
  TweenSystem& tweens() const;
  platform::Log& log() const;
  platform::FileStore& files() const;
  platform::KeyStore& keyStore() const;
  platform::Device& device() const;
  platform::Screen& screen() const;
  const platform::Input& input() const;
  // The desktop's media controls (a player screen's session); a stand-in that sees
  // nothing when the host has none.
  platform::MediaControls& mediaControls() const;
  // Playback components owned by the scene; their events arrive on the main thread.
  platform::VideoPlayback& createVideo(std::function<void(const platform::VideoEvent&)> onEvent);
  platform::AudioSource& createAudio();
  // Lets the video device get ready in the background: called by screens that may open a
  // player soon.
  void warmUpVideo();
  // Shows the pictures of `video` in the layout's video object `output` (nullptr: nowhere).
  void setVideoOutput(const platform::VideoPlayback& video, Node* output);

 private:
  void add(std::string name, ArgType type, std::function<void(const HandlerArg&)> fn);
  Scene& scene_;
  std::map<std::string, Method, std::less<>> methods_;
};

}  // namespace vorn::engine
