/*
 * Collects a scene's spinning and modal nodes once from its layout, routes input to the topmost
 * shown modal and tears the scene down. topModal() decides both which nodes input can reach and
 * which layer's focus counts. The collected lists hold plain pointers into the tree that layout_
 * owns.
 */
#include "engine/scene.h"

#include "engine/controller.h"

namespace vorn::engine {

Scene::Scene(Runtime& runtime, std::string name, Layout layout, std::uint32_t seed)
    : runtime_(runtime), name_(std::move(name)), layout_(std::move(layout)), tweens_(seed) {
  layout_.root->visit([this](Node& n) {
    if (n.spin() != 0) spinners_.push_back(&n);
    if (n.modal()) modals_.push_back(&n);
  });
}

Node* Scene::topModal() const {
  // Tree order is drawing order: the last shown modal is the one on top.
  for (auto it = modals_.rbegin(); it != modals_.rend(); ++it)
    if ((*it)->activeInHierarchy()) return *it;
  return nullptr;
}

bool Scene::reachable(const Node& n) const {
  const Node* top = topModal();
  return !top || n.isWithin(*top);
}

const Node* Scene::layerOf(const Node& n) const {
  for (const Node* a = &n; a; a = a->parent())
    if (a->modal()) return a;
  return nullptr;
}

Node* Scene::focused() const {
  const Node* layer = topModal();
  for (auto& [l, input] : focus_)
    if (l == layer) return input->activeInHierarchy() ? input : nullptr;
  return nullptr;
}

void Scene::setFocused(Node* n) {
  const Node* layer = n ? layerOf(*n) : topModal();
  // Erasing first leaves at most one entry per layer, which lets focused() stop at its first
  // match.
  std::erase_if(focus_, [&](const auto& f) { return f.first == layer; });
  if (n) focus_.emplace_back(layer, n);
}

Scene::~Scene() { end(); }

void Scene::end() {
  if (ended_) return;
  // Set before onDisable(), so an end() reached again from there, or later from the destructor,
  // returns at once.
  ended_ = true;
  if (controller_) controller_->onDisable();
  // Routines may refer to the controller and to requests: they go first.
  routines_.clear();
  invoker_.cancelAll();
  tweens_.stopAll();
  videos_.clear();
  audios_.clear();
  controller_.reset();
}

}  // namespace vorn::engine
