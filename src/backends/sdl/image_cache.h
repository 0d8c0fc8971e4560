#pragma once
// Textures of the images packaged with the app, by their path under the assets folder.
// An image without a pixel below full opacity is drawn without blending (decided once,
// when it is loaded): copying it is then a plain copy, many times cheaper on the
// software renderer than blending every pixel. Others blend.

#include <SDL.h>

#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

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
  // Starts decoding those of these images that are not loaded yet, on worker threads, so
  // that a scene's first frame waits for its slowest image, not for all in turn, while
  // its texts are rendered. Textures are still made by get(), on the drawing thread.
  void prefetch(const std::vector<std::string>& names);
  void clear();

 private:
  struct Decoded {
    SDL_Surface* pixels = nullptr;
    bool opaque = false;
    std::string error;
  };
  static Decoded decode(const std::filesystem::path& file);
  SDL_Renderer* r_;
  std::filesystem::path dir_;
  platform::Log& log_;
  std::map<std::string, SDL_Texture*> textures_;
  // Images being decoded: a batch per worker thread, written only by it until `done`.
  struct Batch {
    std::vector<Decoded> results;
    std::shared_future<void> done;
  };
  struct Pending {
    std::shared_ptr<Batch> batch;
    size_t index = 0;
  };
  std::map<std::string, Pending> pending_;
};

// True when no pixel of `s` is see-through at all (no alpha channel, or every alpha 255,
// no colour key).
bool isOpaque(SDL_Surface* s);

// True for a relative path without "..", "." or empty parts, backslashes or NULs.
bool isSafeAssetName(const std::string& name);

}  // namespace vorn::backend
