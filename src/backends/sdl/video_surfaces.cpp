#include "backends/sdl/video_surfaces.h"

#include <algorithm>
#include <cmath>

namespace vorn::backend {

VideoSurfaces::~VideoSurfaces() { clear(); }

void VideoSurfaces::clear() {
  for (auto& [k, s] : surfaces_)
    if (s.texture) SDL_DestroyTexture(s.texture);
  surfaces_.clear();
}

void VideoSurfaces::sweep() {
  for (auto it = surfaces_.begin(); it != surfaces_.end();) {
    if (!it->second.used) {
      if (it->second.texture) SDL_DestroyTexture(it->second.texture);
      it = surfaces_.erase(it);
    } else {
      it->second.used = false;
      ++it;
    }
  }
}

bool VideoSurfaces::draw(Painter& painter, platform::VideoPlayback& video, const engine::Rect& r, const Affine& xf,
                         bool black) {
  auto fillAll = [&] {
    if (black) painter.fillRect(r, xf, {0, 0, 0, 255});
  };
  // The box in output pixels, along its own sides (a turned object keeps its size).
  const float px = painter.scale();
  const bool turned = xf.hasRotation();
  const float sx = turned ? std::hypot(xf.a, xf.b) : xf.a, sy = turned ? sx : xf.d;
  const float boxW = r.w * sx * px, boxH = r.h * sy * px;
  video.setPictureBox(boxW > 0 ? static_cast<int>(std::lround(boxW)) : 0,
                      boxH > 0 ? static_cast<int>(std::lround(boxH)) : 0);
  const platform::VideoPicture pic = video.picture();
  Surface& s = surfaces_[&video];
  s.used = true;
  if (pic.exists() && pic.width > 0 && pic.height > 0 && pic.serial != s.serial) {
    if (!s.texture || s.width != pic.width || s.height != pic.height) {
      if (s.texture) SDL_DestroyTexture(s.texture);
      // "bgr0" bytes are SDL's RGB888 (0x00RRGGBB in a little-endian word). Rows of a
      // whole number of 64-byte lines (16 pixels), which mpv's converter writes fastest;
      // only the picture's own width is ever drawn.
      s.texture = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                    (pic.width + 15) / 16 * 16, pic.height);
      s.width = pic.width;
      s.height = pic.height;
      s.shown = false;
      if (s.texture) SDL_SetTextureBlendMode(s.texture, SDL_BLENDMODE_NONE);
    }
    if (s.texture) {
      if (pic.pixels) {
        const SDL_Rect all{0, 0, pic.width, pic.height};
        s.shown = SDL_UpdateTexture(s.texture, &all, pic.pixels, pic.stride) == 0 || s.shown;
      } else {
        // Rendered straight into the texture: on the software renderer its lock is the
        // texture's own pixels, so the picture is written once and copied once to the
        // screen. Elsewhere SDL uploads what was written at the unlock.
        void* pixels = nullptr;
        int pitch = 0;
        if (SDL_LockTexture(s.texture, nullptr, &pixels, &pitch) == 0) {
          const bool rendered = video.renderPicture(static_cast<std::uint8_t*>(pixels), pitch);
          SDL_UnlockTexture(s.texture);
          s.shown = rendered || s.shown;
        }
      }
    }
    s.serial = pic.serial;
  }
  if (!s.texture || s.width <= 0 || s.height <= 0 || !s.shown) {
    fillAll();
    return false;
  }
  // Opaque pictures are copied without blending unless the object fades.
  SDL_SetTextureBlendMode(s.texture, painter.opacity() < 1 ? SDL_BLENDMODE_BLEND : SDL_BLENDMODE_NONE);
  // The texture may be wider than the picture (its rows' alignment): only the picture.
  int textureW = 0;
  SDL_QueryTexture(s.texture, nullptr, nullptr, &textureW, nullptr);
  const SDL_FRect source{0, 0, textureW > 0 ? static_cast<float>(s.width) / static_cast<float>(textureW) : 1.0f, 1};
  const float k = std::min(boxW / static_cast<float>(s.width), boxH / static_cast<float>(s.height));
  const float fw = static_cast<float>(s.width) * k, fh = static_cast<float>(s.height) * k;
  if (!turned && sx > 0 && sy > 0 && std::abs(fw - static_cast<float>(s.width)) < 1.5f &&
      std::abs(fh - static_cast<float>(s.height)) < 1.5f) {
    // A picture made for this box is copied pixel for pixel, centred at whole pixels: any
    // scaling, even by a pixel, would send it through the renderer's scaling path.
    const engine::Vec2 o = xf.apply(r.x, r.y);
    const float x0 = std::round(o.x * px + (boxW - static_cast<float>(s.width)) / 2);
    const float y0 = std::round(o.y * px + (boxH - static_cast<float>(s.height)) / 2);
    // A quarter pixel in: the renderer cuts fractions off, and the way back through the
    // object's transform may land a hair below the whole pixel.
    const engine::Rect at{((x0 + 0.25f) / px - xf.tx) / xf.a, ((y0 + 0.25f) / px - xf.ty) / xf.d,
                          (static_cast<float>(s.width) + 0.25f) / (px * xf.a),
                          (static_cast<float>(s.height) + 0.25f) / (px * xf.d)};
    if (black && painter.opacity() >= 1) {
      // The opaque picture paints every pixel it covers itself: the object's black is
      // filled only around it, as the whole fill clipped to the rest of the object.
      const SDL_Rect shown{static_cast<int>(x0), static_cast<int>(y0), s.width, s.height};
      const engine::Vec2 e = xf.apply(r.x + r.w, r.y + r.h);
      const int ox = static_cast<int>(std::floor(std::min(o.x, e.x) * px)) - 1;
      const int oy = static_cast<int>(std::floor(std::min(o.y, e.y) * px)) - 1;
      const int ex = static_cast<int>(std::ceil(std::max(o.x, e.x) * px)) + 1;
      const int ey = static_cast<int>(std::ceil(std::max(o.y, e.y) * px)) + 1;
      const SDL_Rect bars[] = {
          {ox, oy, ex - ox, shown.y - oy},                                            // above
          {ox, shown.y + shown.h, ex - ox, ey - shown.y - shown.h},                   // below
          {ox, shown.y, shown.x - ox, shown.h},                                       // left
          {shown.x + shown.w, shown.y, ex - shown.x - shown.w, shown.h},              // right
      };
      for (const SDL_Rect& bar : bars)
        if (bar.w > 0 && bar.h > 0) {
          painter.pushClipPx(bar);
          painter.fillRect(r, xf, {0, 0, 0, 255});
          painter.popClip();
        }
    } else {
      fillAll();
    }
    painter.texture(s.texture, at, xf, {255, 255, 255, 255}, source);
    return true;
  }
  fillAll();
  // Any other picture (the clip's own size, a box that changed, a turned object) is
  // fitted into the object, centred.
  const float w = fw / (sx * px), h = fh / (sy * px);
  const engine::Rect fit{r.x + (r.w - w) / 2, r.y + (r.h - h) / 2, w, h};
  painter.texture(s.texture, fit, xf, {255, 255, 255, 255}, source);
  return true;
}

}  // namespace vorn::backend
