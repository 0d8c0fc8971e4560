/*
 * Implements the searches and upward walks of the node tree, the clamped setters and the layout
 * geometry. Parents own their children, which point back through parent_; visibility, path and
 * worldRect follow that link upwards. worldRect recurses to the root, then places each node within
 * its parent's rectangle, taking scroll views into account through scrollOffset.
 */
#include "engine/node.h"

#include <algorithm>

namespace vorn::engine {

Node::Node(std::string name, NodeKind kind) : name_(std::move(name)), kind_(kind) {}

Node& Node::addChild(std::unique_ptr<Node> child) {
  child->parent_ = this;
  children_.push_back(std::move(child));
  // Stays valid when children_ grows, since the nodes live on the heap.
  return *children_.back();
}

Node* Node::child(std::string_view name) const {
  for (auto& c : children_)
    if (c->name_ == name) return c.get();
  return nullptr;
}

Node* Node::find(std::string_view name) {
  if (name_ == name) return this;
  for (auto& c : children_)
    if (Node* n = c->find(name)) return n;
  return nullptr;
}

Node* Node::findByTag(std::string_view tag) {
  // Untagged nodes never match, so searching for an empty tag finds nothing.
  if (!tag_.empty() && tag_ == tag) return this;
  for (auto& c : children_)
    if (Node* n = c->findByTag(tag)) return n;
  return nullptr;
}

std::vector<Node*> Node::findAllByTag(std::string_view tag) {
  std::vector<Node*> out;
  visit([&](Node& n) {
    if (!n.tag_.empty() && n.tag_ == tag) out.push_back(&n);
  });
  return out;
}

std::string Node::path() const {
  return parent_ ? parent_->path() + "/" + name_ : name_;
}

bool Node::activeInHierarchy() const {
  for (const Node* n = this; n; n = n->parent_)
    if (!n->active_) return false;
  return true;
}

bool Node::isWithin(const Node& ancestor) const {
  for (const Node* n = this; n; n = n->parent_)
    if (n == &ancestor) return true;
  return false;
}

namespace {
// A hidden node ends the descent, hiding its whole subtree. Later finds overwrite `top`, so a
// modal node inside another one wins.
void lastShownModal(Node& n, Node*& top) {
  if (!n.activeSelf()) return;
  if (n.modal()) top = &n;
  for (auto& c : n.children()) lastShownModal(*c, top);
}
}  // namespace

Node* topmostModal(Node& root) {
  Node* top = nullptr;
  lastShownModal(root, top);
  return top;
}

void Node::setMinValue(float v) {
  min_ = v;
  // Keeps min_ <= max_, without which std::clamp is undefined. From 0 to 1, a minimum of 5 makes
  // the range 5 to 5 and the value 5.
  if (max_ < min_) max_ = min_;
  setValue(value_);
}

void Node::setMaxValue(float v) {
  max_ = v;
  if (min_ > max_) min_ = max_;
  setValue(value_);
}

void Node::setValue(float v) { value_ = std::clamp(v, min_, max_); }

void Node::setNormalizedPosition(Vec2 p) {
  scrollPos_ = {std::clamp(p.x, 0.0f, 1.0f), std::clamp(p.y, 0.0f, 1.0f)};
}

float scrollOffset(const Node& view) {
  const float room = std::max(0.0f, view.contentHeight() - view.size().y);
  // With content 500 high in a view of 300, position 0.25 gives 0.75 * 200 = 150; content that
  // fits never moves.
  return (1.0f - view.normalizedPosition().y) * room;
}

Rect scrollViewport(const Node& view, const Rect& r, Vec2 scale) {
  // Limited to half the height, so the remaining height cannot go negative.
  const float inset = std::min(view.cornerRadius() * std::min(scale.x, scale.y), r.h / 2);
  if (!(inset > 0)) return r;
  return {r.x, r.y + inset, r.w, r.h - 2 * inset};
}

Rect scrollViewport(const Node& view, Vec2 canvas) {
  Vec2 scale;
  const Rect r = worldRect(view, canvas, &scale);
  return scrollViewport(view, r, scale);
}

Rect worldRect(const Node& node, Vec2 canvas, Vec2* scaleOut) {
  // The root fills the canvas whatever its own size or anchor; its scale still reaches the
  // children.
  if (!node.parent()) {
    if (scaleOut) *scaleOut = {node.scale().x, node.scale().y};
    return {0, 0, canvas.x, canvas.y};
  }
  Vec2 ps;
  const Rect p = worldRect(*node.parent(), canvas, &ps);
  // Back to the parent's own units, in which offsets and sizes are given; a scale of 0 yields 0
  // instead of a division by zero.
  const float pw = ps.x != 0 ? p.w / ps.x : 0;
  const float ph = ps.y != 0 ? p.h / ps.y : 0;
  Rect local;
  if (node.anchor() == Anchor::Fill) {
    auto in = node.insets();
    local = {in.left, in.top, pw - in.left - in.right, ph - in.top - in.bottom};
  } else {
    float ax = 0.5f, ay = 0.5f;  // anchor point as a fraction of the parent, y down
    switch (node.anchor()) {
      case Anchor::TopLeft: ax = 0; ay = 0; break;
      case Anchor::Top: ay = 0; break;
      case Anchor::TopRight: ax = 1; ay = 0; break;
      case Anchor::Left: ax = 0; break;
      case Anchor::Right: ax = 1; break;
      case Anchor::BottomLeft: ax = 0; ay = 1; break;
      case Anchor::Bottom: ay = 1; break;
      case Anchor::BottomRight: ax = 1; ay = 1; break;
      case Anchor::Center: case Anchor::Fill: break;
    }
    const float cx = pw * ax + node.position().x;
    const float cy = ph * ay - node.position().y;  // position y grows upwards
    local = {cx - node.size().x / 2, cy - node.size().y / 2, node.size().x, node.size().y};
  }
  // Done before scaling, as the offset is in the scroll view's own units.
  if (node.parent()->kind() == NodeKind::Scroll) local.y -= scrollOffset(*node.parent());
  // Own scale about the centre.
  const Vec3 s = node.scale();
  const float cx = local.x + local.w / 2, cy = local.y + local.h / 2;
  // For x 10, width 100 and scale 0.5 the centre stays at 60, giving x 35 and width 50.
  local = {cx - local.w * s.x / 2, cy - local.h * s.y / 2, local.w * s.x, local.h * s.y};
  if (scaleOut) *scaleOut = {ps.x * s.x, ps.y * s.y};
  return {p.x + local.x * ps.x, p.y + local.y * ps.y, local.w * ps.x, local.h * ps.y};
}

}  // namespace vorn::engine
