#include "backends/sdl/painter.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace vorn::backend {

namespace {

struct Digest {
  std::size_t h = 1469598103934665603ull;
  void add(std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2); }
  void add(float v) { add(std::hash<float>{}(v)); }
  void add(SDL_Color c) { add(static_cast<std::size_t>((c.r << 24) | (c.g << 16) | (c.b << 8) | c.a)); }
};

}  // namespace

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
  shown_.clear();
  for (auto& [k, s] : scaled_) SDL_DestroyTexture(s.tex);
  scaled_.clear();
  turned_.clear();
  turnedCopies_ = 0;
  for (auto& [size, t] : staging_) SDL_DestroyTexture(t);
  staging_.clear();
}

void Painter::dropTurned(SDL_Texture* source) {
  for (auto it = turned_.lower_bound({source, INT_MIN}); it != turned_.end() && it->first.first == source;) {
    if (it->second.kept()) --turnedCopies_;
    it = turned_.erase(it);
  }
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

void Painter::record(const engine::Rect& r, const Affine& xf, std::size_t kind, std::size_t look, bool opaque) {
  const engine::Vec2 q[4] = {xf.apply(r.x, r.y), xf.apply(r.x + r.w, r.y), xf.apply(r.x + r.w, r.y + r.h),
                             xf.apply(r.x, r.y + r.h)};
  Digest d;
  d.add(kind);
  for (const auto& p : q) d.add(p.x), d.add(p.y);
  d.add(px_);
  d.add(look);
  float x0 = q[0].x, x1 = q[0].x, y0 = q[0].y, y1 = q[0].y;
  for (const auto& p : q) {
    x0 = std::min(x0, p.x), x1 = std::max(x1, p.x);
    y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
  }
  // Filtering and rounding may touch a pixel or two beyond the exact edge.
  SDL_Rect b{static_cast<int>(std::floor(x0 * px_)) - 2, static_cast<int>(std::floor(y0 * px_)) - 2, 0, 0};
  b.w = static_cast<int>(std::ceil(x1 * px_)) + 2 - b.x;
  b.h = static_cast<int>(std::ceil(y1 * px_)) + 2 - b.y;
  // The pixels it surely paints: a pixel in from each edge, as renderers place a copy at
  // whole pixels by cutting or by rounding the fractions.
  SDL_Rect cover{0, 0, 0, 0};
  if (opaque && !xf.hasRotation()) {
    cover.x = static_cast<int>(std::ceil(x0 * px_)) + 1;
    cover.y = static_cast<int>(std::ceil(y0 * px_)) + 1;
    cover.w = static_cast<int>(std::floor(x1 * px_)) - 1 - cover.x;
    cover.h = static_cast<int>(std::floor(y1 * px_)) - 1 - cover.y;
  }
  if (!clips_.empty()) {
    const SDL_Rect& c = clips_.back();
    d.add(static_cast<std::size_t>(c.x)), d.add(static_cast<std::size_t>(c.y));
    d.add(static_cast<std::size_t>(c.w)), d.add(static_cast<std::size_t>(c.h));
    SDL_Rect in;
    if (!SDL_IntersectRect(&b, &c, &in)) return;
    b = in;
    if (cover.w > 0 && cover.h > 0 && !SDL_IntersectRect(&cover, &c, &cover)) cover = {0, 0, 0, 0};
  }
  if (b.w > 0 && b.h > 0) rec_->primitive(b, d.h, cover.w > 0 && cover.h > 0 ? &cover : nullptr);
}

void Painter::fillRect(const engine::Rect& r, const Affine& xf, SDL_Color c) {
  c = faded(c);
  if (muted_ || c.a == 0 || r.w <= 0 || r.h <= 0) return;
  if (rec_) {
    Digest look;
    look.add(c);
    record(r, xf, 1, look.h, c.a == 255);
    return;
  }
  if (!xf.hasRotation() && xf.a > 0 && xf.d > 0) {
    // Axis-aligned: the renderers' rectangle paths are much faster than triangles.
    const engine::Vec2 p = xf.apply(r.x, r.y);
    const SDL_FRect d{p.x * px_, p.y * px_, r.w * xf.a * px_, r.h * xf.d * px_};
    SDL_SetRenderDrawColor(r_, c.r, c.g, c.b, c.a);
    // An opaque fill needs no blending, which the software renderer does per pixel.
    if (c.a == 255) SDL_SetRenderDrawBlendMode(r_, SDL_BLENDMODE_NONE);
    SDL_RenderFillRectF(r_, &d);
    if (c.a == 255) SDL_SetRenderDrawBlendMode(r_, SDL_BLENDMODE_BLEND);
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
  if (muted_ || c.a == 0 || r.w <= 0 || r.h <= 0) return;
  if (rec_) {
    Digest look;
    look.add(radius);
    look.add(c);
    record(r, xf, 2, look.h);
    return;
  }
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
    for (int i = 0; i < 4; ++i) copy(tex, q[i], d[i], true);
    SDL_SetRenderDrawColor(r_, c.r, c.g, c.b, c.a);
    const SDL_FRect bands[3] = {{x0 + k, y0, w - 2 * k, k}, {x0, y0 + k, w, h - 2 * k}, {x0 + k, y0 + h - k, w - 2 * k, k}};
    if (c.a == 255) SDL_SetRenderDrawBlendMode(r_, SDL_BLENDMODE_NONE);
    SDL_RenderFillRectsF(r_, bands, 3);
    if (c.a == 255) SDL_SetRenderDrawBlendMode(r_, SDL_BLENDMODE_BLEND);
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

void Painter::texture(SDL_Texture* tex, const engine::Rect& r, const Affine& xf, SDL_Color tint, SDL_FRect uv,
                      bool stable) {
  tint = faded(tint);
  if (muted_ || !tex || tint.a == 0 || r.w <= 0 || r.h <= 0) return;
  if (rec_) {
    if (stable) shown_.insert(tex);
    int tw = 0, th = 0;
    SDL_QueryTexture(tex, nullptr, nullptr, &tw, &th);
    Digest look;
    look.add(reinterpret_cast<std::size_t>(tex));
    look.add(static_cast<std::size_t>(tw)), look.add(static_cast<std::size_t>(th));
    look.add(tint);
    look.add(uv.x), look.add(uv.y), look.add(uv.w), look.add(uv.h);
    // A texture without blending (an opaque image, a video picture) at full strength
    // paints over everything beneath it.
    SDL_BlendMode mode = SDL_BLENDMODE_BLEND;
    SDL_GetTextureBlendMode(tex, &mode);
    record(r, xf, 3, look.h, mode == SDL_BLENDMODE_NONE && tint.a == 255 && xf.a > 0 && xf.d > 0);
    return;
  }
  // An opaque image is drawn without blending unless it is to be see-through.
  SDL_BlendMode mode = SDL_BLENDMODE_BLEND;
  SDL_GetTextureBlendMode(tex, &mode);
  const bool fade = mode == SDL_BLENDMODE_NONE && tint.a < 255;
  if (fade) SDL_SetTextureBlendMode(tex, SDL_BLENDMODE_BLEND);
  drawTexture(tex, r, xf, tint, uv, stable);
  if (fade) SDL_SetTextureBlendMode(tex, SDL_BLENDMODE_NONE);
}

void Painter::copy(SDL_Texture* tex, const SDL_Rect& src, const SDL_FRect& d, bool stable) {
  // The software renderer places a copy at whole pixels, cutting the fractions off.
  const SDL_Rect di{static_cast<int>(d.x), static_cast<int>(d.y), static_cast<int>(d.w), static_cast<int>(d.h)};
  if (!software_ || !stable || (di.w == src.w && di.h == src.h) || di.w <= 0 || di.h <= 0) {
    SDL_RenderCopyF(r_, tex, &src, &d);
    return;
  }
  // Its scaled copy of a clipped part samples the image otherwise than a copy of the whole
  // does, so a region drawn again would not match the picture around it. Scaled copies
  // therefore come from a texture scaled once, whole, to the size drawn; they are then
  // plain copies, which clip exactly (and cost less).
  SDL_Texture* t = scaledCopy(tex, src, di.w, di.h);
  if (!t) {
    SDL_RenderCopyF(r_, tex, &src, &d);
    return;
  }
  modsLike(t, tex);
  SDL_RenderCopy(r_, t, nullptr, &di);
}

void Painter::modsLike(SDL_Texture* t, SDL_Texture* tex) {
  Uint8 cr = 255, cg = 255, cb = 255, ca = 255;
  SDL_GetTextureColorMod(tex, &cr, &cg, &cb);
  SDL_GetTextureAlphaMod(tex, &ca);
  SDL_BlendMode mode = SDL_BLENDMODE_BLEND;
  SDL_GetTextureBlendMode(tex, &mode);
  SDL_SetTextureColorMod(t, cr, cg, cb);
  SDL_SetTextureAlphaMod(t, ca);
  SDL_SetTextureBlendMode(t, mode);
}

SDL_Texture* Painter::scaledCopy(SDL_Texture* tex, const SDL_Rect& src, int w, int h) {
  const ScaledKey key{tex, src.x, src.y, src.w, src.h, w, h};
  auto it = scaled_.find(key);
  if (it == scaled_.end()) {
    SDL_Texture* t = SDL_CreateTexture(r_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, w, h);
    if (!t) return nullptr;
    SDL_Texture* target = SDL_GetRenderTarget(r_);
    SDL_BlendMode mode = SDL_BLENDMODE_BLEND;
    SDL_GetTextureBlendMode(tex, &mode);
    Uint8 cr = 255, cg = 255, cb = 255, ca = 255;
    SDL_GetTextureColorMod(tex, &cr, &cg, &cb);
    SDL_GetTextureAlphaMod(tex, &ca);
    SDL_SetRenderTarget(r_, t);
    SDL_SetTextureBlendMode(t, SDL_BLENDMODE_NONE);
    SDL_SetRenderDrawColor(r_, 0, 0, 0, 0);
    SDL_RenderClear(r_);
    SDL_SetTextureBlendMode(tex, SDL_BLENDMODE_NONE);
    SDL_SetTextureColorMod(tex, 255, 255, 255);
    SDL_SetTextureAlphaMod(tex, 255);
    const SDL_Rect whole{0, 0, w, h};
    SDL_RenderCopy(r_, tex, &src, &whole);
    SDL_SetTextureBlendMode(tex, mode);
    SDL_SetTextureColorMod(tex, cr, cg, cb);
    SDL_SetTextureAlphaMod(tex, ca);
    SDL_SetRenderTarget(r_, target);
    applyClip();  // a change of target forgets the clip
    SDL_SetTextureBlendMode(t, mode);
    it = scaled_.emplace(key, Scaled{t, 0}).first;
  }
  it->second.lastUsed = frame_;
  return it->second.tex;
}

void Painter::endFrame() {
  // A picture still shown keeps the size it was last drawn at, though damage drawing may
  // not draw it again for long (what lies beneath a turning picture is kept whole).
  if (!shown_.empty()) {
    std::map<SDL_Texture*, Scaled*> newest;
    for (auto& [k, s] : scaled_)
      if (shown_.count(std::get<0>(k))) {
        Scaled*& n = newest[std::get<0>(k)];
        if (!n || s.lastUsed > n->lastUsed) n = &s;
      }
    for (auto& [t, s] : newest) s->lastUsed = frame_;
    shown_.clear();
  }
  ++frame_;
  // Sizes of a finished animation go; those still drawn stay.
  for (auto it = scaled_.begin(); it != scaled_.end();) {
    if (frame_ - it->second.lastUsed > 120 || (scaled_.size() > 16 && frame_ - it->second.lastUsed > 2)) {
      dropTurned(it->second.tex);
      SDL_DestroyTexture(it->second.tex);
      it = scaled_.erase(it);
    } else {
      ++it;
    }
  }
  // Angles not drawn for two seconds' frames go, copies and sightings alike.
  for (auto it = turned_.begin(); it != turned_.end();) {
    if (frame_ - it->second.lastUsed > 120) {
      if (it->second.kept()) --turnedCopies_;
      it = turned_.erase(it);
    } else {
      ++it;
    }
  }
}

const Painter::Turned* Painter::quarterTurned(SDL_Texture* t, int w, int h, int milliDegrees) {
  // A ring of one quarter turn at a few degrees a step is a few dozen copies; more than
  // this is no stepped picture, and smooth rotation draws the rest.
  constexpr int kMaxCopies = 64;
  auto [it, fresh] = turned_.try_emplace({t, milliDegrees}, Turned{{}, 0, 0, 0, 0, 0, 0, frame_});
  Turned& e = it->second;
  const bool seenBefore = !fresh && e.lastUsed != frame_;
  e.lastUsed = frame_;
  if (e.kept()) return &e;
  if (!seenBefore || turnedCopies_ >= kMaxCopies) return nullptr;
  const double rad = milliDegrees / 1000.0 * M_PI / 180.0;
  // The turned bounds, a pixel more each side, and as much larger than the picture on
  // each side as on the other, so that the copy's centre falls where the picture's does.
  auto around = [](double extent, int size) {
    return size + 2 * (static_cast<int>(std::ceil(std::max(0.0, extent - size) / 2)) + 1);
  };
  const int bw = around(w * std::abs(std::cos(rad)) + h * std::abs(std::sin(rad)), w);
  const int bh = around(w * std::abs(std::sin(rad)) + h * std::abs(std::cos(rad)), h);
  SDL_Texture* c = SDL_CreateTexture(r_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, bw, bh);
  if (!c) return nullptr;
  SDL_BlendMode mode = SDL_BLENDMODE_BLEND;
  SDL_GetTextureBlendMode(t, &mode);
  Uint8 cr = 255, cg = 255, cb = 255, ca = 255;
  SDL_GetTextureColorMod(t, &cr, &cg, &cb);
  SDL_GetTextureAlphaMod(t, &ca);
  SDL_Texture* target = SDL_GetRenderTarget(r_);
  SDL_SetRenderTarget(r_, c);
  SDL_SetTextureBlendMode(c, SDL_BLENDMODE_NONE);
  SDL_SetRenderDrawColor(r_, 0, 0, 0, 0);
  SDL_RenderClear(r_);
  // The turned pixels as they are, alpha included: blending them onto the empty copy
  // would darken every edge once more when the copy is blended in its turn.
  SDL_SetTextureBlendMode(t, SDL_BLENDMODE_NONE);
  SDL_SetTextureColorMod(t, 255, 255, 255);
  SDL_SetTextureAlphaMod(t, 255);
  const SDL_FRect d{static_cast<float>(bw - w) / 2, static_cast<float>(bh - h) / 2, static_cast<float>(w),
                    static_cast<float>(h)};
  SDL_RenderCopyExF(r_, t, nullptr, &d, milliDegrees / 1000.0, nullptr, SDL_FLIP_NONE);
  // Kept as pixels: each picture takes them turned on by its whole quarter turns.
  std::vector<Uint32> pixels(static_cast<size_t>(bw) * static_cast<size_t>(bh));
  const bool read = SDL_RenderReadPixels(r_, nullptr, SDL_PIXELFORMAT_ARGB8888, pixels.data(), bw * 4) == 0;
  SDL_SetTextureBlendMode(t, mode);
  SDL_SetTextureColorMod(t, cr, cg, cb);
  SDL_SetTextureAlphaMod(t, ca);
  SDL_SetRenderTarget(r_, target);
  applyClip();  // a change of target forgets the clip
  SDL_DestroyTexture(c);
  if (!read) return nullptr;
  // Only the part with any visible pixel is kept: a round picture turned by part of a
  // quarter stays round, while its turned bounds grow by up to a half.
  int x0 = bw, y0 = bh, x1 = -1, y1 = -1;
  for (int y = 0; y < bh; ++y)
    for (int x = 0; x < bw; ++x)
      if (pixels[static_cast<size_t>(y) * bw + x] >> 24) {
        x0 = std::min(x0, x), x1 = std::max(x1, x);
        y0 = std::min(y0, y), y1 = std::max(y1, y);
      }
  if (x1 < 0) x0 = y0 = 0, x1 = bw - 1, y1 = bh - 1;  // nothing visible: kept whole
  const int kw = x1 - x0 + 1, kh = y1 - y0 + 1;
  if (kw != bw || kh != bh) {
    std::vector<Uint32> part(static_cast<size_t>(kw) * static_cast<size_t>(kh));
    for (int y = 0; y < kh; ++y)
      std::memcpy(&part[static_cast<size_t>(y) * kw], &pixels[static_cast<size_t>(y0 + y) * bw + x0], static_cast<size_t>(kw) * 4);
    pixels.swap(part);
  }
  e = Turned{std::move(pixels), kw, kh, bw, bh, x0, y0, frame_};
  ++turnedCopies_;
  return &e;
}

SDL_Texture* Painter::staged(const Turned& e, int quarters, SDL_Rect* at) {
  // SDL's software renderer would turn a copy by whole quarters into a surface it
  // allocates, clears and frees each time; here the pixels go straight into a streaming
  // texture kept for the size.
  const int w = e.w, h = e.h;
  const bool odd = quarters % 2 != 0;
  const int ow = odd ? h : w, oh = odd ? w : h;
  SDL_Texture*& s = staging_[{ow, oh}];
  if (!s) {
    s = SDL_CreateTexture(r_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, ow, oh);
    if (!s) {
      staging_.erase({ow, oh});
      return nullptr;
    }
  }
  void* raw = nullptr;
  int pitch = 0;
  if (SDL_LockTexture(s, nullptr, &raw, &pitch) != 0) return nullptr;
  // Locals the compiler may keep in registers (the locked pixels could alias them).
  const ptrdiff_t stride = pitch / 4;
  Uint32* const __restrict dst = static_cast<Uint32*>(raw);
  const Uint32* const __restrict src = e.pixels.data();
  if (quarters == 0) {  // as kept
    for (int y = 0; y < oh; ++y) std::memcpy(dst + y * stride, src + static_cast<ptrdiff_t>(y) * w, static_cast<size_t>(w) * 4);
  } else if (quarters == 2) {  // half a turn
    for (int y = 0; y < oh; ++y) {
      Uint32* const row = dst + y * stride;
      const Uint32* const from = src + static_cast<ptrdiff_t>(h - 1 - y) * w + (w - 1);
      for (int x = 0; x < ow; ++x) row[x] = from[-x];
    }
  } else {
    // An odd quarter reads the kept copy down its columns: in tiles, so that the rows a
    // tile reads stay in the cache. A quarter clockwise takes (x, y) to (h-1-y, x), three
    // quarters to (y, w-1-x).
    constexpr int kTile = 16;
    const bool one = quarters == 1;
    for (int ty = 0; ty < oh; ty += kTile) {
      const int yEnd = std::min(ty + kTile, oh);
      for (int tx = 0; tx < ow; tx += kTile) {
        const int xEnd = std::min(tx + kTile, ow);
        for (int y = ty; y < yEnd; ++y) {
          Uint32* const row = dst + y * stride;
          // Output (x, y) comes from kept (y, h-1-x) or (w-1-y, x): one column, read down or up.
          const Uint32* const column = one ? src + static_cast<ptrdiff_t>(h - 1) * w + y : src + (w - 1 - y);
          const ptrdiff_t step = one ? -static_cast<ptrdiff_t>(w) : w;
          for (int x = tx; x < xEnd; ++x) row[x] = column[x * step];
        }
      }
    }
  }
  SDL_UnlockTexture(s);
  // Where the kept part lies in the whole copy turned on likewise.
  const int W = e.wholeW, H = e.wholeH;
  switch (quarters) {
    case 0: *at = {e.x, e.y, ow, oh}; break;
    case 1: *at = {H - e.y - h, e.x, ow, oh}; break;
    case 2: *at = {W - e.x - w, H - e.y - h, ow, oh}; break;
    default: *at = {e.y, W - e.x - w, ow, oh}; break;
  }
  return s;
}

void Painter::drawTexture(SDL_Texture* tex, const engine::Rect& r, const Affine& xf, SDL_Color tint, SDL_FRect uv,
                          bool stable) {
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
    copy(tex, src, d, stable);
    return;
  }
  if (software_ && stable && turnedCopy(tex, r, xf, tint, uv)) return;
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

bool Painter::turnedCopy(SDL_Texture* tex, const engine::Rect& r, const Affine& xf, SDL_Color tint, SDL_FRect uv) {
  // Only a turn with an even scale is a rotated copy; anything skewed or mirrored stays
  // with triangles.
  const float s = std::hypot(xf.a, xf.b);
  if (s <= 0 || std::abs(xf.d - xf.a) > 1e-4f * s || std::abs(xf.c + xf.b) > 1e-4f * s) return false;
  const int w = static_cast<int>(std::lround(r.w * s * px_)), h = static_cast<int>(std::lround(r.h * s * px_));
  if (w <= 0 || h <= 0) return false;
  int tw = 0, th = 0;
  SDL_QueryTexture(tex, nullptr, nullptr, &tw, &th);
  const SDL_Rect src{static_cast<int>(std::lround(uv.x * static_cast<float>(tw))),
                     static_cast<int>(std::lround(uv.y * static_cast<float>(th))),
                     static_cast<int>(std::lround(uv.w * static_cast<float>(tw))),
                     static_cast<int>(std::lround(uv.h * static_cast<float>(th)))};
  // Scaled once to the size shown, so that each frame only turns it (the software
  // renderer's triangles sample every pixel through a slow general path).
  SDL_Texture* t = src.w == w && src.h == h && src.x == 0 && src.y == 0 && tw == w && th == h
                       ? tex
                       : scaledCopy(tex, src, w, h);
  if (!t) return false;
  SDL_SetTextureColorMod(tex, tint.r, tint.g, tint.b);
  SDL_SetTextureAlphaMod(tex, tint.a);
  if (t != tex) modsLike(t, tex);
  const engine::Vec2 c = xf.apply(r.x + r.w / 2, r.y + r.h / 2);
  const SDL_FRect d{c.x * px_ - static_cast<float>(w) / 2, c.y * px_ - static_cast<float>(h) / 2,
                    static_cast<float>(w), static_cast<float>(h)};
  // y grows downwards: (a, b) is the turned x axis, clockwise on screen by atan2(b, a).
  const double degrees = std::atan2(xf.b, xf.a) * 180.0 / M_PI;
  // A whole number of quarter turns is exact and cheap; the rest comes from a kept copy
  // turned by less than a quarter, when there is one. Only the painter's own scaled
  // copies are kept turned: their lifetime is known here.
  if (t != tex) {
    long milli = std::lround(std::fmod(std::fmod(degrees, 360.0) + 360.0, 360.0) * 1000.0) % 360000;
    const int quarters = static_cast<int>(milli / 90000);
    milli -= quarters * 90000L;
    // An odd quarter turn of a copy lines up with the picture only when its sides are
    // both odd or both even.
    const bool lines = quarters % 2 == 0 || w % 2 == h % 2;
    const Turned* kept = milli == 0 || !lines ? nullptr : quarterTurned(t, w, h, static_cast<int>(milli));
    SDL_Rect part{0, 0, 0, 0};
    if (SDL_Texture* turned = kept ? staged(*kept, quarters, &part) : nullptr) {
      modsLike(turned, tex);
      // The whole turned copy centred where the picture is, and the kept part inside it.
      const int cw = quarters % 2 ? kept->wholeH : kept->wholeW, ch = quarters % 2 ? kept->wholeW : kept->wholeH;
      const SDL_FRect td{c.x * px_ - static_cast<float>(cw) / 2 + static_cast<float>(part.x),
                         c.y * px_ - static_cast<float>(ch) / 2 + static_cast<float>(part.y), static_cast<float>(part.w),
                         static_cast<float>(part.h)};
      return SDL_RenderCopyF(r_, turned, nullptr, &td) == 0;
    }
  }
  return SDL_RenderCopyExF(r_, t, nullptr, &d, degrees, nullptr, SDL_FLIP_NONE) == 0;
}

void Painter::pushClip(const engine::Rect& r) {
  SDL_Rect px{static_cast<int>(std::floor(r.x * px_)), static_cast<int>(std::floor(r.y * px_)), 0, 0};
  px.w = static_cast<int>(std::ceil((r.x + r.w) * px_)) - px.x;
  px.h = static_cast<int>(std::ceil((r.y + r.h) * px_)) - px.y;
  pushClipPx(px);
}

void Painter::pushClipPx(const SDL_Rect& in) {
  SDL_Rect px = in;
  if (!clips_.empty()) {
    SDL_Rect out;
    if (!SDL_IntersectRect(&clips_.back(), &px, &out)) out = {px.x, px.y, 0, 0};
    px = out;
  }
  clips_.push_back(px);
  applyClip();
}

void Painter::popClip() {
  if (!clips_.empty()) clips_.pop_back();
  applyClip();
}

void Painter::applyClip() {
  if (rec_) return;
  if (clips_.empty()) {
    SDL_RenderSetClipRect(r_, nullptr);
  } else {
    // A zero-size clip rectangle means "no clipping" to SDL; keep one pixel off-screen.
    SDL_Rect use = clips_.back().w > 0 && clips_.back().h > 0 ? clips_.back() : SDL_Rect{-2, -2, 1, 1};
    SDL_RenderSetClipRect(r_, &use);
  }
}

}  // namespace vorn::backend
