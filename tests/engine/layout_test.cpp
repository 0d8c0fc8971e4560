/*
 * Checks how a layout's JSON text becomes a tree of nodes, and where those nodes then lie on the
 * canvas. Each test hands its text to parse(), which calls parseLayout under one fixed file name.
 * The Layout tests look nodes up by name or tag in the result, or expect a LayoutError. The
 * Geometry tests pass the tree on to worldRect, scrollViewport and hitTest with a canvas of 1280 x
 * 720. Positions in a layout count y upward from the anchor, while canvas rectangles count it
 * downward from the top edge.
 */
#include "engine/layout.h"
#include "engine/runtime.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace vorn::engine {
namespace {

// The fixed name "T.json" is what error messages start with, so the table of mistakes below relies
// on it. The folder matters to a layout with an include, which is looked up there.
Layout parse(const std::string& text, const std::filesystem::path& dir = std::filesystem::temp_directory_path()) {
  return parseLayout(dir, "T.json", text);
}

TEST(Layout, ReadsNodesWithTheirPropertiesAndHandlers) {
  Layout l = parse(R"({"scene": "T", "images": {"imgOn": "common/on.png"},
    "root": {"name": "Canvas", "anchor": "fill", "children": [
      {"name": "m_panel", "tag": "panel", "active": false, "pos": [10, -20], "size": [300, 200], "color": "#112233",
       "children": [{"name": "Text", "kind": "text", "text": "hi", "fontSize": 20, "align": "left"}]},
      {"name": "s", "kind": "slider", "min": 0, "max": 10, "value": 12, "onValueChanged": "moved"},
      {"name": "b", "kind": "button", "onClick": {"call": "go", "arg": 2.5}}]}})");
  EXPECT_EQ(l.images.at("imgOn"), "common/on.png");
  Node* p = l.root->find("m_panel");
  ASSERT_NE(p, nullptr);
  EXPECT_FALSE(p->activeSelf());
  EXPECT_EQ(p->position(), (Vec2{10, -20}));
  // Six hex digits give no alpha, so the colour comes out opaque (255).
  EXPECT_EQ(p->color(), (Color{0x11, 0x22, 0x33, 255}));
  EXPECT_EQ(l.root->findByTag("panel"), p);
  ASSERT_NE(p->child("Text"), nullptr);
  EXPECT_EQ(p->child("Text")->text(), "hi");
  EXPECT_EQ(l.root->find("s")->value(), 10);  // clamped to its maximum
  EXPECT_EQ(l.root->find("s")->onValueChanged.call, "moved");
  // The argument is a variant: 2.5 is held as a float, and std::get would throw if it were held as
  // an int.
  EXPECT_EQ(std::get<float>(l.root->find("b")->onClick.arg), 2.5f);
}

TEST(Layout, RepeatMakesNamedCopiesOnAGrid) {
  // "to" is inclusive, so 0 to 13 makes 14 copies. With 7 columns, copy 8 falls in column 8 % 7 =
  // 1 and row 8 / 7 = 1, which moves it from (-300, 100) by 1 x 100 and 1 x -50 to (-200, 50). The
  // raw string needs the delimiter J because the node's name contains a parenthesis followed by a
  // quote, which would end a plain one.
  Layout l = parse(R"J({"root": {"name": "Canvas", "children": [
      {"repeat": {"var": "k", "from": 0, "to": 13, "columns": 7, "step": [100, -50]},
       "node": {"name": "ButtonDay ({k})", "kind": "button", "pos": [-300, 100], "onClick": {"call": "showNote", "arg": "{k}"},
                "children": [{"name": "Text", "kind": "text", "text": "{k}"}]}}]}})J");
  ASSERT_EQ(l.root->children().size(), 14u);
  Node* n = l.root->find("ButtonDay (8)");
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->position(), (Vec2{-200, 50}));  // column 1, row 1
  // The layout writes the argument as the string "{k}", yet after substitution it must be the int
  // 8, or a handler taking an int could not receive it.
  EXPECT_EQ(std::get<int>(n->onClick.arg), 8);
  EXPECT_EQ(n->child("Text")->text(), "8");
}

TEST(Layout, IncludeInsertsAnotherFileOfTheFolder) {
  auto dir = std::filesystem::temp_directory_path() / ("vorn_layout_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir / "frame");
  // The temporary stream closes at the end of the statement, so the text is on disk before parse()
  // reads it.
  std::ofstream(dir / "frame" / "header.json") << R"({"name": "Header", "children": [{"name": "m_logout"}]})";
  Layout l = parse(R"({"root": {"name": "Canvas", "children": [{"include": "frame/header.json"}]}})", dir);
  EXPECT_NE(l.root->find("m_logout"), nullptr);
  EXPECT_THROW(parse(R"({"root": {"name": "C", "children": [{"include": "../x.json"}]}})", dir), LayoutError);
  std::filesystem::remove_all(dir);
}

TEST(Layout, MistakesAreNamedWithTheFileAndPlace) {
  // The place is a path of node names, with ".key" added when one property is at fault. A mistake
  // in a repeat, or in a node without a name, is reported at the parent, here "/C".
  struct Case {
    const char* text;
    const char* place;    // the message begins "layout T.json: " + place + ": "
    const char* problem;  // and then names the problem
  } bad[] = {
      {R"({"root": {"name": "C", "children": [{"name": "x", "colour": "#fff"}]}})", "/C/x.colour", "unknown key 'colour'"},
      {R"({"root": {"name": "C", "children": [{"name": "x", "kind": "buton"}]}})", "/C/x", "unknown kind 'buton'"},
      {R"({"root": {"name": "C", "children": [{"name": "x", "pos": [1]}]}})", "/C/x.pos", "2 numbers"},
      {R"({"root": {"name": "C", "children": [{"name": "x", "color": "red"}]}})", "/C/x.color", "#rrggbb"},
      {R"({"root": {"name": "C", "children": [{"name": "P", "children": [{"name": "In", "size": "big"}]}]}})",
       "/C/P/In.size", "2 numbers"},
      {R"({"root": {"name": "C", "children": [{"kind": "text"}]}})", "/C", "without a name"},
      {R"({"roots": {}})", "roots", "unknown key 'roots'"},
      {R"(not json)", "(file)", "JSON"},
      // Found by fuzzing: each of these escaped as another exception, ran into undefined
      // float conversions or built millions of nodes.
      {R"({"root": {"name": "C", "children": [{"repeat": {"from": 0}, "node": {"name": "x"}}]}})", "/C",
       "needs \"to\""},
      {R"({"root": {"name": "C", "children": [{"repeat": {"to": 3, "tzo": 3}, "node": {"name": "x"}}]}})", "/C",
       "unknown repeat key 'tzo'"},
      {R"({"root": {"name": "C", "children": [{"repeat": {"from": -5, "to": 5000}, "node": {"name": "x"}}]}})", "/C",
       "at most 1000 copies"},
      {R"({"root": {"name": "C", "children": [{"repeat": {"to": 2.5}, "node": {"name": "x"}}]}})", "/C",
       "whole number"},
      {R"({"root": {"name": "C", "children": [{"name": "x", "rotation": 1e300}]}})", "/C/x.rotation",
       "from -10000000 to 10000000"},
      {R"({"root": {"name": "C", "children": [{"name": "x", "fontSize": -1e40}]}})", "/C/x.fontSize",
       "from -10000000 to 10000000"},
      {R"({"root": {"name": "C", "children": [{"name": "x", "onClick": {"call": "f", "arg": 99999999999}}]}})",
       "/C/x.onClick", "from -10000000 to 10000000"},
  };
  for (const auto& c : bad) {
    try {
      parse(c.text);
      // ADD_FAILURE does not leave the test, so the remaining cases still run after one is wrongly
      // accepted.
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const LayoutError& e) {
      const std::string what = e.what();
      const std::string head = std::string("layout T.json: ") + c.place + ": ";
      EXPECT_EQ(what.substr(0, head.size()), head) << what;
      // The search starts behind the head, so that a word which is also part of the place, such as
      // "roots", cannot pass for the description of the problem.
      EXPECT_NE(what.find(c.problem, head.size()), std::string::npos) << what;
    }
  }
}

TEST(Layout, NestedRepeatsBeyondFiftyThousandNodesAreRefused) {
  // 1000 x 1000 copies: each repeat is within its bound, the whole is not.
  const std::string inner = R"({"repeat": {"var": "b", "to": 999}, "node": {"name": "y{b}"}})";
  // Built in full this would be 1 root, 1000 outer and 1000 x 1000 inner nodes, 1001001 in all.
  const std::string text = R"({"root": {"name": "C", "children": [{"repeat": {"var": "a", "to": 999}, "node": {"name": "x{a}", "children": [)" +
                           inner + "]}}]}}";
  try {
    parse(text);
    ADD_FAILURE() << "accepted a million nodes";
  } catch (const LayoutError& e) {
    EXPECT_NE(std::string(e.what()).find("at most 50000 nodes"), std::string::npos) << e.what();
  }
}

TEST(Geometry, AnchorsScaleAndScrollPlaceNodesOnTheCanvas) {
  Layout l = parse(R"({"root": {"name": "Canvas", "anchor": "fill", "children": [
      {"name": "tl", "anchor": "tl", "pos": [50, -25], "size": [100, 50]},
      {"name": "c", "size": [200, 100], "scale": [2, 2, 1], "children": [{"name": "inner", "anchor": "tl", "pos": [10, -10], "size": [20, 20]}]},
      {"name": "list", "kind": "scroll", "size": [100, 100], "contentHeight": 300,
       "children": [{"name": "row", "anchor": "t", "pos": [0, -150], "size": [100, 20]}]}]}})");
  const Vec2 canvas{1280, 720};
  // The position is that of the node's centre: 50 right and 25 down from the corner, less half of
  // 100 x 50, puts the rectangle at 0, 0.
  Rect r = worldRect(*l.root->find("tl"), canvas);
  EXPECT_FLOAT_EQ(r.x, 0);
  EXPECT_FLOAT_EQ(r.y, 0);
  r = worldRect(*l.root->find("c"), canvas);
  EXPECT_FLOAT_EQ(r.w, 400);
  // Scaling works about the centre: 200 wide at scale 2 is 400, so the left edge is 640 - 200 =
  // 440.
  EXPECT_FLOAT_EQ(r.x, 440);
  r = worldRect(*l.root->find("inner"), canvas);
  EXPECT_FLOAT_EQ(r.x, 440);  // the child's offsets scale with its parent
  EXPECT_FLOAT_EQ(r.w, 40);
  Node* list = l.root->find("list");
  const float top = worldRect(*l.root->find("row"), canvas).y;
  // The range of scrolling is the content's height less the view's, 300 - 100 = 200, and a
  // normalized y of 0 is its lower end.
  list->setNormalizedPosition({0, 0});  // scrolled to the bottom: content moved up by 200
  EXPECT_FLOAT_EQ(worldRect(*l.root->find("row"), canvas).y, top - 200);
}

TEST(Geometry, ARoundedScrollViewShowsAndHitsItsRowsOnlyBetweenItsRoundedEnds) {
  // A list at canvas 440..840 x 210..510 with corners of 20, scrolled by 150: row2 lies
  // across its top edge (canvas 170..230), row3 inside (250..310).
  Layout l = parse(R"({"root": {"name": "Canvas", "anchor": "fill", "children": [
      {"name": "list", "kind": "scroll", "size": [400, 300], "radius": 20, "contentHeight": 600, "children": [
        {"name": "row2", "kind": "button", "anchor": "t", "pos": [0, -140], "size": [360, 60]},
        {"name": "row3", "kind": "button", "anchor": "t", "pos": [0, -220], "size": [360, 60]}]},
      {"name": "square", "kind": "scroll", "anchor": "tl", "pos": [50, -50], "size": [100, 100]}]}})");
  const Vec2 canvas{1280, 720};
  Node* list = l.root->find("list");
  // Content of 600 in a view of 300 leaves 300 to scroll, and half of that is the 150 named above.
  list->setNormalizedPosition({0, 0.5f});
  const Rect v = scrollViewport(*list, canvas);
  EXPECT_FLOAT_EQ(v.x, 440);
  // The viewport loses the corner radius at both ends: 210 + 20 = 230 at the top, and 300 - 2 x 20
  // = 260 in height.
  EXPECT_FLOAT_EQ(v.y, 230);
  EXPECT_FLOAT_EQ(v.w, 400);
  EXPECT_FLOAT_EQ(v.h, 260);
  const Rect sq = scrollViewport(*l.root->find("square"), canvas);
  EXPECT_FLOAT_EQ(sq.y, 0) << "a view without rounded corners shows all of itself";
  EXPECT_FLOAT_EQ(sq.h, 100);
  struct Case {
    float y;
    const char* hit;
  };
  // Row2 spans y 170 to 230, but the viewport starts at 230, so none of these points may hit it:
  // 200 is above the list, and 220 and 228 fall on the list's own rounded end.
  for (const Case c : {Case{200, nullptr}, Case{220, "list"}, Case{228, "list"}, Case{280, "row3"}}) {
    Node* n = hitTest(*l.root, canvas, 640, c.y);
    EXPECT_EQ(n ? n->name() : std::string("nothing"), c.hit ? c.hit : "nothing") << "at y " << c.y;
  }
}

}  // namespace
}  // namespace vorn::engine
