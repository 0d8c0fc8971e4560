#pragma once
// The layout object tree of a scene. Layout files (layouts/<scene>.json) describe it;
// controllers find their objects in it by name and change them; the real host draws it
// and the headless host inspects it.
//
// Geometry follows the usual canvas conventions: a node is placed by an anchor on its
// parent's rectangle plus an offset `position` of its centre (y grows upwards), a size,
// a scale about its centre and a rotation in degrees (counter-clockwise).

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace vorn::engine {

enum class NodeKind { Panel, Image, Text, Button, Input, Slider, Scroll, Video };

enum class Anchor { TopLeft, Top, TopRight, Left, Center, Right, BottomLeft, Bottom, BottomRight, Fill };

enum class TextAlign { Left, Center, Right };

struct Vec2 {
  float x = 0;
  float y = 0;
  friend bool operator==(const Vec2&, const Vec2&) = default;
};

struct Vec3 {
  float x = 1;
  float y = 1;
  float z = 1;
  friend bool operator==(const Vec3&, const Vec3&) = default;
};

struct Color {
  unsigned char r = 255, g = 255, b = 255, a = 255;
  friend bool operator==(const Color&, const Color&) = default;
};

struct Rect {
  float x = 0, y = 0, w = 0, h = 0;  // top-left origin, y down (screen layout units)
  bool contains(float px, float py) const { return px >= x && py >= y && px < x + w && py < y + h; }
};

// The argument a control passes to its handler.
using HandlerArg = std::variant<std::monostate, int, float, std::string>;

struct HandlerRef {
  std::string call;  // handler name of the scene's controller; empty = none
  HandlerArg arg;
  bool empty() const { return call.empty(); }
};

class Node {
 public:
  Node(std::string name, NodeKind kind);
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  // ---- identity and tree ----
  const std::string& name() const { return name_; }
  const std::string& tag() const { return tag_; }
  void setTag(std::string tag) { tag_ = std::move(tag); }
  NodeKind kind() const { return kind_; }
  Node* parent() const { return parent_; }
  const std::vector<std::unique_ptr<Node>>& children() const { return children_; }
  Node& addChild(std::unique_ptr<Node> child);
  // A direct child with this name.
  Node* child(std::string_view name) const;
  // This node or the first descendant with this name, depth first in layout order.
  Node* find(std::string_view name);
  Node* findByTag(std::string_view tag);
  std::vector<Node*> findAllByTag(std::string_view tag);
  // "Canvas/Panel/m_submit"
  std::string path() const;

  // ---- visibility ----
  bool activeSelf() const { return active_; }
  bool activeInHierarchy() const;
  void setActive(bool active) { active_ = active; }
  void show() { active_ = true; }
  void hide() { active_ = false; }

  // ---- geometry ----
  Anchor anchor() const { return anchor_; }
  void setAnchor(Anchor a) { anchor_ = a; }
  Vec2 position() const { return position_; }
  void setPosition(Vec2 p) { position_ = p; }
  Vec2 size() const { return size_; }
  void setSize(Vec2 s) { size_ = s; }
  // Insets from the parent's edges for Anchor::Fill: left, top, right, bottom.
  struct Insets {
    float left = 0, top = 0, right = 0, bottom = 0;
  };
  Insets insets() const { return insets_; }
  void setInsets(Insets i) { insets_ = i; }
  Vec3 scale() const { return scale_; }
  void setScale(Vec3 s) { scale_ = s; }
  float rotation() const { return rotation_; }
  void setRotation(float degrees) { rotation_ = degrees; }
  // Drawn turned by the rotation rounded to the nearest multiple of this step (degrees),
  // so that a steadily turning picture changes only when it has turned visibly; 0 = by
  // the rotation itself.
  float rotationStep() const { return rotationStep_; }
  void setRotationStep(float degrees) { rotationStep_ = degrees > 0 ? degrees : 0; }
  float shownRotation() const {
    return rotationStep_ > 0 ? rotationStep_ * std::round(rotation_ / rotationStep_) : rotation_;
  }
  // Turning speed in degrees per second (counter-clockwise) while the node is shown, for
  // busy indicators; 0 = still.
  float spin() const { return spin_; }
  void setSpin(float degreesPerSecond) { spin_ = degreesPerSecond; }

  // ---- look ----
  const std::string& text() const { return text_; }
  void setText(std::string text) { text_ = std::move(text); }
  const std::string& image() const { return image_; }
  void setImage(std::string image) { image_ = std::move(image); }
  std::optional<Color> color() const { return color_; }
  void setColor(std::optional<Color> c) { color_ = c; }
  Color textColor() const { return textColor_; }
  void setTextColor(Color c) { textColor_ = c; }
  int fontSize() const { return fontSize_; }
  void setFontSize(int px) { fontSize_ = px; }
  TextAlign align() const { return align_; }
  void setAlign(TextAlign a) { align_ = a; }
  bool bold() const { return bold_; }
  void setBold(bool b) { bold_ = b; }
  bool wrap() const { return wrap_; }
  void setWrap(bool w) { wrap_ = w; }
  float cornerRadius() const { return cornerRadius_; }
  void setCornerRadius(float r) { cornerRadius_ = r; }
  // 0 (transparent) to 1 (opaque); multiplies into everything below the node as well.
  float opacity() const { return opacity_; }
  void setOpacity(float o) { opacity_ = o < 0 ? 0 : (o > 1 ? 1 : o); }

  // ---- controls ----
  bool interactable() const { return interactable_; }
  void setInteractable(bool on) { interactable_ = on; }
  // A modal node (a panel that covers the screen: an error box, a loading cover) takes the
  // input while it is shown: pointer, text, keys and focus reach only the nodes inside the
  // topmost shown modal node, nothing behind it.
  bool modal() const { return modal_; }
  void setModal(bool on) { modal_ = on; }
  // True when this node is `ancestor` or lies inside it.
  bool isWithin(const Node& ancestor) const;
  // Text input.
  bool password() const { return password_; }
  void setPassword(bool on) { password_ = on; }
  const std::string& placeholder() const { return placeholder_; }
  void setPlaceholder(std::string p) { placeholder_ = std::move(p); }
  int maxLength() const { return maxLength_; }  // in characters, 0 = unlimited
  void setMaxLength(int n) { maxLength_ = n; }
  // Slider.
  float minValue() const { return min_; }
  float maxValue() const { return max_; }
  float value() const { return value_; }
  void setMinValue(float v);
  void setMaxValue(float v);
  void setValue(float v);  // clamped to [min, max]
  bool wholeNumbers() const { return wholeNumbers_; }
  void setWholeNumbers(bool on) { wholeNumbers_ = on; }
  // Scroll view: normalised position of the content, (0, 1) = top-left.
  Vec2 normalizedPosition() const { return scrollPos_; }
  void setNormalizedPosition(Vec2 p);
  float contentHeight() const { return contentHeight_; }
  void setContentHeight(float h) { contentHeight_ = h; }

  // ---- animation trigger ----
  // Triggers queue up until the node's animator takes them.
  void setTrigger(std::string_view trigger) { triggers_.emplace_back(trigger); }
  const std::vector<std::string>& triggers() const { return triggers_; }
  std::vector<std::string> takeTriggers() { return std::exchange(triggers_, {}); }

  // ---- handlers bound by the layout ----
  HandlerRef onClick;
  HandlerRef onValueChanged;  // sliders (value passed as float) and inputs (text passed)
  HandlerRef onPointerDown;
  HandlerRef onPointerUp;

  // Every node of the tree below and including this one, depth first.
  template <class F>
  void visit(F&& f) {
    f(*this);
    for (auto& c : children_) c->visit(f);
  }

 private:
  std::string name_;
  std::string tag_;
  NodeKind kind_;
  Node* parent_ = nullptr;
  std::vector<std::unique_ptr<Node>> children_;
  bool active_ = true;
  Anchor anchor_ = Anchor::Center;
  Vec2 position_;
  Vec2 size_{100, 100};
  Insets insets_;
  Vec3 scale_;
  float rotation_ = 0;
  float rotationStep_ = 0;
  float spin_ = 0;
  std::string text_;
  std::string image_;
  std::optional<Color> color_;
  Color textColor_{40, 40, 40, 255};
  int fontSize_ = 28;
  TextAlign align_ = TextAlign::Center;
  bool bold_ = false;
  bool wrap_ = false;
  float cornerRadius_ = 0;
  float opacity_ = 1;
  bool interactable_ = true;
  bool modal_ = false;
  bool password_ = false;
  std::string placeholder_;
  int maxLength_ = 0;
  float min_ = 0, max_ = 1, value_ = 0;
  bool wholeNumbers_ = false;
  Vec2 scrollPos_{0, 1};
  float contentHeight_ = 0;
  std::vector<std::string> triggers_;
};

// Where `node` is on the canvas (top-left origin, y down, canvas units) after the scale of
// the node and its ancestors and the scrolling of enclosing scroll views; rotation is not
// applied. `scale` receives the accumulated scale when given.
Rect worldRect(const Node& node, Vec2 canvas, Vec2* scale = nullptr);
// The topmost shown modal node of the tree under `root` (the last one in tree order, which
// is drawn over the others), or nullptr when none is shown.
Node* topmostModal(Node& root);
// How far the content of a scroll view is moved up, in the view's own units.
float scrollOffset(const Node& scrollView);
// The part of a scroll view in which its content shows and can be touched (canvas units,
// as worldRect): the view less its rounded ends, so that a row scrolled half out is cut
// along a straight edge inside the view's shape rather than across its rounded corners.
// `rect` and `scale` are the view's worldRect and accumulated scale.
Rect scrollViewport(const Node& scrollView, const Rect& rect, Vec2 scale);
Rect scrollViewport(const Node& scrollView, Vec2 canvas);

}  // namespace vorn::engine
