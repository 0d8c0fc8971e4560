#pragma once
// Draws a scene's object tree: panels (colour, rounded corners), images, texts, buttons
// with a pressed look, text inputs (placeholder, password bullets, focus ring, caret,
// input-method composition inline), sliders, clipped scroll views. Node scale is in the
// node rectangles; rotation turns a node and its children about the node's centre.

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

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

// What differs between the last picture and the next one, in output pixels.
struct Damage {
  bool full = false;             // everything: a first picture, another scene or size
  std::vector<SDL_Rect> rects;   // otherwise these (none: the picture stands as it is)
  // The one changed node that is a picture turning in steps (Node::rotationStep), if any,
  // and where what is drawn before it (beneath it) changed.
  const engine::Node* turning = nullptr;
  std::vector<SDL_Rect> beneathTurning;
};

class SceneRenderer {
 public:
  SceneRenderer(Painter& painter, TextCache& texts, ImageCache& images)
      : painter_(painter), texts_(texts), images_(images) {}

  // Draws the tree. Only what lies inside the painter's clip reaches the pixels.
  // `from`: nothing is painted before this node; `until`: nothing from this node on.
  void draw(engine::Scene& scene, engine::Vec2 canvas, const DrawState& state, const engine::Node* from = nullptr,
            const engine::Node* until = nullptr);
  // After damage(): the last node, in drawing order, that paints most of `region` over
  // opaque, and in `cover` the part of `region` it surely paints. What lies beneath it
  // shows only outside `cover`: drawing the region from that node on, after drawing
  // what comes before it in the rest of the region, gives the same pixels as drawing
  // everything. nullptr when no node covers half of the region.
  const engine::Node* occluder(const SDL_Rect& region, SDL_Rect* cover) const;
  // Goes through the tree without drawing and compares every node's primitives (where
  // and what they draw) with those of the last call: the regions to draw again so that
  // a kept picture of the last call's state shows this one. `output`: pixel size.
  // A primitive is known by its geometry, colours, clip and texture (by address); a video
  // picture, which changes inside the same texture, also puts its number into its node's
  // record.
  Damage damage(engine::Scene& scene, engine::Vec2 canvas, const DrawState& state, SDL_Point output);
  // The next damage() is full (the kept picture is gone).
  void forgetPicture() { haveLast_ = false; }
  // Once a frame, after drawing.
  void endFrame() {
    texts_.endFrame();
    painter_.endFrame();
  }
  // Where the pictures of playing videos are turned into textures; none: videos stay black.
  void setVideoSurfaces(VideoSurfaces* v) { videos_ = v; }
  // The rectangle of the focused input in the last draw (canvas units), for placing the
  // input method's candidate window.
  std::optional<engine::Rect> focusedInputRect() const { return focusedRect_; }
  // Draws the caret of the focused input where the last draw put it (also when that
  // draw left the caret out): a blink then needs no full redraw. False: there is none.
  bool drawCaret();

  // Where to put the corners of damage rectangles that overlap into one (exposed for
  // tests): overlapping or touching rectangles merge; a total above `fullShare` of the
  // output becomes one full redraw.
  static Damage merge(std::vector<SDL_Rect> rects, SDL_Point output, float fullShare = 0.6f);

 private:
  // What one node drew in a recording pass.
  struct NodeRecord {
    std::size_t digest = 0;
    SDL_Rect bounds{0, 0, 0, 0};
    bool drew = false;
    int order = 0;                 // place in the drawing order
    SDL_Rect cover{0, 0, 0, 0};    // its largest opaque primitive's sure pixels (may be empty)
    unsigned pass = 0;             // the recording pass that wrote it
  };
  class Recorder : public PaintRecorder {
   public:
    NodeRecord* current = nullptr;
    int next = 0;
    void primitive(const SDL_Rect& bounds, std::size_t digest, const SDL_Rect* cover) override;
    // Something the current node's look depends on that its primitives do not show.
    void note(std::size_t v);
  };
  void beginNode(engine::Node& n);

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
  const engine::Node* from_ = nullptr;   // painting starts at this node (see draw())
  const engine::Node* until_ = nullptr;  // and stops at this one
  std::optional<engine::Rect> focusedRect_;
  struct Caret {
    engine::Rect rect;
    Affine xf;
    SDL_Color color;
  };
  std::optional<Caret> caret_;
  // Recording: the records of this pass and of the last one, by node. A map keeps the
  // entries of nodes not drawn in its pass (marked by an older pass number) so that the
  // next pass writes over them instead of allocating them again; they are swept out when
  // they outnumber the live ones.
  Recorder recorder_;
  std::unordered_map<const engine::Node*, NodeRecord> records_, last_;
  unsigned pass_ = 0, lastPass_ = 0;
  bool haveLast_ = false;
  const engine::Scene* lastScene_ = nullptr;
  SDL_Point lastOutput_{0, 0};
  engine::Vec2 lastCanvas_;
};

}  // namespace vorn::backend
