#pragma once
// Fonts and rendered lines of text. Texts are rendered white at the exact output pixel
// size and tinted when drawn, so one texture serves every colour.

#include <SDL.h>
#include <SDL_ttf.h>

#include <map>
#include <string>
#include <tuple>

#include "backends/sdl/font_locator.h"

namespace vorn::backend {

enum class Script { Simplified, Traditional };

struct TextTexture {
  SDL_Texture* texture = nullptr;
  int w = 0, h = 0;  // pixels
};

class TextCache {
 public:
  TextCache(SDL_Renderer* renderer, CjkFonts fonts) : r_(renderer), fonts_(std::move(fonts)) {}
  ~TextCache();
  TextCache(const TextCache&) = delete;
  TextCache& operator=(const TextCache&) = delete;

  // A texture of `text` at `sizePx`; `wrapPx` > 0 wraps lines at that width (centred
  // lines when `centred`). Empty text or a failure gives a texture of nullptr.
  TextTexture get(const std::string& text, Script script, bool bold, int sizePx, int wrapPx = 0, bool centred = false);
  // Width and height in pixels of `text` on one line.
  SDL_Point measure(const std::string& text, Script script, bool bold, int sizePx);
  // Line height in pixels of the font at this size.
  int lineHeight(Script script, bool bold, int sizePx);

  // Called once a frame: drops textures that were not used for a while.
  void endFrame();
  void clear();
  size_t size() const { return texts_.size(); }

 private:
  TTF_Font* font(Script script, bool bold, int sizePx);
  using FontKey = std::tuple<int, bool, int>;
  using TextKey = std::tuple<std::string, int, bool, int, int, bool>;
  struct Entry {
    TextTexture tex;
    long lastUsed = 0;
  };
  SDL_Renderer* r_;
  CjkFonts fonts_;
  std::map<FontKey, TTF_Font*> fontCache_;
  std::map<TextKey, Entry> texts_;
  long frame_ = 0;
};

}  // namespace vorn::backend
