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

  // Modal nodes take the input while shown (see Node::modal()). The topmost shown one, or
  // nullptr; and whether input can reach `n` now (no modal is shown, or n lies inside the
  // topmost one).
  Node* topModal() const;
  bool reachable(const Node& n) const;

  // Focus is kept per layer: the scene itself, and each modal node for what lies inside
  // it. focused() is the input that receives text, Backspace and the caret: the focus of
  // the topmost shown layer, while that input is shown; otherwise nullptr, and the hosts
  // then show no caret and run no input method. setFocused(n) gives n the focus of its
  // own layer, so a screen's focus() on an input behind a modal takes effect only when the
  // modal closes (as a desktop dialog hands the focus back to the window behind it);
  // setFocused(nullptr) clears the focus of the topmost shown layer.
  Node* focused() const;
  void setFocused(Node* n);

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
  // The modal node whose layer `n` belongs to (its innermost modal ancestor or itself), or
  // nullptr for the scene's own layer.
  const Node* layerOf(const Node& n) const;
  std::vector<std::pair<const Node*, Node*>> focus_;  // (layer, its focused input)
  std::vector<VideoSlot> videos_;
  std::vector<std::unique_ptr<platform::AudioSource>> audios_;
  std::vector<Node*> spinners_;
  std::vector<Node*> modals_;  // in tree order; layout trees do not grow after loading
  std::unique_ptr<Controller> controller_;
  bool ended_ = false;
};

}  // namespace vorn::engine
