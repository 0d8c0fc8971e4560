/*
 * Works out the size a clip is shown at and carries each picture from mpv to the screen. due()
 * opens a new serial; then either renderInto() renders it into the caller's pixels, or settle()
 * renders it into buffer_, from which later renderInto() calls copy. picture() reports which of
 * the two states holds.
 */
#include "backends/mpv/mpv_picture.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace vorn::backend {

PictureSize pictureSize(PictureSize clip, PictureSize box) {
  if (clip.width <= 0 || clip.height <= 0 || box.width <= 0 || box.height <= 0) return clip;
  // The smaller ratio keeps both sides inside the box: 1920 x 1080 in 960 x 960 gives k = 0.5, so
  // 960 x 540. The clamp keeps a very flat clip from rounding to 0.
  const double k = std::min(static_cast<double>(box.width) / clip.width, static_cast<double>(box.height) / clip.height);
  return {std::clamp(static_cast<int>(std::lround(clip.width * k)), 1, box.width),
          std::clamp(static_cast<int>(std::lround(clip.height * k)), 1, box.height)};
}

MpvPicture::~MpvPicture() { std::free(buffer_); }

void MpvPicture::due(int w, int h) {
  w_ = w;
  h_ = h;
  hasPicture_ = true;
  pending_ = true;
  // buffer_ stays allocated for reuse, but its pixels belong to the earlier serial.
  inBuffer_ = false;
  ++serial_;
}

bool MpvPicture::render(const MpvApi& api, mpv_render_context* rc, std::uint8_t* pixels, size_t stride) {
  int size[2] = {w_, h_};
  int block = 0;
  mpv_render_param params[] = {{MPV_RENDER_PARAM_SW_SIZE, size},
                               {MPV_RENDER_PARAM_SW_FORMAT, const_cast<char*>("bgr0")},
                               {MPV_RENDER_PARAM_SW_STRIDE, &stride},
                               {MPV_RENDER_PARAM_SW_POINTER, pixels},
                               {MPV_RENDER_PARAM_BLOCK_FOR_TARGET_TIME, &block},
                               {MPV_RENDER_PARAM_INVALID, nullptr}};
  return api.renderRender(rc, params) >= 0;
}

bool MpvPicture::renderInto(const MpvApi& api, mpv_render_context* rc, std::uint8_t* pixels, int stride) {
  if (!hasPicture_ || !rc || !pixels || w_ <= 0 || h_ <= 0 || stride < w_ * 4 || stride % 4) return false;
  if (inBuffer_) {
    // Settled already: mpv has moved on, so the kept picture is what this serial shows.
    for (int y = 0; y < h_; ++y)
      std::copy_n(buffer_ + static_cast<size_t>(y) * static_cast<size_t>(stride_), static_cast<size_t>(w_) * 4,
                  pixels + static_cast<size_t>(y) * static_cast<size_t>(stride));
    return true;
  }
  // On failure pending_ stays set, so the next settle() still tries this picture.
  if (!render(api, rc, pixels, static_cast<size_t>(stride))) return false;
  pending_ = false;
  return true;
}

void MpvPicture::settle(const MpvApi& api, mpv_render_context* rc) {
  if (!pending_ || !rc) return;
  if (w_ != bufferW_ || h_ != bufferH_ || !buffer_) {
    std::free(buffer_);
    // Rows are padded to multiples of 64 bytes (500 pixels: 2000 becomes 2048), which also makes
    // the total size the multiple of the alignment that aligned_alloc expects.
    stride_ = (w_ * 4 + 63) / 64 * 64;
    buffer_ = static_cast<std::uint8_t*>(std::aligned_alloc(64, static_cast<size_t>(stride_) * static_cast<size_t>(h_)));
    bufferW_ = buffer_ ? w_ : 0;
    bufferH_ = buffer_ ? h_ : 0;
    // pending_ is still true here, so a later settle() tries the allocation again.
    if (!buffer_) return;
  }
  pending_ = false;
  inBuffer_ = render(api, rc, buffer_, static_cast<size_t>(stride_));
  if (!inBuffer_) hasPicture_ = false;
}

platform::VideoPicture MpvPicture::picture() const {
  if (!hasPicture_) return {0, 0, 0, nullptr, serial_};
  if (inBuffer_) return {w_, h_, stride_, buffer_, serial_};
  // No pixels yet: the null pointer and the final true mark a picture to be fetched through
  // renderInto().
  return {w_, h_, 0, nullptr, serial_, true};
}

}  // namespace vorn::backend
