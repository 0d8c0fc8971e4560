/*
 * Chooses among three system cursors, made once and freed at the end, by the node under the
 * pointer and its ancestors.
 */
#include "backends/sdl/cursors.h"

namespace vorn::backend {

Cursors::Cursors()
    : arrow_(SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_ARROW)),
      hand_(SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_HAND)),
      ibeam_(SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_IBEAM)) {}

Cursors::~Cursors() {
  for (SDL_Cursor* c : {arrow_, hand_, ibeam_})
    if (c) SDL_FreeCursor(c);
}

void Cursors::update(engine::Runtime& rt, engine::Vec2 canvas, platform::Point p) {
  if (!rt.scene() || !arrow_) return;
  SDL_Cursor* want = arrow_;
  // Climbs from the node hit towards the root, so a plain node inside a button still gives the
  // hand; the nearest match decides.
  for (engine::Node* n = engine::hitTest(rt.scene()->root(), canvas, p.x, p.y); n; n = n->parent()) {
    if (n->kind() == engine::NodeKind::Input && n->interactable()) {
      want = ibeam_;
      break;
    }
    if ((n->kind() == engine::NodeKind::Button || n->kind() == engine::NodeKind::Slider) && n->interactable()) {
      want = hand_;
      break;
    }
  }
  // SDL is called only when the shape changes; a cursor that could not be made leaves the previous
  // one showing.
  if (want && want != current_) {
    SDL_SetCursor(want);
    current_ = want;
  }
}

}  // namespace vorn::backend
