#pragma once
// Low-level drawing of the real host: textured and coloured quads, anti-aliased rounded
// rectangles, all through SDL_RenderGeometry so that any rotation applies to them.
// Coordinates are canvas units; the painter scales them to output pixels.
//
// With a recorder set, the painter draws nothing: it reports each primitive it would draw
// (its pixel bounds inside the current clip and a digest of everything that decides its
// pixels), so that a caller can find what changed since the last picture.

#include <SDL.h>

#include <cstddef>
#include <map>
#include <set>
#include <tuple>
#include <vector>

#include "engine/node.h"

namespace vorn::backend {

// A 2D affine map (x, y) -> (a x + c y + tx, b x + d y + ty), y down.
struct Affine {
  float a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
  engine::Vec2 apply(float x, float y) const { return {a * x + c * y + tx, b * x + d * y + ty}; }
  // this after o
  Affine operator*(const Affine& o) const {
    return {a * o.a + c * o.b, b * o.a + d * o.b, a * o.c + c * o.d, b * o.c + d * o.d, a * o.tx + c * o.ty + tx,
            b * o.tx + d * o.ty + ty};
  }
  bool isIdentity() const { return a == 1 && b == 0 && c == 0 && d == 1 && tx == 0 && ty == 0; }
  bool hasRotation() const { return b != 0 || c != 0; }
  // A rotation by `degrees` counter-clockwise (as seen on screen) about (cx, cy).
  static Affine rotationAbout(float cx, float cy, float degrees);
};

// Receives the primitives of a recording pass.
class PaintRecorder {
 public:
  virtual ~PaintRecorder() = default;
  // `bounds`: output pixels the primitive may touch (already clipped, never empty);
  // `digest`: equal for primitives that draw the same pixels; `cover`: output pixels it
  // paints over completely, opaque (inside the clip), or nullptr.
  virtual void primitive(const SDL_Rect& bounds, std::size_t digest, const SDL_Rect* cover) = 0;
};

class Painter {
 public:
  explicit Painter(SDL_Renderer* renderer) : r_(renderer) {}
  ~Painter();
  Painter(const Painter&) = delete;
  Painter& operator=(const Painter&) = delete;

  // Output pixels per canvas unit; set once a frame.
  void setScale(float pxPerUnit) { px_ = pxPerUnit; }
  float scale() const { return px_; }
  SDL_Renderer* renderer() const { return r_; }
  // Multiplies into the alpha of everything drawn until it changes (fading objects).
  void setOpacity(float o) { opacity_ = o; }
  float opacity() const { return opacity_; }

  void fillRect(const engine::Rect& r, const Affine& xf, SDL_Color c);
  void roundedRect(const engine::Rect& r, float radius, const Affine& xf, SDL_Color c);
  // `uv` is the part of the texture to draw, in 0..1. `stable`: the texture lives until
  // dropCaches() (images, not texts), so scaled copies of it may be kept.
  void texture(SDL_Texture* tex, const engine::Rect& r, const Affine& xf, SDL_Color tint,
               SDL_FRect uv = {0, 0, 1, 1}, bool stable = false);
  // Only the part inside the rectangle is drawn until the matching pop; nested clips
  // intersect. Axis-aligned, in canvas units.
  void pushClip(const engine::Rect& r);
  void popClip();
  // Like pushClip, in output pixels.
  void pushClipPx(const SDL_Rect& px);
  // Forgets the textures made for the current output scale (after a resize) and the
  // scaled copies of other textures (before those go).
  void dropCaches();
  // SDL's software renderer draws (see copy()).
  void setSoftware(bool software) { software_ = software; }
  // Once a frame: drops scaled copies not drawn for a while.
  void endFrame();
  // nullptr: draw; otherwise only report to the recorder (see above).
  void setRecorder(PaintRecorder* recorder) { rec_ = recorder; }
  bool recording() const { return rec_ != nullptr; }
  // While muted, primitives are neither drawn nor recorded; clips and opacity still
  // follow the calls (for skipping what a later opaque primitive hides).
  void setMuted(bool muted) { muted_ = muted; }
  bool muted() const { return muted_; }

 private:
  SDL_Texture* cornerTexture(int radiusPx);
  SDL_FPoint toPx(engine::Vec2 p) const { return {p.x * px_, p.y * px_}; }
  // Reports a primitive of `kind` covering `r` under `xf` (canvas units) to the recorder,
  // known by its corners, the scale, the clip and `look` (a digest of what it draws);
  // nothing when it lies outside the clip.
  // `opaque`: it paints every pixel of its rectangle with full opacity.
  void record(const engine::Rect& r, const Affine& xf, std::size_t kind, std::size_t look, bool opaque = false);
  void applyClip();
  void drawTexture(SDL_Texture* tex, const engine::Rect& r, const Affine& xf, SDL_Color tint, SDL_FRect uv, bool stable);
  void copy(SDL_Texture* tex, const SDL_Rect& src, const SDL_FRect& d, bool stable);
  // The part `src` of a stable texture scaled whole to w x h pixels, made once and kept
  // while it is drawn; nullptr if it cannot be made.
  SDL_Texture* scaledCopy(SDL_Texture* tex, const SDL_Rect& src, int w, int h);
  // Gives `t` the colour and alpha modulation and blend mode of `tex`.
  static void modsLike(SDL_Texture* t, SDL_Texture* tex);
  // Software renderer: a turned (evenly scaled) stable texture drawn as a rotated copy of
  // a scaled copy; false when the transform is no such turn (then triangles draw it).
  bool turnedCopy(SDL_Texture* tex, const engine::Rect& r, const Affine& xf, SDL_Color tint, SDL_FRect uv);
  // The scaled copy `t` (w x h) turned clockwise by `degrees` (0 to 90) into a picture of
  // its turned bounds, made the second time that angle is drawn and kept (as pixels) while
  // drawn; nullptr before that, or when it cannot be made. A picture turning in steps
  // comes back to the same few angles each quarter turn and then costs a plain copy
  // instead of a smooth rotation; one turning smoothly never repeats an angle and is
  // drawn as before.
  struct Turned {
    std::vector<Uint32> pixels;  // ARGB8888, w x h; empty: seen once
    int w, h;                    // the part kept: all the visible pixels
    int wholeW, wholeH, x, y;    // the turned copy, and where the part lies in it
    long lastUsed;
    bool kept() const { return !pixels.empty(); }
  };
  const Turned* quarterTurned(SDL_Texture* t, int w, int h, int milliDegrees);
  // A kept copy turned on by `quarters` (0 to 3) whole clockwise quarter turns, in a
  // streaming texture of its size kept for the next picture; `at`: where it lies in the
  // whole copy turned so. nullptr if none.
  SDL_Texture* staged(const Turned& e, int quarters, SDL_Rect* at);
  void dropTurned(SDL_Texture* source);
  SDL_Renderer* r_;
  PaintRecorder* rec_ = nullptr;
  bool muted_ = false;
  bool software_ = false;
  using ScaledKey = std::tuple<SDL_Texture*, int, int, int, int, int, int>;
  struct Scaled {
    SDL_Texture* tex;
    long lastUsed;
  };
  std::map<ScaledKey, Scaled> scaled_;
  std::set<SDL_Texture*> shown_;  // stable textures recorded this frame
  std::map<std::pair<SDL_Texture*, int>, Turned> turned_;  // (scaled copy, thousandths of a degree)
  int turnedCopies_ = 0;
  std::map<std::pair<int, int>, SDL_Texture*> staging_;  // by size
  long frame_ = 0;
  float px_ = 1;
  float opacity_ = 1;
  SDL_Color faded(SDL_Color c) const {
    if (opacity_ < 1) c.a = static_cast<Uint8>(static_cast<float>(c.a) * opacity_ + 0.5f);
    return c;
  }
  std::map<int, SDL_Texture*> corners_;
  std::vector<SDL_Rect> clips_;
};

}  // namespace vorn::backend
