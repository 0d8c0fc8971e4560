#pragma once
// Textures of the images packaged with the app, by their path under the assets folder.
// An image without a pixel below full opacity is drawn without blending (decided once,
// when it is loaded): copying it is then a plain copy, many times cheaper on the
// software renderer than blending every pixel. Others blend.

#include <SDL.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "platform/log.h"

namespace vorn::backend {

class ImageCache {
 public:
  ImageCache(SDL_Renderer* renderer, std::filesystem::path assetsDir, platform::Log& log)
      : r_(renderer), dir_(std::move(assetsDir)), log_(log) {}
  ~ImageCache();
  ImageCache(const ImageCache&) = delete;
  ImageCache& operator=(const ImageCache&) = delete;

  // The texture of "login/bg_cn.png"; nullptr when the image is missing, unreadable or
  // its name leaves the assets folder (each such name is logged once).
  SDL_Texture* get(const std::string& name);
  void clear();

 private:
  SDL_Renderer* r_;
  std::filesystem::path dir_;
  platform::Log& log_;
  std::map<std::string, SDL_Texture*> textures_;
};

// True when no pixel of `s` is see-through at all (no alpha channel, or every alpha 255,
// no colour key).
bool isOpaque(SDL_Surface* s);

// True for a relative path without "..", "." or empty parts, backslashes or NULs.
bool isSafeAssetName(const std::string& name);

}  // namespace vorn::backend
