#include "engine/runtime.h"
#include "engine/utf8.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <stdexcept>

namespace vorn::engine {

namespace {

bool isTarget(const Node& n) {
  switch (n.kind()) {
    case NodeKind::Button:
    case NodeKind::Input:
    case NodeKind::Slider:
    case NodeKind::Scroll:
      return true;
    case NodeKind::Panel:
    case NodeKind::Image:
    case NodeKind::Video:
      // Visible graphics catch the pointer, so a panel shown over others blocks them.
      return n.color().has_value() || !n.image().empty();
    case NodeKind::Text:
      return false;
  }
  return false;
}

Node* hitTestIn(Node& node, Vec2 canvas, float x, float y, bool clipped) {
  if (!node.activeSelf() || clipped) return nullptr;
  Vec2 scale;
  const Rect r = worldRect(node, canvas, &scale);
  // Children of a scroll view are only reachable inside its viewport, where they show.
  const bool clipChildren = node.kind() == NodeKind::Scroll && !scrollViewport(node, r, scale).contains(x, y);
  const auto& kids = node.children();
  for (auto it = kids.rbegin(); it != kids.rend(); ++it)
    if (Node* hit = hitTestIn(**it, canvas, x, y, clipChildren)) return hit;
  if (node.parent() && isTarget(node) && r.contains(x, y)) return &node;
  return nullptr;
}

// The nearest ancestor (or self) that reacts to the pointer.
Node* controlOf(Node* n) {
  for (; n; n = n->parent())
    if (n->kind() == NodeKind::Button || n->kind() == NodeKind::Input || n->kind() == NodeKind::Slider ||
        n->kind() == NodeKind::Scroll)
      return n;
  return nullptr;
}

void popUtf8(std::string& s) {
  while (!s.empty()) {
    const char c = s.back();
    s.pop_back();
    if ((c & 0xC0) != 0x80) break;
  }
}

void validateHandlers(const Scene& scene, Node& root, const Controller& controller) {
  root.visit([&](Node& n) {
    auto check = [&](const HandlerRef& h, const char* what, ArgType passed) {
      if (h.empty()) return;
      auto it = controller.methods().find(h.call);
      const std::string where = "layout " + scene.layout().file + ": " + n.path() + "." + what;
      if (it == controller.methods().end())
        throw LayoutError(where + " calls '" + h.call + "', which the " + scene.name() + " screen does not have");
      const ArgType want = it->second.type;
      ArgType given = passed;
      if (std::holds_alternative<int>(h.arg)) given = ArgType::Int;
      else if (std::holds_alternative<float>(h.arg)) given = ArgType::Float;
      else if (std::holds_alternative<std::string>(h.arg)) given = ArgType::String;
      const bool ok = want == given || (want == ArgType::Float && given == ArgType::Int);
      if (!ok) throw LayoutError(where + " passes the wrong kind of argument to '" + h.call + "'");
    };
    const ArgType valueType = n.kind() == NodeKind::Slider  ? ArgType::Float
                              : n.kind() == NodeKind::Input ? ArgType::String
                                                            : ArgType::None;
    check(n.onClick, "onClick", ArgType::None);
    check(n.onValueChanged, "onValueChanged", valueType);
    check(n.onPointerDown, "onPointerDown", ArgType::None);
    check(n.onPointerUp, "onPointerUp", ArgType::None);
  });
}

}  // namespace

Node* hitTest(Node& root, Vec2 canvas, float x, float y) {
  Node* modal = topmostModal(root);
  if (!modal) return hitTestIn(root, canvas, x, y, false);
  // Only what lies inside the topmost modal can be hit, clipped by the scroll views it sits in.
  bool clipped = false;
  for (const Node* a = modal->parent(); a; a = a->parent())
    if (a->kind() == NodeKind::Scroll && !scrollViewport(*a, canvas).contains(x, y)) clipped = true;
  return hitTestIn(*modal, canvas, x, y, clipped);
}

Runtime::Runtime(Services services, SceneRegistry registry, std::filesystem::path layoutDir)
    : services_(services),
      registry_(std::move(registry)),
      layoutDir_(std::move(layoutDir)),
      trackCache_(services.trackFiles ? std::make_unique<TrackCache>(*services.trackFiles, services.log) : nullptr),
      http_(services.http),
      tracks_(http_, services.audio, trackCache_.get()) {}

Runtime::~Runtime() { scene_.reset(); }

void Runtime::setWindowSize(int w, int h) {
  if (w <= 0 || h <= 0) return;
  canvas_ = {1280.0f, 1280.0f * static_cast<float>(h) / static_cast<float>(w)};
}

void Runtime::start(const std::string& scene) {
  setWindowSize(services_.screen.width(), services_.screen.height());
  loadScene(scene);
  applyLoad();
}

void Runtime::loadScene(std::string name) {
  if (hasPending_) {
    // The first request decides: a log-out must not be undone by a timer that ends in the
    // same frame, and the old scene runs no more code once its end is decided.
    services_.log.info("scene load of \"" + name + "\" dropped: \"" + pending_ + "\" is already loading");
    return;
  }
  pending_ = std::move(name);
  hasPending_ = true;
}

void Runtime::applyLoad() {
  if (!hasPending_) return;
  const std::string name = pending_;
  const ControllerFactory* factory = registry_.find(name);
  if (!factory) throw std::runtime_error("no scene named '" + name + "'");
  // The old scene ends completely before the new one exists. The load stays pending while
  // it ends, so a load its onDisable() asks for is dropped like any later request.
  scene_.reset();
  events_.clear();
  hasPending_ = false;
  pending_.clear();
  Layout layout = loadLayoutFile(layoutDir_, name + ".json");
  // Tween jitter needs no real randomness; a fixed sequence keeps the tests repeatable and
  // leaves the device's random source to the screens.
  const auto seed = static_cast<std::uint32_t>(std::hash<std::string>{}(name)) + seedCounter_++;
  scene_ = std::make_unique<Scene>(*this, name, std::move(layout), seed);
  scene_->controller_ = (*factory)(*scene_);
  validateHandlers(*scene_, scene_->root(), *scene_->controller_);
  history_.push_back(name);
  scene_->controller_->setup();
}

void Runtime::frame(const FrameTiming& timing, const platform::Input& input) {
  ++frame_;
  delta_ = timing.deltaTime;
  time_ += timing.deltaTime;
  lastReal_ = realTime_;
  realTime_ = timing.realTime;
  input_ = &input;
  setWindowSize(services_.screen.width(), services_.screen.height());

  http_.poll();
  if (scene_) runScene();
  applyLoad();
}

void Runtime::runScene() {
  // Once a scene load is pending the old scene runs nothing more: no further playback
  // event, UI event, delayed call, update() or routine of this frame.
  if (hasPending_) return;  // asked for by the set-up of this scene
  Scene& s = *scene_;
  std::vector<platform::VideoEvent> evs;
  for (size_t i = 0; i < s.videos().size(); ++i) {
    evs.clear();
    s.videos()[i].playback->pollEvents(evs);
    for (auto& e : evs) {
      if (hasPending_) return;
      if (i >= s.videos().size()) break;
      auto& slot = s.videos()[i];
      if (e.kind == platform::VideoEvent::Kind::Error) slot.lastError = e.message;
      else if (e.kind == platform::VideoEvent::Kind::Prepared) slot.lastError.clear();
      if (slot.onEvent) slot.onEvent(e);
    }
  }
  auto events = std::move(events_);
  events_.clear();
  for (auto& e : events) {
    if (hasPending_) return;  // later input of the frame is dropped with the scene
    dispatch(e);
  }
  const auto loadPending = [this] { return hasPending_; };
  Controller* c = s.controller();
  s.invoker().tick(
      time_, frame_,
      [&](const std::string& name) {
        if (!c->call(name)) services_.log.warn("delayed call of an unknown method: " + name);
      },
      loadPending);
  if (hasPending_) return;
  c->update();
  if (hasPending_) return;
  s.routines().tick(time_, realTime_, loadPending);
  if (hasPending_) return;
  const double realDelta = std::max(0.0, realTime_ - lastReal_);
  s.tweens().advance(realDelta);
  for (Node* n : s.spinners())
    if (n->activeInHierarchy()) n->setRotation(std::fmod(n->rotation() + n->spin() * static_cast<float>(realDelta), 360.0f));
}

bool Runtime::audioPaced() const {
  return scene_ && scene_->controller_ && scene_->controller_->audioFrameDelay() > 0;
}

bool Runtime::wants(bool pacedAudio) const {
  if (hasPending_ || !events_.empty() || http_.busy()) return true;
  if (!scene_) return false;
  if (scene_->routines().needsNextFrame() || scene_->tweens().active() || scene_->pointer.dragging) return true;
  if (scene_->controller_ && scene_->controller_->wantsEveryFrame()) return true;
  for (const Node* n : scene_->spinners_)
    if (n->activeInHierarchy()) return true;
  for (auto& v : scene_->videos_)
    if (v.playback->wantsFrames()) return true;
  if (pacedAudio || !audioPaced())
    for (auto& a : scene_->audios_)
      if (a->isPlaying()) return true;
  return false;
}

double Runtime::nextDeadline() const {
  if (!scene_) return -1;
  double best = scene_->routines_.nextRealDeadline(time_, realTime_);
  const double due = scene_->invoker_.nextDue();
  if (due >= 0) {
    const double real = realTime_ + (due - time_);
    if (best < 0 || real < best) best = real;
  }
  if (audioPaced())
    for (auto& a : scene_->audios_)
      if (a->isPlaying()) {
        const double real = realTime_ + scene_->controller_->audioFrameDelay();
        if (best < 0 || real < best) best = real;
        break;
      }
  return best;
}

Node* Runtime::findNode(const std::string& pathOrName) {
  if (!scene_) return nullptr;
  if (pathOrName.find('/') == std::string::npos) return scene_->root().find(pathOrName);
  Node* found = nullptr;
  scene_->root().visit([&](Node& n) {
    if (!found && n.path() == pathOrName) found = &n;
  });
  return found;
}

void Runtime::callHandler(Node& node, const HandlerRef& h, const HandlerArg& valueArg) {
  (void)node;
  if (h.empty() || !scene_) return;
  const HandlerArg& arg = std::holds_alternative<std::monostate>(h.arg) ? valueArg : h.arg;
  scene_->controller()->call(h.call, arg);
}

// Each kind of event has its handler; a modal layer limits what each can reach (hitTest,
// Scene::reachable, Scene::focused).
void Runtime::dispatch(const UiEvent& e) {
  switch (e.kind) {
    case UiEvent::Kind::PointerDown: return pointerDown(e.x, e.y);
    case UiEvent::Kind::PointerMove: return pointerMove(e.x, e.y);
    case UiEvent::Kind::PointerUp: return pointerUp(e.x, e.y);
    case UiEvent::Kind::Wheel: return wheel(e.x, e.y, e.wheel);
    case UiEvent::Kind::Text: return typeText(e.text);
    case UiEvent::Kind::Key: return pressKey(e.key);
    case UiEvent::Kind::Click: return clickNode(e.text);
  }
}

void Runtime::setSlider(Node& slider, float x) {
  const Rect r = worldRect(slider, canvas_);
  float f = r.w > 0 ? (x - r.x) / r.w : 0;
  f = std::clamp(f, 0.0f, 1.0f);
  float v = slider.minValue() + f * (slider.maxValue() - slider.minValue());
  if (slider.wholeNumbers()) v = std::round(v);
  if (v != slider.value()) {
    slider.setValue(v);
    callHandler(slider, slider.onValueChanged, slider.value());
  }
}

void Runtime::pointerDown(float x, float y) {
  Scene& s = *scene_;
  Node* control = controlOf(hitTest(s.root(), canvas_, x, y));
  if (!control || !control->interactable()) {
    s.setFocused(nullptr);  // of the topmost layer: an input behind a modal keeps it
    return;
  }
  if (control->kind() == NodeKind::Input) {
    s.setFocused(control);
  } else if (control->kind() == NodeKind::Button) {
    s.pointer.pressed = control;
  } else if (control->kind() == NodeKind::Slider) {
    s.pointer.dragging = control;
    callHandler(*control, control->onPointerDown);
    if (scene_.get() == &s && s.pointer.dragging) setSlider(*control, x);
  } else if (control->kind() == NodeKind::Scroll) {
    s.pointer.dragging = control;
    s.pointer.lastY = y;
  }
}

void Runtime::pointerMove(float x, float y) {
  Scene& s = *scene_;
  Node* d = s.pointer.dragging;
  if (!d || !s.reachable(*d)) return;  // a modal opened during the drag holds it still
  if (d->kind() == NodeKind::Slider) {
    setSlider(*d, x);
  } else if (d->kind() == NodeKind::Scroll) {
    const float room = std::max(0.0f, d->contentHeight() - d->size().y);
    if (room > 0) {
      auto p = d->normalizedPosition();
      p.y += (y - s.pointer.lastY) / room;  // dragging down shows earlier content
      d->setNormalizedPosition(p);
    }
    s.pointer.lastY = y;
  }
}

// A button's click runs when the pointer is released over the button it went down on.
void Runtime::pointerUp(float x, float y) {
  Scene& s = *scene_;
  Node* pressed = std::exchange(s.pointer.pressed, nullptr);
  Node* dragging = std::exchange(s.pointer.dragging, nullptr);
  if (dragging && dragging->kind() == NodeKind::Slider) callHandler(*dragging, dragging->onPointerUp);
  if (!pressed) return;
  Node* control = controlOf(hitTest(s.root(), canvas_, x, y));
  if (control == pressed && pressed->activeInHierarchy() && pressed->interactable())
    callHandler(*pressed, pressed->onClick);
}

void Runtime::wheel(float x, float y, float steps) {
  Node* n = hitTest(scene_->root(), canvas_, x, y);
  for (; n && n->kind() != NodeKind::Scroll; n = n->parent()) {
  }
  if (!n) return;
  const float room = std::max(0.0f, n->contentHeight() - n->size().y);
  if (room > 0) {
    auto p = n->normalizedPosition();
    p.y += steps * 60.0f / room;
    n->setNormalizedPosition(p);
  }
}

// Typed text goes to the focused input, whole code points at a time up to its length limit.
void Runtime::typeText(const std::string& text) {
  Node* f = scene_->focused();
  if (!f || f->kind() != NodeKind::Input || !f->activeInHierarchy()) return;
  std::string t = f->text();
  for (size_t i = 0; i < text.size();) {
    size_t len = 1;
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0xF0) len = 4;
    else if (c >= 0xE0) len = 3;
    else if (c >= 0xC0) len = 2;
    if (f->maxLength() > 0 && codePointCount(t) >= static_cast<size_t>(f->maxLength())) break;
    t += text.substr(i, len);
    i += len;
  }
  if (t != f->text()) {
    f->setText(t);
    callHandler(*f, f->onValueChanged, f->text());
  }
}

// Of the keys only Backspace edits; the screens read the others from platform::Input.
void Runtime::pressKey(platform::Key key) {
  Node* f = scene_->focused();
  if (key == platform::Key::Backspace && f && f->kind() == NodeKind::Input && !f->text().empty()) {
    std::string t = f->text();
    popUtf8(t);
    f->setText(t);
    callHandler(*f, f->onValueChanged, f->text());
  }
}

// A direct click by path (the headless host's tap): no geometry, but the same modal rule.
void Runtime::clickNode(const std::string& path) {
  Scene& s = *scene_;
  Node* n = findNode(path);
  if (!n || !n->activeInHierarchy() || !n->interactable()) {
    services_.log.warn("click on an object that cannot be clicked now: " + path);
    return;
  }
  if (!s.reachable(*n)) {
    services_.log.warn("click on an object behind the modal " + s.topModal()->path() + ": " + path);
    return;
  }
  if (n->kind() == NodeKind::Input) s.setFocused(n);
  else callHandler(*n, n->onClick);
}

}  // namespace vorn::engine
