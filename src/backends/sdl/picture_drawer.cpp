#include "backends/sdl/picture_drawer.h"

#include <cmath>
#include <string>
#include <vector>

namespace vorn::backend {

namespace {

// The images of the nodes shown, for decoding them all at once before a whole picture.
std::vector<std::string> shownImages(engine::Scene& scene) {
  std::vector<std::string> out;
  std::vector<engine::Node*> stack{&scene.root()};
  while (!stack.empty()) {
    engine::Node* n = stack.back();
    stack.pop_back();
    if (!n->activeSelf()) continue;
    if (!n->image().empty()) out.push_back(n->image());
    for (auto& c : n->children()) stack.push_back(c.get());
  }
  return out;
}

}  // namespace

PictureDrawer::~PictureDrawer() {
  dropBackdrop();
  if (picture_) SDL_DestroyTexture(picture_);
}

void PictureDrawer::dropTexture() {
  dropBackdrop();
  if (picture_) SDL_DestroyTexture(picture_);
  picture_ = nullptr;
}

void PictureDrawer::dropBackdrop() {
  if (backdrop_) SDL_DestroyTexture(backdrop_);
  backdrop_ = nullptr;
  backdropOf_ = nullptr;
}

void PictureDrawer::clear() {
  backHoldsPicture_ = false;
  windowWhole_ = true;
  SDL_SetRenderDrawColor(renderer_, 30, 34, 40, 255);
  SDL_RenderClear(renderer_);
}

Uint32 PictureDrawer::pictureFormat() const {
  // SDL's software renderer copies between surfaces of one format row by row and converts
  // between any others pixel by pixel. The kept picture is only ever copied to the window
  // opaque, so on that renderer it takes the window's format when that has no alpha
  // (and the video pictures, 32-bit without alpha, copy into it as they are).
  if (software_) {
    SDL_Window* window = SDL_RenderGetWindow(renderer_);
    const Uint32 format = window ? SDL_GetWindowPixelFormat(window) : SDL_PIXELFORMAT_UNKNOWN;
    if (format != SDL_PIXELFORMAT_UNKNOWN && SDL_BYTESPERPIXEL(format) == 4 && !SDL_ISPIXELFORMAT_ALPHA(format) &&
        !SDL_ISPIXELFORMAT_FOURCC(format))
      return format;
  }
  return SDL_PIXELFORMAT_ARGB8888;
}

bool PictureDrawer::ensurePicture(int ow, int oh) {
  if (picture_ && (pictureW_ != ow || pictureH_ != oh)) {
    SDL_DestroyTexture(picture_);
    picture_ = nullptr;
  }
  if (!picture_ && SDL_RenderTargetSupported(renderer_)) {
    picture_ = SDL_CreateTexture(renderer_, pictureFormat(), SDL_TEXTUREACCESS_TARGET, ow, oh);
    if (picture_) SDL_SetTextureBlendMode(picture_, SDL_BLENDMODE_NONE);
    pictureW_ = ow;
    pictureH_ = oh;
    valid_ = false;
  }
  return picture_ != nullptr;
}

bool PictureDrawer::draw(engine::Runtime& rt, engine::Vec2 canvas, DrawState state, bool caret) {
  engine::Scene* scene = rt.scene();
  int ow = 0, oh = 0;
  SDL_GetRendererOutputSize(renderer_, &ow, &oh);
  if (!scene || ow <= 0 || oh <= 0) {
    clear();
    return false;
  }
  painter_.setScale(static_cast<float>(ow) / canvas.x);
  if (!ensurePicture(ow, oh)) {
    // No render targets: draw everything every time.
    clear();
    state.caretOn = caret;
    scenes_.draw(*scene, canvas, state);
    videos_.sweep();
    scenes_.endFrame();
    return true;
  }
  // The picture keeps what was drawn; only what changed since is drawn again, the caret
  // aside, which blinks on top of it.
  state.caretOn = false;
  // A new scene is drawn whole (it may even sit where the old one was in memory).
  if (rt.sceneHistory().size() != sceneLoads_) valid_ = false;
  sceneLoads_ = rt.sceneHistory().size();
  if (!valid_) {
    scenes_.forgetPicture();
    images_.prefetch(shownImages(*scene));
  }
  const Damage damage = scenes_.damage(*scene, canvas, state, {ow, oh});
  videos_.sweep();  // the pass above touched every video still shown
  // The backdrop holds while its turning picture turns and nothing beneath it changes.
  if (backdrop_ && (damage.full || (damage.turning && damage.turning != backdropOf_))) dropBackdrop();
  if (!damage.turning)
    for (const SDL_Rect& b : damage.rects)
      if (backdrop_ && SDL_HasIntersection(&b, &backdropRect_)) dropBackdrop();
  for (const SDL_Rect& b : damage.beneathTurning)
    if (backdrop_ && SDL_HasIntersection(&b, &backdropRect_)) dropBackdrop();
  if (damage.full || !damage.rects.empty()) drawDamage(*scene, canvas, state, damage, ow, oh);
  windowWhole_ = !(software_ && backHoldsPicture_ && !damage.full);
  windowRects_.clear();
  if (!windowWhole_) {
    for (const SDL_Rect& r : damage.rects) SDL_RenderCopy(renderer_, picture_, &r, &r);
    windowRects_ = damage.rects;
  } else {
    SDL_RenderCopy(renderer_, picture_, nullptr, nullptr);
  }
  backHoldsPicture_ = software_;
  if (caret && scenes_.drawCaret()) {
    backHoldsPicture_ = false;
    windowWhole_ = true;
  }
  scenes_.endFrame();
  return true;
}

void PictureDrawer::drawDamage(engine::Scene& scene, engine::Vec2 canvas, const DrawState& state, const Damage& damage,
                               int ow, int oh) {
  SDL_SetRenderTarget(renderer_, picture_);
  // A full redraw is one region: the whole output (a video in full screen covers it).
  const std::vector<SDL_Rect> whole{SDL_Rect{0, 0, ow, oh}};
  for (const SDL_Rect& r : damage.full ? whole : damage.rects)
    if (damage.full || !damage.turning || !drawTurning(scene, canvas, state, r, *damage.turning))
      drawRegion(scene, canvas, state, r);
  SDL_SetRenderTarget(renderer_, nullptr);
  valid_ = true;
}

void PictureDrawer::drawRegion(engine::Scene& scene, engine::Vec2 canvas, const DrawState& state, const SDL_Rect& r) {
  // A new video picture damages the video's rectangle, which it paints over opaque: the
  // background and frame beneath it are drawn again only around what it surely covers,
  // then the video and all above it over the whole rectangle (a scaled picture is never
  // cut into strips: the software renderer would sample each strip differently).
  SDL_Rect cover;
  const engine::Node* top = scenes_.occluder(r, &cover);
  if (!top) return drawPart(scene, canvas, state, r, nullptr, nullptr);
  const SDL_Rect edges[] = {
      {r.x, r.y, r.w, cover.y - r.y},                                        // above
      {r.x, cover.y + cover.h, r.w, r.y + r.h - cover.y - cover.h},          // below
      {r.x, cover.y, cover.x - r.x, cover.h},                                // left
      {cover.x + cover.w, cover.y, r.x + r.w - cover.x - cover.w, cover.h},  // right
  };
  for (const SDL_Rect& e : edges)
    if (e.w > 0 && e.h > 0) drawPart(scene, canvas, state, e, nullptr, top);
  drawPart(scene, canvas, state, r, top, nullptr);
}

bool PictureDrawer::drawTurning(engine::Scene& scene, engine::Vec2 canvas, const DrawState& state, const SDL_Rect& r,
                                const engine::Node& turning) {
  // The square the picture sweeps turning about its centre, a pixel more on each side.
  const engine::Rect w = engine::worldRect(turning, canvas);
  const float px = painter_.scale();
  const float half = std::hypot(w.w, w.h) * px / 2 + 1;
  const float cx = (w.x + w.w / 2) * px, cy = (w.y + w.h / 2) * px;
  SDL_Rect square{static_cast<int>(std::floor(cx - half)), static_cast<int>(std::floor(cy - half)), 0, 0};
  square.w = static_cast<int>(std::ceil(cx + half)) - square.x;
  square.h = static_cast<int>(std::ceil(cy + half)) - square.y;
  const SDL_Rect output{0, 0, pictureW_, pictureH_};
  if (!SDL_IntersectRect(&square, &output, &square)) return false;
  SDL_Rect inside;
  if (!SDL_IntersectRect(&r, &square, &inside) || !SDL_RectEquals(&inside, &r)) return false;
  if (!backdrop_ || backdropOf_ != &turning || !SDL_RectEquals(&square, &backdropRect_)) {
    dropBackdrop();
    // What lies beneath, drawn once into the picture and kept; then the whole square is
    // drawn again from the turning picture on.
    drawPart(scene, canvas, state, square, nullptr, &turning);
    backdrop_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, square.w, square.h);
    if (backdrop_) {
      SDL_SetTextureBlendMode(backdrop_, SDL_BLENDMODE_NONE);
      SDL_SetRenderTarget(renderer_, backdrop_);
      SDL_RenderCopy(renderer_, picture_, &square, nullptr);
      SDL_SetRenderTarget(renderer_, picture_);
      backdropOf_ = &turning;
      backdropRect_ = square;
    }
    drawPart(scene, canvas, state, square, &turning, nullptr);
    return true;
  }
  const SDL_Rect from{r.x - square.x, r.y - square.y, r.w, r.h};
  SDL_RenderSetClipRect(renderer_, nullptr);
  SDL_RenderCopy(renderer_, backdrop_, &from, &r);
  drawPart(scene, canvas, state, r, &turning, nullptr);
  return true;
}

void PictureDrawer::drawPart(engine::Scene& scene, engine::Vec2 canvas, const DrawState& state, const SDL_Rect& r,
                             const engine::Node* from, const engine::Node* until) {
  painter_.pushClipPx(r);
  if (!from) {
    SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_NONE);
    SDL_SetRenderDrawColor(renderer_, 30, 34, 40, 255);
    SDL_RenderFillRect(renderer_, &r);
    SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
  }
  scenes_.draw(scene, canvas, state, from, until);
  painter_.popClip();
}

}  // namespace vorn::backend
