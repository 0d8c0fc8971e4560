#pragma once
// Damage drawing: the last picture is kept in a texture, and each frame only the regions
// whose nodes changed since are drawn again into it, clipped; the caret blinks on top of
// it. A region mostly covered by one opaque node is drawn beneath that cover only around
// it, then from the covering node on over the whole region. On SDL's software renderer,
// whose window surface keeps its pixels between presents, only the redrawn regions are
// copied to the window; other renderers get the whole picture each frame.

#include <SDL.h>

#include <cstddef>
#include <vector>

#include "backends/sdl/image_cache.h"
#include "backends/sdl/painter.h"
#include "backends/sdl/scene_renderer.h"
#include "backends/sdl/video_surfaces.h"
#include "engine/runtime.h"

namespace vorn::backend {

class PictureDrawer {
 public:
  PictureDrawer(SDL_Renderer* renderer, bool software, Painter& painter, ImageCache& images, SceneRenderer& scenes,
                VideoSurfaces& videos)
      : renderer_(renderer), software_(software), painter_(painter), images_(images), scenes_(scenes), videos_(videos) {}
  ~PictureDrawer();
  PictureDrawer(const PictureDrawer&) = delete;
  PictureDrawer& operator=(const PictureDrawer&) = delete;

  // Draws the runtime's scene into the renderer's back buffer; `state.caretOn` is
  // ignored, `caret` says whether the caret shows. False when there was no scene to draw
  // (the back buffer is cleared).
  bool draw(engine::Runtime& rt, engine::Vec2 canvas, DrawState state, bool caret);
  // After draw(): the rectangles of the back buffer that changed since the last draw,
  // when the back buffer is the window's own surface and held the last picture (SDL's
  // software renderer), so that only they need showing; nullptr: show all of it.
  const std::vector<SDL_Rect>* changedRects() const { return windowWhole_ ? nullptr : &windowRects_; }
  // The next picture is drawn whole (a new size, lost render targets).
  void invalidate() { valid_ = false; }
  // The renderer's device is gone, and every texture with it.
  void dropTexture();

 private:
  void clear();
  bool ensurePicture(int ow, int oh);
  Uint32 pictureFormat() const;
  void drawDamage(engine::Scene& scene, engine::Vec2 canvas, const DrawState& state, const Damage& damage, int ow,
                  int oh);
  void drawRegion(engine::Scene& scene, engine::Vec2 canvas, const DrawState& state, const SDL_Rect& r);
  void drawPart(engine::Scene& scene, engine::Vec2 canvas, const DrawState& state, const SDL_Rect& r,
                const engine::Node* from, const engine::Node* until);
  // A region where only a picture turning in steps changed: what lies beneath the picture
  // within the square it sweeps is kept once (the backdrop) and copied back each time,
  // then the picture and what lies above it are drawn. False when the region is not in
  // that square (then it is drawn as any other).
  bool drawTurning(engine::Scene& scene, engine::Vec2 canvas, const DrawState& state, const SDL_Rect& r,
                   const engine::Node& turning);
  void dropBackdrop();

  SDL_Renderer* renderer_;
  bool software_;
  Painter& painter_;
  ImageCache& images_;
  SceneRenderer& scenes_;
  VideoSurfaces& videos_;
  SDL_Texture* picture_ = nullptr;
  int pictureW_ = 0, pictureH_ = 0;
  bool valid_ = false;
  size_t sceneLoads_ = 0;  // scene loads when the picture was drawn
  // SDL's software renderer draws into the window's own surface, which keeps its pixels
  // from one present to the next: while it holds the last picture (no caret on it), only
  // the regions drawn again need copying. Other renderers' back buffers are undefined
  // after a present and get the whole picture each time.
  bool backHoldsPicture_ = false;
  // What draw() changed in the window's surface (see changedRects()).
  std::vector<SDL_Rect> windowRects_;
  bool windowWhole_ = true;
  // The backdrop of a turning picture: valid while that picture alone changes.
  SDL_Texture* backdrop_ = nullptr;
  const engine::Node* backdropOf_ = nullptr;
  SDL_Rect backdropRect_{0, 0, 0, 0};
};

}  // namespace vorn::backend
