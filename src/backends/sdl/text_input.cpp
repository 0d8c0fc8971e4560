/*
 * Follows the scene's focus each frame and holds what the focused field needs: the composition,
 * the caret's clock and the candidate window's place. Changes of focus, text or composition
 * restart the caret's clock, so it shows at once.
 */
#include "backends/sdl/text_input.h"

#include <cmath>
#include <utility>

namespace vorn::backend {

void TextInput::sync(engine::Runtime& rt, double now) {
  engine::Node* f = rt.scene() ? rt.scene()->focused() : nullptr;
  if (f && (f->kind() != engine::NodeKind::Input || !f->activeInHierarchy())) f = nullptr;
  // The scene is compared as well, so changing scenes resets the state even with the same node
  // pointer or none.
  if (f != focused_ || rt.scene() != focusedScene_) {
    focused_ = f;
    focusedScene_ = rt.scene();
    endComposition();
    caretEpoch_ = now;
    // Restarting text input resets the input method's composition for the new field.
    if (SDL_IsTextInputActive()) SDL_StopTextInput();
    if (f) SDL_StartTextInput();
    // Cleared so that the new field's rectangle is sent again.
    imeRect_ = {0, 0, 0, 0};
  }
  if (f && f->text() != focusedText_) caretEpoch_ = now;  // the caret shows while typing
  focusedText_ = f ? f->text() : std::string();
}

double TextInput::nextCaretToggle(double now) const {
  if (!focused_) return -1;
  const double t = now - caretEpoch_;
  // With the epoch at 10.0 and now at 10.7, one half period has passed, so the next change is at
  // 11.0.
  return caretEpoch_ + (std::floor(t / kCaretHalfPeriod) + 1) * kCaretHalfPeriod;
}

void TextInput::compose(std::string text, int cursor, double now) {
  composition_ = std::move(text);
  compositionCursor_ = cursor;
  caretEpoch_ = now;
}

void TextInput::endComposition() {
  composition_.clear();
  compositionCursor_ = -1;
}

void TextInput::placeCandidateWindow(const std::optional<engine::Rect>& field, const CanvasGeometry& geometry) {
  if (!field) return;
  const SDL_Point a = geometry.toWindow({field->x, field->y});
  const SDL_Point b = geometry.toWindow({field->x + field->w, field->y + field->h});
  const SDL_Rect ime{a.x, a.y, b.x - a.x, b.y - a.y};
  // SDL is told only when the rectangle changes.
  if (ime.x != imeRect_.x || ime.y != imeRect_.y || ime.w != imeRect_.w || ime.h != imeRect_.h) {
    imeRect_ = ime;
    SDL_SetTextInputRect(&imeRect_);
  }
}

}  // namespace vorn::backend
