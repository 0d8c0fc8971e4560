#include "backends/sdl/painter.h"

#include <algorithm>
#include <cmath>

namespace vorn::backend {

Affine Affine::rotationAbout(float cx, float cy, float degrees) {
  if (degrees == 0) return {};
  // Screen y grows downwards, so a counter-clockwise turn uses sin with these signs.
  const float t = degrees * static_cast<float>(M_PI) / 180.0f;
  const float cs = std::cos(t), sn = std::sin(t);
  Affine r{cs, -sn, sn, cs, 0, 0};
  r.tx = cx - (r.a * cx + r.c * cy);
  r.ty = cy - (r.b * cx + r.d * cy);
  return r;
}

Painter::~Painter() { dropCaches(); }

void Painter::dropCaches() {
  for (auto& [r, t] : corners_) SDL_DestroyTexture(t);
  corners_.clear();
}

SDL_Texture* Painter::cornerTexture(int radiusPx) {
  radiusPx = std::clamp(radiusPx, 1, 512);
  if (auto it = corners_.find(radiusPx); it != corners_.end()) return it->second;
  // A white disc of exactly this radius with an anti-aliased edge; its quarters are the
  // corners and its middle the solid inside of a rounded rectangle.
  const int size = radiusPx * 2;
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, size, size, 32, SDL_PIXELFORMAT_ARGB8888);
  if (!s) return nullptr;
  SDL_LockSurface(s);
  const float rad = static_cast<float>(radiusPx);
  for (int y = 0; y < size; ++y) {
    auto* row = reinterpret_cast<Uint32*>(static_cast<Uint8*>(s->pixels) + y * s->pitch);
    for (int x = 0; x < size; ++x) {
      const float dx = static_cast<float>(x) + 0.5f - rad, dy = static_cast<float>(y) + 0.5f - rad;
      const float cover = std::clamp(rad - std::sqrt(dx * dx + dy * dy) + 0.5f, 0.0f, 1.0f);
      row[x] = (static_cast<Uint32>(cover * 255.0f + 0.5f) << 24) | 0x00FFFFFFu;
    }
  }
  SDL_UnlockSurface(s);
  SDL_Texture* t = SDL_CreateTextureFromSurface(r_, s);
  SDL_FreeSurface(s);
  if (t) {
    SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
    SDL_SetTextureScaleMode(t, SDL_ScaleModeLinear);
  }
  corners_[radiusPx] = t;
  return t;
}

void Painter::fillRect(const engine::Rect& r, const Affine& xf, SDL_Color c) {
  c = faded(c);
  if (c.a == 0 || r.w <= 0 || r.h <= 0) return;
  if (!xf.hasRotation() && xf.a > 0 && xf.d > 0) {
    // Axis-aligned: the renderers' rectangle paths are much faster than triangles.
    const engine::Vec2 p = xf.apply(r.x, r.y);
    const SDL_FRect d{p.x * px_, p.y * px_, r.w * xf.a * px_, r.h * xf.d * px_};
    SDL_SetRenderDrawColor(r_, c.r, c.g, c.b, c.a);
    SDL_RenderFillRectF(r_, &d);
    return;
  }
  const engine::Vec2 p[4] = {xf.apply(r.x, r.y), xf.apply(r.x + r.w, r.y), xf.apply(r.x + r.w, r.y + r.h),
                             xf.apply(r.x, r.y + r.h)};
  SDL_Vertex v[4];
  for (int i = 0; i < 4; ++i) v[i] = {toPx(p[i]), c, {0, 0}};
  const int idx[6] = {0, 1, 2, 2, 3, 0};
  SDL_RenderGeometry(r_, nullptr, v, 4, idx, 6);
}

void Painter::roundedRect(const engine::Rect& r, float radius, const Affine& xf, SDL_Color c) {
  c = faded(c);
  if (c.a == 0 || r.w <= 0 || r.h <= 0) return;
  const float rad = std::min({radius, r.w / 2, r.h / 2});
  const int radPx = static_cast<int>(std::lround(rad * px_));
  // fillRect fades again: undo it here.
  const float keep = opacity_;
  if (radPx < 1 || !cornerTexture(radPx)) {
    opacity_ = 1;
    fillRect(r, xf, c);
    opacity_ = keep;
    return;
  }
  SDL_Texture* tex = cornerTexture(radPx);
  const float rr = static_cast<float>(radPx) / px_;
  if (!xf.hasRotation() && xf.a > 0 && xf.d > 0) {
    const engine::Vec2 p = xf.apply(r.x, r.y);
    // Whole pixels everywhere, so that the pieces of a translucent panel neither overlap
    // nor leave seams.
    const float x0 = std::round(p.x * px_), y0 = std::round(p.y * px_);
    const float w = std::round((p.x + r.w * xf.a) * px_) - x0, h = std::round((p.y + r.h * xf.d) * px_) - y0;
    const float k = std::min({std::round(rr * xf.a * px_), std::floor(w / 2), std::floor(h / 2)});  // corner size
    SDL_SetTextureColorMod(tex, c.r, c.g, c.b);
    SDL_SetTextureAlphaMod(tex, c.a);
    const SDL_Rect q[4] = {{0, 0, radPx, radPx}, {radPx, 0, radPx, radPx}, {0, radPx, radPx, radPx}, {radPx, radPx, radPx, radPx}};
    const SDL_FRect d[4] = {{x0, y0, k, k}, {x0 + w - k, y0, k, k}, {x0, y0 + h - k, k, k}, {x0 + w - k, y0 + h - k, k, k}};
    for (int i = 0; i < 4; ++i) SDL_RenderCopyF(r_, tex, &q[i], &d[i]);
    SDL_SetRenderDrawColor(r_, c.r, c.g, c.b, c.a);
    const SDL_FRect bands[3] = {{x0 + k, y0, w - 2 * k, k}, {x0, y0 + k, w, h - 2 * k}, {x0 + k, y0 + h - k, w - 2 * k, k}};
    SDL_RenderFillRectsF(r_, bands, 3);
    return;
  }
  SDL_SetTextureColorMod(tex, 255, 255, 255);
  SDL_SetTextureAlphaMod(tex, 255);
  const float xs[4] = {r.x, r.x + rr, r.x + r.w - rr, r.x + r.w};
  const float ys[4] = {r.y, r.y + rr, r.y + r.h - rr, r.y + r.h};
  const float us[4] = {0, 0.5f, 0.5f, 1};
  SDL_Vertex v[16];
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < 4; ++i) v[j * 4 + i] = {toPx(xf.apply(xs[i], ys[j])), c, {us[i], us[j]}};
  int idx[54];
  int n = 0;
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 3; ++i) {
      const int a = j * 4 + i, b = a + 1, d = a + 4, e = a + 5;
      idx[n++] = a; idx[n++] = b; idx[n++] = e;
      idx[n++] = e; idx[n++] = d; idx[n++] = a;
    }
  SDL_RenderGeometry(r_, tex, v, 16, idx, 54);
}

void Painter::texture(SDL_Texture* tex, const engine::Rect& r, const Affine& xf, SDL_Color tint, SDL_FRect uv) {
  tint = faded(tint);
  if (!tex || tint.a == 0 || r.w <= 0 || r.h <= 0) return;
  if (!xf.hasRotation() && xf.a > 0 && xf.d > 0) {
    int tw = 0, th = 0;
    SDL_QueryTexture(tex, nullptr, nullptr, &tw, &th);
    const engine::Vec2 p = xf.apply(r.x, r.y);
    const SDL_FRect d{p.x * px_, p.y * px_, r.w * xf.a * px_, r.h * xf.d * px_};
    const SDL_Rect src{static_cast<int>(std::lround(uv.x * static_cast<float>(tw))),
                       static_cast<int>(std::lround(uv.y * static_cast<float>(th))),
                       static_cast<int>(std::lround(uv.w * static_cast<float>(tw))),
                       static_cast<int>(std::lround(uv.h * static_cast<float>(th)))};
    SDL_SetTextureColorMod(tex, tint.r, tint.g, tint.b);
    SDL_SetTextureAlphaMod(tex, tint.a);
    SDL_RenderCopyF(r_, tex, &src, &d);
    return;
  }
  SDL_SetTextureColorMod(tex, 255, 255, 255);
  SDL_SetTextureAlphaMod(tex, 255);
  const engine::Vec2 p[4] = {xf.apply(r.x, r.y), xf.apply(r.x + r.w, r.y), xf.apply(r.x + r.w, r.y + r.h),
                             xf.apply(r.x, r.y + r.h)};
  const SDL_FPoint t[4] = {{uv.x, uv.y}, {uv.x + uv.w, uv.y}, {uv.x + uv.w, uv.y + uv.h}, {uv.x, uv.y + uv.h}};
  SDL_Vertex v[4];
  for (int i = 0; i < 4; ++i) v[i] = {toPx(p[i]), tint, t[i]};
  const int idx[6] = {0, 1, 2, 2, 3, 0};
  SDL_RenderGeometry(r_, tex, v, 4, idx, 6);
}

void Painter::pushClip(const engine::Rect& r) {
  SDL_Rect px{static_cast<int>(std::floor(r.x * px_)), static_cast<int>(std::floor(r.y * px_)), 0, 0};
  px.w = static_cast<int>(std::ceil((r.x + r.w) * px_)) - px.x;
  px.h = static_cast<int>(std::ceil((r.y + r.h) * px_)) - px.y;
  if (!clips_.empty()) {
    SDL_Rect out;
    if (!SDL_IntersectRect(&clips_.back(), &px, &out)) out = {px.x, px.y, 0, 0};
    px = out;
  }
  clips_.push_back(px);
  // A zero-size clip rectangle means "no clipping" to SDL; keep one pixel off-screen.
  SDL_Rect use = px.w > 0 && px.h > 0 ? px : SDL_Rect{-2, -2, 1, 1};
  SDL_RenderSetClipRect(r_, &use);
}

void Painter::popClip() {
  if (!clips_.empty()) clips_.pop_back();
  if (clips_.empty()) {
    SDL_RenderSetClipRect(r_, nullptr);
  } else {
    SDL_Rect use = clips_.back().w > 0 && clips_.back().h > 0 ? clips_.back() : SDL_Rect{-2, -2, 1, 1};
    SDL_RenderSetClipRect(r_, &use);
  }
}

}  // namespace vorn::backend
