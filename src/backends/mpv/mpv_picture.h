#pragma once
// The picture of one playback. mpv converts and scales in one pass, so a picture has the
// size it is shown at (see pictureSize) and the host copies it unscaled. A new picture
// is only marked due when mpv has it (due()); the host's video surfaces then have it
// rendered straight into their texture (renderInto), which saves a copy of every
// picture. One that nobody asked for by the next poll is rendered into a buffer of the
// playback (settle()), since mpv's video output waits for each picture to be rendered.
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

  // mpv has a new picture (or the one shown is wanted at another size), to be shown at
  // w x h: the serial grows, and the picture is rendered when asked for.
  void due(int w, int h);
  // Renders the picture into the caller's memory (BGR0, rows `stride` bytes apart).
  bool renderInto(const MpvApi& api, mpv_render_context* rc, std::uint8_t* pixels, int stride);
  // A picture still not rendered since due() is rendered into the playback's own buffer.
  void settle(const MpvApi& api, mpv_render_context* rc);
  // Due and not rendered anywhere yet.
  bool pending() const { return pending_; }
  // No picture until the next one is due (a new clip).
  void drop() {
    hasPicture_ = pending_ = inBuffer_ = false;
    ++serial_;
  }
  platform::VideoPicture picture() const;

 private:
  bool render(const MpvApi& api, mpv_render_context* rc, std::uint8_t* pixels, size_t stride);

  int w_ = 0, h_ = 0;
  int stride_ = 0, bufferW_ = 0, bufferH_ = 0;
  std::uint8_t* buffer_ = nullptr;
  bool hasPicture_ = false;
  bool pending_ = false;   // due, not rendered yet
  bool inBuffer_ = false;  // the picture is in buffer_ (settled), else rendered on request
  std::uint64_t serial_ = 0;
};

}  // namespace vorn::backend
