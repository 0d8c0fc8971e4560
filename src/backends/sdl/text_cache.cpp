/*
 * Keeps opened fonts and rendered texts in two maps, each keyed by everything that affects the
 * result. get looks up a texture, or has font supply the face and renders it; endFrame advances
 * the frame counter that dates each use. The cache owns the textures it hands out, so callers must
 * not destroy them or keep them past endFrame or clear.
 */
#include "backends/sdl/text_cache.h"

#include <algorithm>

namespace vorn::backend {

TextCache::~TextCache() { clear(); }

void TextCache::clear() {
  for (auto& [k, e] : texts_) SDL_DestroyTexture(e.tex.texture);
  texts_.clear();
  for (auto& [k, f] : fontCache_) TTF_CloseFont(f);
  fontCache_.clear();
}

TTF_Font* TextCache::font(Script script, bool bold, int sizePx) {
  // Clamped before the key is made, so sizes 1 and 4 share one font.
  sizePx = std::clamp(sizePx, 4, 400);
  const FontKey key{static_cast<int>(script), bold, sizePx};
  if (auto it = fontCache_.find(key); it != fontCache_.end()) return it->second;
  const FontFace& regular = script == Script::Traditional ? fonts_.tc : fonts_.sc;
  const FontFace& heavy = script == Script::Traditional ? fonts_.tcBold : fonts_.scBold;
  const bool haveBold = bold && !heavy.file.empty();
  const FontFace& face = haveBold ? heavy : regular;
  TTF_Font* f = TTF_OpenFontIndex(face.file.c_str(), sizePx, face.index);
  if (f) {
    // Without a bold file, the regular face is thickened by SDL_ttf.
    if (bold && !haveBold) TTF_SetFontStyle(f, TTF_STYLE_BOLD);
    TTF_SetFontHinting(f, TTF_HINTING_LIGHT);
  }
  // A null font is stored too, so a face that fails to open is not tried again until clear.
  fontCache_[key] = f;
  return f;
}

TextTexture TextCache::get(const std::string& text, Script script, bool bold, int sizePx, int wrapPx, bool centred) {
  if (text.empty()) return {};
  const TextKey key{text, static_cast<int>(script), bold, sizePx, wrapPx, centred};
  if (auto it = texts_.find(key); it != texts_.end()) {
    it->second.lastUsed = frame_;
    return it->second.tex;
  }
  TextTexture out;
  if (TTF_Font* f = font(script, bold, sizePx)) {
    const SDL_Color white{255, 255, 255, 255};
    SDL_Surface* s = nullptr;
    if (wrapPx > 0) {
      // The alignment is state of the shared font, so it is set before every wrapped rendering.
      TTF_SetFontWrappedAlign(f, centred ? TTF_WRAPPED_ALIGN_CENTER : TTF_WRAPPED_ALIGN_LEFT);
      s = TTF_RenderUTF8_Blended_Wrapped(f, text.c_str(), white, static_cast<Uint32>(wrapPx));
    } else {
      s = TTF_RenderUTF8_Blended(f, text.c_str(), white);
    }
    if (s) {
      out.texture = SDL_CreateTextureFromSurface(r_, s);
      out.w = s->w;
      out.h = s->h;
      SDL_FreeSurface(s);
      if (out.texture) {
        SDL_SetTextureBlendMode(out.texture, SDL_BLENDMODE_BLEND);
        SDL_SetTextureScaleMode(out.texture, SDL_ScaleModeLinear);
      }
    }
  }
  // Failures are stored as well, which avoids rendering them again each frame.
  texts_[key] = {out, frame_};
  return out;
}

SDL_Point TextCache::measure(const std::string& text, Script script, bool bold, int sizePx) {
  SDL_Point p{0, 0};
  if (TTF_Font* f = font(script, bold, sizePx)) {
    if (text.empty()) p.y = TTF_FontHeight(f);
    else TTF_SizeUTF8(f, text.c_str(), &p.x, &p.y);
  }
  return p;
}

int TextCache::lineHeight(Script script, bool bold, int sizePx) {
  TTF_Font* f = font(script, bold, sizePx);
  // With no font, the requested size serves as the height, so layout still gets a line.
  return f ? TTF_FontHeight(f) : sizePx;
}

void TextCache::endFrame() {
  ++frame_;
  // Below 300 texts nothing is dropped, however old.
  if (texts_.size() < 300) return;
  // Texts not drawn in the last frames go; the screen redraws what it still shows.
  for (auto it = texts_.begin(); it != texts_.end();) {
    // A text last used in frame 10 stays when the counter reaches 12 and goes at 13.
    if (frame_ - it->second.lastUsed > 2) {
      SDL_DestroyTexture(it->second.tex.texture);
      it = texts_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace vorn::backend
