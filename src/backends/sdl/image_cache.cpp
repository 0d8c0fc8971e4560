/*
 * Decodes image files to surfaces, on the calling thread or ahead of time on workers, and turns
 * them into textures kept by name. prefetch() enters names in pending_; get() takes the result
 * from there, or decodes the file itself, and records the name in textures_, where a null entry
 * stands for a failure. Workers write to their own batch and touch neither map. The renderer must
 * still exist when clear() or the destructor runs, since textures are destroyed there.
 */
#include "backends/sdl/image_cache.h"

#include <SDL_image.h>

#include <algorithm>

namespace vorn::backend {

bool isSafeAssetName(const std::string& name) {
  if (name.empty() || name.front() == '/' || name.find('\\') != std::string::npos ||
      name.find('\0') != std::string::npos)
    return false;
  size_t start = 0;
  // The bound is <= so that a trailing slash is caught: for "a/" the second round starts at 2, the
  // size, and finds an empty part. Without one, start ends at size + 1 and the loop stops.
  while (start <= name.size()) {
    const size_t end = std::min(name.find('/', start), name.size());
    const std::string part = name.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = end + 1;
  }
  return true;
}

bool isOpaque(SDL_Surface* s) {
  if (!s) return false;
  if (SDL_HasColorKey(s)) return false;
  // Indexed formats have no alpha mask either, but their palette entries can carry alpha, so they
  // go on to the conversion below.
  if (!s->format->Amask && !SDL_ISPIXELFORMAT_INDEXED(s->format->format)) return true;
  if (s->format->BytesPerPixel == 4) {
    // The usual case (PNG with an alpha channel): read the alpha bits in place.
    const Uint32 a = s->format->Amask;
    bool opaque = true;
    SDL_LockSurface(s);
    for (int y = 0; y < s->h && opaque; ++y) {
      const auto* row = reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(s->pixels) + y * s->pitch);
      for (int x = 0; x < s->w; ++x) {
        if ((row[x] & a) != a) {
          opaque = false;
          break;
        }
      }
    }
    SDL_UnlockSurface(s);
    return opaque;
  }
  // Alpha from the palette or an odd layout: look at every pixel converted.
  SDL_Surface* argb = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_ARGB8888, 0);
  // When in doubt the answer is "not opaque": blending an opaque image only costs time, while
  // copying a translucent one would look wrong.
  if (!argb) return false;
  bool opaque = true;
  SDL_LockSurface(argb);
  for (int y = 0; y < argb->h && opaque; ++y) {
    const auto* row = reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(argb->pixels) + y * argb->pitch);
    for (int x = 0; x < argb->w; ++x) {
      if ((row[x] >> 24) != 0xFF) {
        opaque = false;
        break;
      }
    }
  }
  SDL_UnlockSurface(argb);
  SDL_FreeSurface(argb);
  return opaque;
}

ImageCache::~ImageCache() { clear(); }

void ImageCache::clear() {
  // Results that get() never took still own their surfaces. Waiting first ensures that the worker
  // has finished writing them.
  for (auto& [k, p] : pending_) {
    p.batch->done.wait();
    Decoded& d = p.batch->results[p.index];
    if (d.pixels) SDL_FreeSurface(d.pixels);
  }
  pending_.clear();
  for (auto& [k, t] : textures_)
    if (t) SDL_DestroyTexture(t);
  textures_.clear();
}

// Uses no member, so workers can run it. SDL keeps its error text per thread, so the text is
// stored with the result for get() to log from the drawing thread.
ImageCache::Decoded ImageCache::decode(const std::filesystem::path& file) {
  Decoded d;
  d.pixels = IMG_Load(file.c_str());
  if (d.pixels) d.opaque = isOpaque(d.pixels);
  else d.error = IMG_GetError();
  return d;
}

void ImageCache::prefetch(const std::vector<std::string>& names) {
  std::vector<std::pair<std::string, std::filesystem::path>> todo;
  for (const std::string& name : names) {
    // A name in textures_ is skipped even if its entry is null, so a failed image is not tried
    // again until clear().
    if (name.empty() || textures_.count(name) || pending_.count(name) || !isSafeAssetName(name)) continue;
    if (std::find_if(todo.begin(), todo.end(), [&](const auto& t) { return t.first == name; }) != todo.end()) continue;
    std::error_code ec;
    const std::filesystem::path file = dir_ / name;
    // A missing file is passed over silently here; get() logs it when the image is asked for.
    if (std::filesystem::is_regular_file(file, ec)) todo.emplace_back(name, file);
  }
  // On a few threads; get() takes each result (waiting if need be) and makes the texture
  // on the drawing thread.
  constexpr size_t kThreads = 4;
  for (size_t t = 0; t < std::min(kThreads, todo.size()); ++t) {
    auto batch = std::make_shared<Batch>();
    std::vector<std::filesystem::path> files;
    // Images are dealt out in turn: of ten, the first worker gets 0, 4 and 8, the third 2 and 6.
    // Image 8 is then entry 2 of the first batch, which is the index kept in pending_.
    for (size_t i = t; i < todo.size(); i += kThreads) {
      pending_[todo[i].first] = Pending{batch, files.size()};
      files.push_back(todo[i].second);
    }
    // Sized before the worker starts, so that it only fills existing entries and the vector never
    // moves under it.
    batch->results.resize(files.size());
    batch->done = std::async(std::launch::async, [batch, files = std::move(files)] {
      for (size_t i = 0; i < files.size(); ++i) batch->results[i] = decode(files[i]);
    }).share();
  }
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
    Decoded d;
    if (auto it = pending_.find(name); it != pending_.end()) {
      // The future covers the worker's whole batch, so this also waits for the other images dealt
      // to that worker.
      it->second.batch->done.wait();
      d = std::move(it->second.batch->results[it->second.index]);
      pending_.erase(it);
    } else if (std::filesystem::is_regular_file(file, ec)) {
      d = decode(file);
    } else {
      log_.warn("image missing, drawn as a placeholder: " + name);
      // The null entry makes later calls return at the lookup above, so the warning comes once and
      // the disk is not asked every frame.
      textures_[name] = nullptr;
      return nullptr;
    }
    if (d.pixels) tex = SDL_CreateTextureFromSurface(r_, d.pixels);
    if (!tex) {
      log_.warn("image unreadable, drawn as a placeholder: " + name + " (" + (d.pixels ? SDL_GetError() : d.error) + ")");
    } else {
      SDL_SetTextureBlendMode(tex, d.opaque ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
      SDL_SetTextureScaleMode(tex, SDL_ScaleModeBest);
    }
    // The texture has its own copy of the pixels, so the surface is released whether or not the
    // texture could be made.
    if (d.pixels) SDL_FreeSurface(d.pixels);
  }
  textures_[name] = tex;
  return tex;
}

}  // namespace vorn::backend
