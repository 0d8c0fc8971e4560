#pragma once
// The picture of one playback: a buffer that mpv's software renderer draws into, and the
// serial number that tells the host's video surfaces a new picture is there. mpv converts
// and scales in one pass, so the buffer has the size the picture is shown at (see
// pictureSize) and the host copies it unscaled.
//
// Threading: main thread. Lifetime: the buffer lives until the next size or the end.

#include <mpv/render.h>

#include <cstdint>

#include "backends/mpv/mpv_api.h"
#include "platform/video.h"

namespace vorn::backend {

struct PictureSize {
  int width = 0, height = 0;
  bool operator==(const PictureSize&) const = default;
};

// The size to render a clip of `clip` (its display size) at when it is shown in a box of
// `box` output pixels: the largest of the clip's shape inside the box, whole pixels, at
// least 1 x 1. The clip's own size when no box is known (0 or less).
PictureSize pictureSize(PictureSize clip, PictureSize box);

class MpvPicture {
 public:
  MpvPicture() = default;
  ~MpvPicture();
  MpvPicture(const MpvPicture&) = delete;
  MpvPicture& operator=(const MpvPicture&) = delete;

  // Renders mpv's current frame at w x h (BGR0, rows 64-byte aligned); a new size gets a
  // new buffer. The serial grows with every picture rendered.
  void render(const MpvApi& api, mpv_render_context* rc, int w, int h);
  // No picture until the next one is rendered (a new clip).
  void drop() {
    hasPicture_ = false;
    ++serial_;
  }
  platform::VideoPicture picture() const;

 private:
  int w_ = 0, h_ = 0, stride_ = 0;
  std::uint8_t* buffer_ = nullptr;
  bool hasPicture_ = false;
  std::uint64_t serial_ = 0;
};

}  // namespace vorn::backend
