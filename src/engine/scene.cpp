#include "engine/scene.h"

#include "engine/controller.h"

namespace vorn::engine {

Scene::Scene(Runtime& runtime, std::string name, Layout layout, std::uint32_t seed)
    : runtime_(runtime), name_(std::move(name)), layout_(std::move(layout)), tweens_(seed) {
  layout_.root->visit([this](Node& n) {
    if (n.spin() != 0) spinners_.push_back(&n);
  });
}

Scene::~Scene() { end(); }

void Scene::end() {
  if (ended_) return;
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
