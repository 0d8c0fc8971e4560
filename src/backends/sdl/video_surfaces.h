#pragma once
// The textures that show playing videos: one streaming texture per playback, refreshed
// when the playback has a newer picture (rendered by the playback straight into the
// locked texture when it offers that, else copied from its buffer), drawn opaque and fitted into the video object
// with its shape kept (black bars where the shapes differ). Each playback is told the
// object's size in output pixels, and a picture made at that size is copied unscaled.

#include <SDL.h>

#include <cstdint>
#include <map>

#include "backends/sdl/painter.h"
#include "platform/video.h"

namespace vorn::backend {

class VideoSurfaces {
 public:
  explicit VideoSurfaces(SDL_Renderer* renderer) : renderer_(renderer) {}
  ~VideoSurfaces();
  VideoSurfaces(const VideoSurfaces&) = delete;
  VideoSurfaces& operator=(const VideoSurfaces&) = delete;

  // Tells `video` the size `r` is shown at and draws its newest picture into `r`; false
  // when it has none yet. `black`: the object is black where the picture is not (beneath
  // an opaque picture copied unscaled, only around it).
  bool draw(Painter& painter, platform::VideoPlayback& video, const engine::Rect& r, const Affine& xf,
            bool black = false);
  // Forgets the textures of playbacks that were not drawn since the last call (ended scenes).
  void sweep();
  // Every texture is gone with the render device.
  void clear();

 private:
  struct Surface {
    SDL_Texture* texture = nullptr;
    int width = 0, height = 0;
    std::uint64_t serial = 0;
    bool used = false;
    bool shown = false;  // the texture holds a picture of this size
  };
  SDL_Renderer* renderer_;
  std::map<const platform::VideoPlayback*, Surface> surfaces_;
};

}  // namespace vorn::backend
