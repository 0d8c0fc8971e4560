#include "backends/mpv/mpv_picture.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace vorn::backend {

PictureSize pictureSize(PictureSize clip, PictureSize box) {
  if (clip.width <= 0 || clip.height <= 0 || box.width <= 0 || box.height <= 0) return clip;
  const double k = std::min(static_cast<double>(box.width) / clip.width, static_cast<double>(box.height) / clip.height);
  return {std::clamp(static_cast<int>(std::lround(clip.width * k)), 1, box.width),
          std::clamp(static_cast<int>(std::lround(clip.height * k)), 1, box.height)};
}

MpvPicture::~MpvPicture() { std::free(buffer_); }

void MpvPicture::render(const MpvApi& api, mpv_render_context* rc, int w, int h) {
  if (w != w_ || h != h_ || !buffer_) {
    std::free(buffer_);
    stride_ = (w * 4 + 63) / 64 * 64;
    buffer_ = static_cast<std::uint8_t*>(std::aligned_alloc(64, static_cast<size_t>(stride_) * static_cast<size_t>(h)));
    w_ = w;
    h_ = h;
    if (!buffer_) return;
  }
  int size[2] = {w_, h_};
  size_t stride = static_cast<size_t>(stride_);
  int block = 0;
  mpv_render_param params[] = {{MPV_RENDER_PARAM_SW_SIZE, size},
                               {MPV_RENDER_PARAM_SW_FORMAT, const_cast<char*>("bgr0")},
                               {MPV_RENDER_PARAM_SW_STRIDE, &stride},
                               {MPV_RENDER_PARAM_SW_POINTER, buffer_},
                               {MPV_RENDER_PARAM_BLOCK_FOR_TARGET_TIME, &block},
                               {MPV_RENDER_PARAM_INVALID, nullptr}};
  if (api.renderRender(rc, params) >= 0) {
    hasPicture_ = true;
    ++serial_;
  }
}

platform::VideoPicture MpvPicture::picture() const {
  if (!hasPicture_) return {0, 0, 0, nullptr, serial_};
  return {w_, h_, stride_, buffer_, serial_};
}

}  // namespace vorn::backend
