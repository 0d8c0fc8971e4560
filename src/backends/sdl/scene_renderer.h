#pragma once
// Draws a scene's object tree: panels (colour, rounded corners), images, texts, buttons
// with a pressed look, text inputs (placeholder, password bullets, focus ring, caret,
// input-method composition inline), sliders, clipped scroll views. Node scale is in the
// node rectangles; rotation turns a node and its children about the node's centre.

#include <optional>
#include <string>

#include "backends/sdl/image_cache.h"
#include "backends/sdl/painter.h"
#include "backends/sdl/text_cache.h"
#include "backends/sdl/video_surfaces.h"
#include "engine/scene.h"

namespace vorn::backend {

struct DrawState {
  Script script = Script::Simplified;
  bool caretOn = true;
  std::string composition;   // text being composed by the input method, for the focused input
  int compositionCursor = -1;  // caret inside the composition in characters; < 0: at its end
};

class SceneRenderer {
 public:
  SceneRenderer(Painter& painter, TextCache& texts, ImageCache& images)
      : painter_(painter), texts_(texts), images_(images) {}

  void draw(engine::Scene& scene, engine::Vec2 canvas, const DrawState& state);
  // Where the pictures of playing videos are turned into textures; none: videos stay black.
  void setVideoSurfaces(VideoSurfaces* v) { videos_ = v; }
  // The rectangle of the focused input in the last draw (canvas units), for placing the
  // input method's candidate window.
  std::optional<engine::Rect> focusedInputRect() const { return focusedRect_; }
  // Draws the caret of the focused input where the last draw put it (also when that
  // draw left the caret out): a blink then needs no full redraw.
  void drawCaret();

  // A digest of everything the next draw would show; equal digests draw equal pictures
  // (the caret's blink aside).
  static std::size_t signature(engine::Scene& scene, engine::Vec2 canvas, const DrawState& state);

 private:
  void drawNode(engine::Node& n, const Affine& parentXf);
  void drawBox(engine::Node& n, const engine::Rect& r, engine::Vec2 scale, const Affine& xf, float shade, float alpha);
  void drawText(engine::Node& n, const engine::Rect& r, engine::Vec2 scale, const Affine& xf);
  void drawInput(engine::Node& n, const engine::Rect& r, engine::Vec2 scale, const Affine& xf);
  void drawSlider(engine::Node& n, const engine::Rect& r, engine::Vec2 scale, const Affine& xf);
  void drawPlaceholder(const engine::Rect& r, const Affine& xf);
  // Draws `tex` with its top-left at (x, y), `scale` times its pixel size, snapped to
  // whole pixels when nothing turns or scales it.
  void drawTextTexture(const TextTexture& tex, float x, float y, engine::Vec2 scale, const Affine& xf, SDL_Color c);

  Painter& painter_;
  TextCache& texts_;
  ImageCache& images_;
  VideoSurfaces* videos_ = nullptr;
  engine::Scene* scene_ = nullptr;
  engine::Vec2 canvas_;
  const DrawState* state_ = nullptr;
  std::optional<engine::Rect> focusedRect_;
  struct Caret {
    engine::Rect rect;
    Affine xf;
    SDL_Color color;
  };
  std::optional<Caret> caret_;
};

}  // namespace vorn::backend
