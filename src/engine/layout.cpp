/*
 * Turns layout JSON into a tree of nodes and throws LayoutError at the first entry it refuses.
 * parseLayout reads the top-level object and gives "root" to parseNode; children go through
 * parseNodes to parseEntry, which expands includes and repeats and comes back to parseNode for
 * each actual node. One Ctx travels through this recursion: its vars and params are stacks that
 * grow on entering a repeat or include and shrink on leaving it, while its node count only rises.
 */
#include "engine/layout.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

namespace vorn::engine {

namespace {

using nlohmann::json;

// A throw leaves the stacks unbalanced, which does no harm because the Ctx belongs to the one
// parse that the throw ends.
struct Ctx {
  std::filesystem::path dir;
  std::string file;
  int includeDepth = 0;
  int nodes = 0;
  std::vector<std::pair<std::string, int>> vars;            // repeat variables in scope
  std::vector<std::pair<std::string, std::string>> params;  // include parameters in scope
};

[[noreturn]] void fail(const Ctx& ctx, const std::string& where, const std::string& what) {
  throw LayoutError("layout " + ctx.file + ": " + where + ": " + what);
}

std::string readFile(const Ctx& ctx, const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) throw LayoutError("layout " + ctx.file + ": cannot read " + p.string());
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Parameters are replaced before repeat variables, so a parameter value such as "row{k}" can be
// completed by a repeat inside the included file. A name in braces that matches nothing in scope
// stays as it is.
std::string substitute(const Ctx& ctx, std::string s) {
  auto replaceAll = [&](const std::string& key, const std::string& value) {
    // The search goes on behind the inserted value, so a value that contains its own key is not
    // expanded again and the loop ends.
    for (size_t pos = 0; (pos = s.find(key, pos)) != std::string::npos; pos += value.size()) s.replace(pos, key.size(), value);
  };
  // Innermost include first: its replacement uses up the key, so an inner parameter hides an outer
  // one of the same name.
  for (auto it = ctx.params.rbegin(); it != ctx.params.rend(); ++it) replaceAll("{" + it->first + "}", it->second);
  for (auto& [var, value] : ctx.vars) replaceAll("{" + var + "}", std::to_string(value));
  return s;
}

// Far beyond any position, size or count a screen has; also keeps every conversion to
// float and int defined.
constexpr double kMaxMagnitude = 1e7;
// Copies one repeat entry makes, and nodes one layout may have: a typo such as "to": 100000
// is refused at load instead of building a tree that exhausts memory.
constexpr int kMaxRepeat = 1000;
constexpr int kMaxNodes = 50000;

float num(const Ctx& ctx, const std::string& where, const json& j) {
  if (!j.is_number()) fail(ctx, where, "expected a number");
  const double v = j.get<double>();
  // Checked as a double, before the narrowing, and written as a negated range so that a NaN would
  // fail too.
  if (!(v >= -kMaxMagnitude && v <= kMaxMagnitude)) fail(ctx, where, "a number from -10000000 to 10000000");
  return static_cast<float>(v);
}

int whole(const Ctx& ctx, const std::string& where, const json& j) {
  const float v = num(ctx, where, j);
  // A float holds whole numbers exactly up to 16777216, above the limit num enforces, so whole
  // numbers survive the round trip; 2.5 becomes 2 and is refused, while 2.0 passes.
  if (v != static_cast<float>(static_cast<int>(v))) fail(ctx, where, "expected a whole number");
  return static_cast<int>(v);
}

std::vector<float> nums(const Ctx& ctx, const std::string& where, const json& j, size_t n) {
  if (!j.is_array() || j.size() != n) fail(ctx, where, "expected an array of " + std::to_string(n) + " numbers");
  std::vector<float> out;
  for (auto& e : j) out.push_back(num(ctx, where, e));
  return out;
}

std::string str(const Ctx& ctx, const std::string& where, const json& j) {
  if (!j.is_string()) fail(ctx, where, "expected a string");
  return substitute(ctx, j.get<std::string>());
}

bool boolean(const Ctx& ctx, const std::string& where, const json& j) {
  if (!j.is_boolean()) fail(ctx, where, "expected true or false");
  return j.get<bool>();
}

Color color(const Ctx& ctx, const std::string& where, const json& j) {
  std::string s = str(ctx, where, j);
  auto hex = [&](size_t i) {
    int v = 0;
    for (size_t k = i; k < i + 2; ++k) {
      char c = s[k];
      int d = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
      if (d < 0) fail(ctx, where, "bad colour " + s);
      v = v * 16 + d;
    }
    return static_cast<unsigned char>(v);
  };
  // Must come before the hex calls, which index the string without a bounds check. "#ff8000" then
  // gives 255, 128, 0 and, having no alpha digits, alpha 255.
  if ((s.size() != 7 && s.size() != 9) || s[0] != '#') fail(ctx, where, "colour must be #rrggbb or #rrggbbaa");
  return Color{hex(1), hex(3), hex(5), s.size() == 9 ? hex(7) : static_cast<unsigned char>(255)};
}

NodeKind kindOf(const Ctx& ctx, const std::string& where, const std::string& k) {
  static const std::map<std::string, NodeKind> kinds = {
      {"panel", NodeKind::Panel},   {"image", NodeKind::Image},   {"text", NodeKind::Text},
      {"button", NodeKind::Button}, {"input", NodeKind::Input},   {"slider", NodeKind::Slider},
      {"scroll", NodeKind::Scroll}, {"video", NodeKind::Video}};
  auto it = kinds.find(k);
  if (it == kinds.end()) fail(ctx, where, "unknown kind '" + k + "'");
  return it->second;
}

Anchor anchorOf(const Ctx& ctx, const std::string& where, const std::string& a) {
  static const std::map<std::string, Anchor> anchors = {
      {"tl", Anchor::TopLeft}, {"t", Anchor::Top},     {"tr", Anchor::TopRight},  {"l", Anchor::Left},
      {"c", Anchor::Center},   {"r", Anchor::Right},   {"bl", Anchor::BottomLeft}, {"b", Anchor::Bottom},
      {"br", Anchor::BottomRight}, {"fill", Anchor::Fill}};
  auto it = anchors.find(a);
  if (it == anchors.end()) fail(ctx, where, "unknown anchor '" + a + "'");
  return it->second;
}

HandlerRef handler(const Ctx& ctx, const std::string& where, const json& j) {
  HandlerRef h;
  if (j.is_string()) {
    h.call = substitute(ctx, j.get<std::string>());  // may become "" through a parameter: no handler
    return h;
  }
  // The contains check has to come first, because operator[] on a const json object must not be
  // used with an absent key.
  if (!j.is_object() || !j.contains("call")) fail(ctx, where, "a handler is a name or {\"call\": name, \"arg\": value}");
  for (auto& [k, v] : j.items())
    if (k != "call" && k != "arg") fail(ctx, where, "unknown handler key '" + k + "'");
  h.call = str(ctx, where, j["call"]);
  if (j.contains("arg")) {
    const json& a = j["arg"];
    // Asked before is_number, which is true for integers as well: 3 is stored as an int, 3.0 as a
    // float.
    if (a.is_number_integer()) {
      h.arg = whole(ctx, where, a);
    } else if (a.is_number()) {
      h.arg = num(ctx, where, a);
    } else if (a.is_string()) {
      const std::string raw = a.get<std::string>();
      bool wholeVar = false;
      // Compares the text before substitution, as afterwards "{k}" could not be told from a
      // literal "5". With k = 5, "{k}" gives the int 5 and "row{k}" the string "row5".
      for (auto& [var, value] : ctx.vars)
        if (raw == "{" + var + "}") {
          h.arg = value;
          wholeVar = true;
        }
      if (!wholeVar) h.arg = substitute(ctx, raw);
    } else {
      fail(ctx, where, "a handler argument is a number or a string");
    }
  }
  return h;
}

// Declared ahead because parseNode and parseNodes call each other through parseEntry.
void parseNodes(Ctx& ctx, const std::string& where, const json& j, Node& parent);

std::unique_ptr<Node> parseNode(Ctx& ctx, const std::string& where, const json& j) {
  if (!j.is_object()) fail(ctx, where, "a node is an object");
  if (!j.contains("name")) fail(ctx, where, "node without a name");
  // Name and kind are read ahead of the other keys: the constructor needs both, and the name goes
  // into the place reported by later errors.
  const std::string name = str(ctx, where, j["name"]);
  const std::string here = where + "/" + name;
  // Counted for the whole layout, across includes and repeats; the 50000th node still passes.
  if (++ctx.nodes > kMaxNodes) fail(ctx, here, "a layout has at most 50000 nodes");
  auto node = std::make_unique<Node>(name, kindOf(ctx, here, j.contains("kind") ? str(ctx, here, j["kind"]) : "panel"));
  Node& n = *node;
  // json objects iterate in alphabetical key order, not file order. The slider depends on it:
  // "max" and "min" are set before "value", which would otherwise be clamped to the default range
  // 0 to 1, turning a value of 5 into 1.
  for (auto& [key, v] : j.items()) {
    const std::string at = here + "." + key;
    if (key == "name" || key == "kind" || key == "if") continue;
    else if (key == "tag") n.setTag(str(ctx, at, v));
    else if (key == "active") n.setActive(boolean(ctx, at, v));
    else if (key == "anchor") n.setAnchor(anchorOf(ctx, at, str(ctx, at, v)));
    else if (key == "pos") { auto p = nums(ctx, at, v, 2); n.setPosition({p[0], p[1]}); }
    else if (key == "size") { auto p = nums(ctx, at, v, 2); n.setSize({p[0], p[1]}); }
    else if (key == "insets") { auto p = nums(ctx, at, v, 4); n.setInsets({p[0], p[1], p[2], p[3]}); }
    else if (key == "scale") { auto p = nums(ctx, at, v, 3); n.setScale({p[0], p[1], p[2]}); }
    else if (key == "rotation") n.setRotation(num(ctx, at, v));
    else if (key == "spin") n.setSpin(num(ctx, at, v));
    else if (key == "text") n.setText(str(ctx, at, v));
    else if (key == "image") n.setImage(str(ctx, at, v));
    else if (key == "color") n.setColor(color(ctx, at, v));
    else if (key == "textColor") n.setTextColor(color(ctx, at, v));
    else if (key == "fontSize") n.setFontSize(whole(ctx, at, v));
    else if (key == "align") {
      std::string a = str(ctx, at, v);
      if (a == "left") n.setAlign(TextAlign::Left);
      else if (a == "center") n.setAlign(TextAlign::Center);
      else if (a == "right") n.setAlign(TextAlign::Right);
      else fail(ctx, at, "align is left, center or right");
    }
    else if (key == "bold") n.setBold(boolean(ctx, at, v));
    else if (key == "wrap") n.setWrap(boolean(ctx, at, v));
    else if (key == "radius") n.setCornerRadius(num(ctx, at, v));
    else if (key == "interactable") n.setInteractable(boolean(ctx, at, v));
    else if (key == "modal") n.setModal(boolean(ctx, at, v));
    else if (key == "password") n.setPassword(boolean(ctx, at, v));
    else if (key == "placeholder") n.setPlaceholder(str(ctx, at, v));
    else if (key == "maxLength") n.setMaxLength(whole(ctx, at, v));
    else if (key == "min") n.setMinValue(num(ctx, at, v));
    else if (key == "max") n.setMaxValue(num(ctx, at, v));
    else if (key == "value") n.setValue(num(ctx, at, v));
    else if (key == "wholeNumbers") n.setWholeNumbers(boolean(ctx, at, v));
    else if (key == "contentHeight") n.setContentHeight(num(ctx, at, v));
    else if (key == "onClick") n.onClick = handler(ctx, at, v);
    else if (key == "onValueChanged") n.onValueChanged = handler(ctx, at, v);
    else if (key == "onPointerDown") n.onPointerDown = handler(ctx, at, v);
    else if (key == "onPointerUp") n.onPointerUp = handler(ctx, at, v);
    else if (key == "children") {
      if (!v.is_array()) fail(ctx, at, "children is an array");
      // The children attach to n before n has a parent of its own; their parent pointers stay good
      // because moving the unique_ptr does not move the node.
      parseNodes(ctx, here, v, n);
    } else {
      fail(ctx, at, "unknown key '" + key + "'");
    }
  }
  return node;
}

// Adds what one entry of a children array stands for to `parent`: nothing, one node, or a run of
// copies.
void parseEntry(Ctx& ctx, const std::string& where, const json& e, Node& parent) {
  if (e.is_object() && e.contains("include")) {
    for (auto& [k, v] : e.items())
      if (k != "include" && k != "with") fail(ctx, where, "an include entry has only \"include\" and \"with\"");
    // The depth starts at 0, so nine nested includes pass and the tenth fails. This also ends a
    // file that includes itself.
    if (ctx.includeDepth > 8) fail(ctx, where, "includes nested too deep");
    const std::string inc = str(ctx, where, e["include"]);
    // Tests the text after substitution, since a parameter may supply part of the name. Two dots
    // are refused wherever they stand, so "a..b.json" is too.
    if (inc.find("..") != std::string::npos || (!inc.empty() && inc[0] == '/'))
      fail(ctx, where, "include names a file inside the layout folder");
    // With exceptions turned off, bad JSON comes back as a discarded value and can be reported as
    // a LayoutError with its place.
    json sub = json::parse(readFile(ctx, ctx.dir / inc), nullptr, false);
    if (sub.is_discarded()) fail(ctx, where, inc + " is not valid JSON");
    // Remembers the stack height, so that the resize below drops just the parameters this include
    // added.
    const size_t outer = ctx.params.size();
    if (e.contains("with")) {
      if (!e["with"].is_object()) fail(ctx, where, "\"with\" is an object of name: text");
      // The value is substituted before its own entry is added, so {"back": "{back}"} hands the
      // outer value on to the inner file.
      for (auto& [k, v] : e["with"].items()) ctx.params.emplace_back(k, str(ctx, where + ".with." + k, v));
    }
    ++ctx.includeDepth;
    // The included file is handled as a single entry, so its top level may itself be an include or
    // a repeat, but not an array.
    parseEntry(ctx, where + "<" + inc + ">", sub, parent);
    --ctx.includeDepth;
    ctx.params.resize(outer);
    return;
  }
  if (e.is_object() && e.contains("repeat")) {
    const json& r = e["repeat"];
    if (!r.is_object() || !e.contains("node")) fail(ctx, where, "repeat needs {\"repeat\": {...}, \"node\": {...}}");
    const std::string var = str(ctx, where, r.value("var", json("i")));
    for (auto& [k, v] : r.items())
      if (k != "var" && k != "from" && k != "to" && k != "columns" && k != "step")
        fail(ctx, where, "unknown repeat key '" + k + "'");
    if (!r.contains("to")) fail(ctx, where, "repeat needs \"to\"");
    const int from = whole(ctx, where, r.value("from", json(0)));
    const int to = whole(ctx, where, r["to"]);
    // Both ends lie within 10000000 of zero, so the sum cannot overflow. The range includes both
    // ends: 0 to 41 makes 42 copies. A "to" below "from" makes none and is no error.
    if (to - from + 1 > kMaxRepeat) fail(ctx, where, "a repeat makes at most 1000 copies");
    // At least 1, because the grid position below divides by it.
    const int columns = std::max(1, whole(ctx, where, r.value("columns", json(1))));
    auto step = nums(ctx, where, r.value("step", json::array({0, 0})), 2);
    for (int v = from; v <= to; ++v) {
      // In scope just while this copy is parsed, so nested children see the value and the next
      // sibling does not.
      ctx.vars.emplace_back(var, v);
      auto node = parseNode(ctx, where, e["node"]);
      ctx.vars.pop_back();
      const int i = v - from;
      Vec2 p = node->position();
      // The offset counts copies, not values, so the first copy keeps its place whatever "from"
      // is. With 7 columns and step [50, -60], copy 9 is in column 2, row 1 and moves by (100,
      // -60); y grows upwards, so rows going down need a negative step. Nodes anchored "fill"
      // ignore position and are not moved.
      node->setPosition({p.x + step[0] * static_cast<float>(i % columns), p.y + step[1] * static_cast<float>(i / columns)});
      parent.addChild(std::move(node));
    }
    return;
  }
  // "if": the node is left out when the text (after parameters) is empty.
  if (e.is_object() && e.contains("if") && str(ctx, where, e["if"]).empty()) return;
  parent.addChild(parseNode(ctx, where, e));
}

// Keeps the file's order, which matters: topmostModal takes the last shown modal node in tree
// order.
void parseNodes(Ctx& ctx, const std::string& where, const json& j, Node& parent) {
  for (const auto& e : j) parseEntry(ctx, where, e, parent);
}

}  // namespace

Layout parseLayout(const std::filesystem::path& layoutDir, const std::string& file, const std::string& text) {
  Ctx ctx{layoutDir, file};
  json j = json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) fail(ctx, "(file)", "not a JSON object");
  Layout layout;
  layout.file = file;
  for (auto& [key, v] : j.items()) {
    if (key == "scene") layout.scene = str(ctx, key, v);
    else if (key == "images") {
      if (!v.is_object()) fail(ctx, key, "images is an object of name: path");
      // No parameter or repeat variable is in scope here, so braces in these paths stay literal.
      for (auto& [name, path] : v.items()) layout.images[name] = str(ctx, "images." + name, path);
    } else if (key == "root") {
      // Goes straight to parseNode, so the root has to be a plain node, not an include or repeat
      // entry.
      layout.root = parseNode(ctx, "", v);
    } else {
      fail(ctx, key, "unknown key '" + key + "'");
    }
  }
  // Callers can count on a returned layout having a root.
  if (!layout.root) fail(ctx, "(file)", "no root node");
  return layout;
}

Layout loadLayoutFile(const std::filesystem::path& layoutDir, const std::string& file) {
  // Used just to name the file if reading fails; parseLayout makes its own for the parse.
  Ctx ctx{layoutDir, file};
  return parseLayout(layoutDir, file, readFile(ctx, layoutDir / file));
}

}  // namespace vorn::engine
