#pragma once
// Keeps a screen's content (one panel laid out for a 1280 x 720 canvas) between the header
// and the footer at every window shape: on a window wider than 16:9 the canvas is less
// than 720 units high, and the panel is scaled down about its centre (never up) and
// centred in the height that is left. The canvas is always 1280 units wide.

#include <algorithm>

#include "engine/node.h"

namespace vorn {

class ContentFit {
 public:
  // `height`: the panel's laid-out height, which fits a 720-unit canvas.
  ContentFit(engine::Node& content, float height) : content_(content), height_(height) {}

  // Fits the panel to a window of w x h pixels; does nothing when the shape is unchanged.
  void apply(int w, int h) {
    if (w <= 0 || h <= 0 || (w == w_ && h == h_)) return;
    w_ = w;
    h_ = h;
    const float canvasHeight = 1280.0f * static_cast<float>(h) / static_cast<float>(w);
    const float top = canvasHeight / 2 - kHeader - kGap;
    const float bottom = -canvasHeight / 2 + kFooter;
    const float s = std::clamp((top - bottom) / height_, 0.1f, 1.0f);
    content_.setScale({s, s, 1});
    content_.setPosition({content_.position().x, (top + bottom) / 2});
  }

 private:
  static constexpr float kHeader = 92;  // layouts/frame/header.json
  static constexpr float kGap = 12;
  static constexpr float kFooter = 56;  // the version texts at the foot, and a margin
  engine::Node& content_;
  float height_;
  int w_ = 0, h_ = 0;
};

}  // namespace vorn
