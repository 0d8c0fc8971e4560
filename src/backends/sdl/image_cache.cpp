#include "backends/sdl/image_cache.h"

#include <SDL_image.h>

namespace vorn::backend {

bool isSafeAssetName(const std::string& name) {
  if (name.empty() || name.front() == '/' || name.find('\\') != std::string::npos ||
      name.find('\0') != std::string::npos)
    return false;
  size_t start = 0;
  while (start <= name.size()) {
    const size_t end = std::min(name.find('/', start), name.size());
    const std::string part = name.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = end + 1;
  }
  return true;
}

ImageCache::~ImageCache() { clear(); }

void ImageCache::clear() {
  for (auto& [k, t] : textures_)
    if (t) SDL_DestroyTexture(t);
  textures_.clear();
}

SDL_Texture* ImageCache::get(const std::string& name) {
  if (name.empty()) return nullptr;
  if (auto it = textures_.find(name); it != textures_.end()) return it->second;
  SDL_Texture* tex = nullptr;
  if (!isSafeAssetName(name)) {
    log_.warn("image name outside the assets folder ignored: " + name);
  } else {
    const std::filesystem::path file = dir_ / name;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) {
      log_.warn("image missing, drawn as a placeholder: " + name);
    } else {
      tex = IMG_LoadTexture(r_, file.c_str());
      if (!tex) {
        log_.warn("image unreadable, drawn as a placeholder: " + name + " (" + IMG_GetError() + ")");
      } else {
        SDL_SetTextureBlendMode(tex, SDL_BLENDMODE_BLEND);
        SDL_SetTextureScaleMode(tex, SDL_ScaleModeBest);
      }
    }
  }
  textures_[name] = tex;
  return tex;
}

}  // namespace vorn::backend
