#include "backends/sdl/video_surfaces.h"

#include <algorithm>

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

bool VideoSurfaces::draw(Painter& painter, const platform::VideoPlayback& video, const engine::Rect& r, const Affine& xf) {
  const platform::VideoPicture pic = video.picture();
  Surface& s = surfaces_[&video];
  s.used = true;
  if (pic.pixels && pic.width > 0 && pic.height > 0 && pic.serial != s.serial) {
    if (!s.texture || s.width != pic.width || s.height != pic.height) {
      if (s.texture) SDL_DestroyTexture(s.texture);
      // "bgr0" bytes are SDL's RGB888 (0x00RRGGBB in a little-endian word).
      s.texture = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, pic.width, pic.height);
      s.width = pic.width;
      s.height = pic.height;
      if (s.texture) SDL_SetTextureBlendMode(s.texture, SDL_BLENDMODE_NONE);
    }
    if (s.texture) SDL_UpdateTexture(s.texture, nullptr, pic.pixels, pic.stride);
    s.serial = pic.serial;
  }
  if (!s.texture || s.width <= 0 || s.height <= 0) return false;
  // Fit the picture into the object, centred.
  const float k = std::min(r.w / static_cast<float>(s.width), r.h / static_cast<float>(s.height));
  const float w = static_cast<float>(s.width) * k, h = static_cast<float>(s.height) * k;
  const engine::Rect fit{r.x + (r.w - w) / 2, r.y + (r.h - h) / 2, w, h};
  // Opaque pictures are copied without blending unless the object fades.
  SDL_SetTextureBlendMode(s.texture, painter.opacity() < 1 ? SDL_BLENDMODE_BLEND : SDL_BLENDMODE_NONE);
  painter.texture(s.texture, fit, xf, {255, 255, 255, 255});
  return true;
}

}  // namespace vorn::backend
