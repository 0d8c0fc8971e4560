#pragma once
#include <memory>
#include <string>
#include <vector>

#include "engine/invoker.h"
#include "engine/layout.h"
#include "engine/routine_runner.h"
#include "engine/tweens.h"
#include "platform/audio.h"
#include "platform/video.h"

namespace vorn::engine {

class Runtime;
class Controller;

// One loaded scene: its layout, its controller and everything the controller started.
// Destroying the scene ends all of it, routines and delayed calls first.
class Scene {
 public:
  Scene(Runtime& runtime, std::string name, Layout layout, std::uint32_t seed);
  ~Scene();
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;

  const std::string& name() const { return name_; }
  Node& root() { return *layout_.root; }
  const Layout& layout() const { return layout_; }
  Runtime& runtime() { return runtime_; }
  Controller* controller() { return controller_.get(); }

  RoutineRunner& routines() { return routines_; }
  Invoker& invoker() { return invoker_; }
  TweenSystem& tweens() { return tweens_; }

  Node* focused() const { return focused_; }
  void setFocused(Node* n) { focused_ = n; }

  struct VideoSlot {
    std::unique_ptr<platform::VideoPlayback> playback;
    std::function<void(const platform::VideoEvent&)> onEvent;
    Node* output = nullptr;  // the video object of the layout that shows its pictures; none: not shown
    std::string lastError;   // the text of its last Error event, until it prepares again
  };
  std::vector<VideoSlot>& videos() { return videos_; }
  std::vector<std::unique_ptr<platform::AudioSource>>& audios() { return audios_; }
  // Nodes of the layout that turn by themselves while shown.
  const std::vector<Node*>& spinners() const { return spinners_; }

  // Pointer interaction state (see ui.cpp).
  struct Pointer {
    Node* pressed = nullptr;   // button under a press
    Node* dragging = nullptr;  // slider or scroll view being dragged
    float lastY = 0;
  } pointer;

 private:
  friend class Runtime;
  void end();
  Runtime& runtime_;
  std::string name_;
  Layout layout_;
  RoutineRunner routines_;
  Invoker invoker_;
  TweenSystem tweens_;
  Node* focused_ = nullptr;
  std::vector<VideoSlot> videos_;
  std::vector<std::unique_ptr<platform::AudioSource>> audios_;
  std::vector<Node*> spinners_;
  std::unique_ptr<Controller> controller_;
  bool ended_ = false;
};

}  // namespace vorn::engine
