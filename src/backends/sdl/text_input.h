#pragma once
// Text input: SDL's text input (and with it the input method) runs only while an input
// of the scene has the focus; the composition the input method shows inline; the caret,
// on for half a second and off for half a second, shown again at every change; the
// input method's candidate window kept beside the field being typed in.
//
// Times are seconds on the host's clock, passed in.

#include <SDL.h>

#include <cmath>
#include <optional>
#include <string>

#include "backends/sdl/canvas_geometry.h"
#include "engine/runtime.h"

namespace vorn::backend {

class TextInput {
 public:
  static constexpr double kCaretHalfPeriod = 0.5;

  // After a frame: follows the focus of the scene (starting and stopping text input) and
  // restarts the caret's blink when the focused text changed.
  void sync(engine::Runtime& rt, double now);
  bool hasFocus() const { return focused_ != nullptr; }
  bool caretOn(double now) const { return std::fmod(now - caretEpoch_, 2 * kCaretHalfPeriod) < kCaretHalfPeriod; }
  // When the caret turns on or off next; < 0 without a focused input.
  double nextCaretToggle(double now) const;

  // While composing, the input method has the keys.
  bool composing() const { return !composition_.empty(); }
  const std::string& composition() const { return composition_; }
  int compositionCursor() const { return compositionCursor_; }
  void compose(std::string text, int cursor, double now);
  void endComposition();

  // Keeps the candidate window next to the focused field (canvas units).
  void placeCandidateWindow(const std::optional<engine::Rect>& field, const CanvasGeometry& geometry);

 private:
  engine::Node* focused_ = nullptr;
  engine::Scene* focusedScene_ = nullptr;
  std::string focusedText_;
  double caretEpoch_ = 0;
  std::string composition_;
  int compositionCursor_ = -1;
  SDL_Rect imeRect_{0, 0, 0, 0};
};

}  // namespace vorn::backend
