#pragma once
// Layout files: one JSON file per scene, loaded into a Node tree.
//
//   { "scene": "Login",
//     "images": { "imgRememberOn": "common/switch_on.png", ... },   image values the controller reads
//     "root":   { node } }
//
// A node: "name", "kind" (panel|image|text|button|input|slider|scroll|video, default panel),
// "tag", "active", "anchor" (tl|t|tr|l|c|r|bl|b|br|fill), "pos" [x,y], "size" [w,h],
// "insets" [l,t,r,b], "scale" [x,y,z], "rotation", "spin" (degrees/s while shown), "text", "image", "color" "#rrggbb[aa]",
// "textColor", "fontSize", "align" (left|center|right), "bold", "wrap", "radius",
// "interactable", "password", "placeholder", "maxLength", "min", "max", "value",
// "wholeNumbers", "contentHeight", "modal" (while shown, input and focus reach only what
// lies inside it), handlers "onClick", "onValueChanged", "onPointerDown", "onPointerUp"
// (a handler name, or {"call": name, "arg": int|float|string}), "children".
//
// Two helpers keep files short:
//   {"include": "frame/header.json", "with": {"back": "startSelectA"}}   inserts the node of another
//       file of the layout folder; "{back}" in its texts becomes "startSelectA". A handler
//       that becomes "" is no handler, and a node whose "if" becomes "" is left out;
//   {"repeat": {"var": "k", "from": 0, "to": 41, "columns": 7, "step": [dx, dy]}, "node": {...}}
//       inserts one copy per value; "{k}" in any text is replaced by the value (an "arg" of
//       exactly "{k}" becomes an int) and copy i is moved by (i mod columns, i div columns) steps.
// Unknown keys are errors, so a typo is found when the scene loads.

#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include "engine/node.h"

namespace vorn::engine {

class LayoutError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Layout {
  std::string file;   // file name, for messages
  std::string scene;
  std::map<std::string, std::string> images;
  std::unique_ptr<Node> root;
};

// Loads layouts/<dir>/<file>; throws LayoutError naming the file and the bad entry.
Layout loadLayoutFile(const std::filesystem::path& layoutDir, const std::string& file);
Layout parseLayout(const std::filesystem::path& layoutDir, const std::string& file, const std::string& text);

}  // namespace vorn::engine
