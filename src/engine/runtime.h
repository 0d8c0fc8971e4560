#pragma once
// The scene host: loads scenes by name, runs one frame at a time, and dispatches input to
// the layout's controls. Both hosts (the real window and the headless test host) drive it.
//
// One frame, in order:
//   1. HTTP completions and playback events of the frame are taken in;
//   2. queued UI events (pointer, text, keys, direct clicks) call the layout's handlers;
//   3. delayed calls that are due run;
//   4. the controller's update() runs;
//   5. routines whose wait is over resume;
//   6. tweens and spinning nodes advance by the real time that passed;
//   7. a scene load requested during the frame takes effect: the old scene ends with all
//      its routines and calls, the new one is built from its layout file and set up.
//
// Input: while a modal node of the layout is shown, pointer, clicks, text, keys and focus
// reach only the nodes inside the topmost shown one (Scene::reachable, Scene::focused).
//
// Scene loads: the first load requested in a frame wins; later requests of that frame
// are logged and dropped. Once a load is pending the old scene runs nothing more in that
// frame: steps 1 to 6 stop where they are (no further playback event, UI event, delayed
// call, update() or routine), and the load takes effect. A load that a new scene's
// setup() requests is pending from the start of the next frame, which then runs nothing
// of that scene but the switch.

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/controller.h"
#include "engine/http_request.h"
#include "engine/track_loader.h"
#include "engine/scene.h"
#include "engine/services.h"
#include "platform/input.h"

namespace vorn::engine {

using ControllerFactory = std::function<std::unique_ptr<Controller>(Scene&)>;

class SceneRegistry {
 public:
  void add(std::string scene, ControllerFactory factory) { factories_[std::move(scene)] = std::move(factory); }
  const ControllerFactory* find(const std::string& scene) const {
    auto it = factories_.find(scene);
    return it == factories_.end() ? nullptr : &it->second;
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (auto& [k, v] : factories_) out.push_back(k);
    return out;
  }

 private:
  std::map<std::string, ControllerFactory> factories_;
};

struct FrameTiming {
  double deltaTime = 1.0 / 60.0;  // frame time since the last frame, seconds
  double realTime = 0;            // seconds since the host started
};

struct UiEvent {
  enum class Kind { PointerDown, PointerMove, PointerUp, Wheel, Text, Key, Click } kind;
  float x = 0, y = 0;      // canvas units (pointer, wheel)
  float wheel = 0;         // wheel steps, positive = up
  std::string text;        // UTF-8 text for Kind::Text; node path for Kind::Click
  platform::Key key = platform::Key::Other;
};

class Runtime {
 public:
  Runtime(Services services, SceneRegistry registry, std::filesystem::path layoutDir);
  ~Runtime();

  // Loads the first scene at once.
  void start(const std::string& scene);
  void frame(const FrameTiming& timing, const platform::Input& input);
  void post(UiEvent e) { events_.push_back(std::move(e)); }

  // Request a scene change; it takes effect at the end of the current frame. When a load
  // is already pending, the request is logged and dropped (the first request wins).
  void loadScene(std::string name);
  bool loadPending() const { return hasPending_; }
  Scene* scene() { return scene_.get(); }
  const std::vector<std::string>& sceneHistory() const { return history_; }

  // Canvas: 1280 units wide, as high as the window's aspect ratio makes it.
  Vec2 canvasSize() const { return canvas_; }
  void setWindowSize(int widthPx, int heightPx);

  // Scheduling for an idle-friendly frame loop. wantsNextFrame: something moves or is
  // pending (a playing audio output among them). frameDueNow: the loop must run the next
  // frame without waiting, which is the same except for audio whose controller paces its
  // frames (Controller::audioFrameDelay); nextDeadline then includes that frame's time.
  bool wantsNextFrame() const { return wants(true); }
  bool frameDueNow() const { return wants(false); }
  double nextDeadline() const;  // real time of the next due routine, call or paced frame; < 0 none

  Services& services() { return services_; }
  HttpClient& http() { return http_; }
  TrackLoader& trackLoader() { return tracks_; }
  const platform::Input& input() const { return *input_; }
  double deltaTime() const { return delta_; }
  double time() const { return time_; }
  double realTime() const { return realTime_; }
  long frameCount() const { return frame_; }

  // Finds the node at a path like "Canvas/Panel/m_submit", or by plain name.
  Node* findNode(const std::string& pathOrName);

 private:
  bool wants(bool pacedAudio) const;
  bool audioPaced() const;
  void applyLoad();
  void runScene();
  void dispatch(const UiEvent& e);
  // One handler per kind of UI event.
  void pointerDown(float x, float y);
  void pointerMove(float x, float y);
  void pointerUp(float x, float y);
  void wheel(float x, float y, float steps);
  void typeText(const std::string& text);
  void pressKey(platform::Key key);
  void clickNode(const std::string& path);
  void setSlider(Node& slider, float x);  // to the value at x, calling onValueChanged on a change
  void callHandler(Node& node, const HandlerRef& h, const HandlerArg& valueArg = {});

  Services services_;
  SceneRegistry registry_;
  std::filesystem::path layoutDir_;
  std::unique_ptr<TrackCache> trackCache_;
  HttpClient http_;
  TrackLoader tracks_;
  std::unique_ptr<Scene> scene_;
  std::string pending_;
  bool hasPending_ = false;
  std::vector<std::string> history_;
  std::vector<UiEvent> events_;
  const platform::Input* input_ = nullptr;
  Vec2 canvas_{1280, 720};
  double delta_ = 0, time_ = 0, realTime_ = 0, lastReal_ = 0;
  long frame_ = 0;
  std::uint32_t seedCounter_ = 1;
};

// Pointer hit test: the topmost visible control or graphic at (x, y); nullptr when none.
// While a modal node is shown only what lies inside the topmost one can be hit.
Node* hitTest(Node& root, Vec2 canvas, float x, float y);

}  // namespace vorn::engine
