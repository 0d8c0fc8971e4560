#include "backends/sdl/tempo_stretch.h"

#include <SDL.h>
#include <SDL_mixer.h>
#include <SoundTouch.h>
#include <mpg123.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace vorn::backend {

// The decoder reads the clip's bytes from memory through these.
struct TempoReader {
  static mpg123_ssize_t read(void* self, void* buffer, size_t size) {
    auto& t = *static_cast<TempoStretch*>(self);
    const size_t n = std::min(size, t.bytes_.size() - t.at_);
    std::memcpy(buffer, t.bytes_.data() + t.at_, n);
    t.at_ += n;
    return static_cast<mpg123_ssize_t>(n);
  }
  static off_t seek(void* self, off_t offset, int whence) {
    auto& t = *static_cast<TempoStretch*>(self);
    off_t to = offset;
    if (whence == SEEK_CUR) to += static_cast<off_t>(t.at_);
    else if (whence == SEEK_END) to += static_cast<off_t>(t.bytes_.size());
    if (to < 0 || static_cast<size_t>(to) > t.bytes_.size()) return -1;
    t.at_ = static_cast<size_t>(to);
    return to;
  }
};

namespace {

// Output frames decoded at a time: about 23 ms at 44.1 kHz.
constexpr size_t kDecodeFrames = 1024;

}  // namespace

TempoStretch::TempoStretch(const std::string& bytes, int rate, int channels)
    : bytes_(bytes), rate_(rate > 0 ? rate : 44100), channels_(channels > 0 ? channels : 2) {}

TempoStretch::~TempoStretch() {
  if (mh_) {
    mpg123_close(mh_);
    mpg123_delete(mh_);
  }
}

bool TempoStretch::open(std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = "the clip cannot be played at another speed: " + why;
    return false;
  };
  int err = MPG123_OK;
  mh_ = mpg123_new(nullptr, &err);
  if (!mh_) return fail(mpg123_plain_strerror(err));
  // The decoder's own stderr complaints stay quiet; its errors come back as codes.
  mpg123_param(mh_, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
  // Decoded at the mixer's rate, mono or stereo, as floats for the stretcher.
  const int decodeChannels = channels_ == 1 ? 1 : 2;
  mpg123_param(mh_, MPG123_ADD_FLAGS, decodeChannels == 1 ? MPG123_FORCE_MONO : MPG123_FORCE_STEREO, 0);
  mpg123_param(mh_, MPG123_ADD_FLAGS, MPG123_FORCE_FLOAT, 0);
  mpg123_param(mh_, MPG123_FORCE_RATE, rate_, 0);
  mpg123_format_none(mh_);
  if (mpg123_format(mh_, rate_, decodeChannels == 1 ? MPG123_MONO : MPG123_STEREO, MPG123_ENC_FLOAT_32) != MPG123_OK)
    return fail(mpg123_strerror(mh_));
  if (mpg123_replace_reader_handle(mh_, &TempoReader::read, &TempoReader::seek, nullptr) != MPG123_OK ||
      mpg123_open_handle(mh_, this) != MPG123_OK)
    return fail(mpg123_strerror(mh_));
  stretch_ = std::make_unique<soundtouch::SoundTouch>();
  stretch_->setSampleRate(static_cast<unsigned>(rate_));
  stretch_->setChannels(static_cast<unsigned>(decodeChannels));
  // The quick search for the overlap keeps speech clear at a fraction of the full
  // search's work.
  stretch_->setSetting(SETTING_USE_QUICKSEEK, 1);
  stretch_->setTempo(speed_);
  decoded_.resize(kDecodeFrames * static_cast<size_t>(decodeChannels));
  // The audio thread's buffers, made once here so that it allocates nothing while it
  // plays (a mixer buffer is 1024 frames; a larger one grows them once).
  out_.reserve(4096 * static_cast<size_t>(decodeChannels));
  pcm_.reserve(4096 * static_cast<size_t>(channels_));
  return true;
}

void TempoStretch::hook() {
  if (hooked_) return;
  Mix_HookMusic(&TempoStretch::mix, this);
  hooked_ = true;
}

void TempoStretch::unhook() {
  if (!hooked_) return;
  Mix_HookMusic(nullptr, nullptr);
  hooked_ = false;
}

void TempoStretch::setSpeed(double speed) {
  std::lock_guard<std::mutex> guard(lock_);
  speed_ = speed;
  if (stretch_) stretch_->setTempo(speed);
}

void TempoStretch::seek(double seconds) {
  std::lock_guard<std::mutex> guard(lock_);
  if (mh_) mpg123_seek(mh_, static_cast<off_t>(std::llround(std::max(0.0, seconds) * rate_)), SEEK_SET);
  if (stretch_) stretch_->clear();
  base_ = std::max(0.0, seconds);
  heardFrames_ = 0;
  decoderDone_ = ended_ = false;
}

void TempoStretch::setPaused(bool paused) {
  std::lock_guard<std::mutex> guard(lock_);
  paused_ = paused;
}

bool TempoStretch::paused() const {
  std::lock_guard<std::mutex> guard(lock_);
  return paused_;
}

void TempoStretch::setVolume(int volume) {
  std::lock_guard<std::mutex> guard(lock_);
  volume_ = std::clamp(volume, 0, MIX_MAX_VOLUME);
}

double TempoStretch::position() const {
  std::lock_guard<std::mutex> guard(lock_);
  return base_ + heardFrames_ / rate_;
}

bool TempoStretch::ended() const {
  std::lock_guard<std::mutex> guard(lock_);
  return ended_;
}

void TempoStretch::mix(void* self, std::uint8_t* stream, int len) { static_cast<TempoStretch*>(self)->fill(stream, len); }

bool TempoStretch::feed() {
  if (decoderDone_ || !mh_) return false;
  size_t bytes = 0;
  const int r = mpg123_read(mh_, reinterpret_cast<unsigned char*>(decoded_.data()), decoded_.size() * sizeof(float), &bytes);
  const unsigned decodeChannels = stretch_->numChannels();
  if (bytes > 0) stretch_->putSamples(decoded_.data(), static_cast<unsigned>(bytes / sizeof(float) / decodeChannels));
  if (r == MPG123_OK || r == MPG123_NEW_FORMAT || (r == MPG123_NEED_MORE && bytes > 0)) return true;
  // The end of the clip, or bytes that no longer decode: what is in the stretcher still plays.
  decoderDone_ = true;
  stretch_->flush();
  return false;
}

void TempoStretch::fill(std::uint8_t* stream, int len) {
  std::lock_guard<std::mutex> guard(lock_);
  if (paused_ || ended_ || !stretch_) return;
  const size_t frames = static_cast<size_t>(len) / (sizeof(Sint16) * static_cast<size_t>(channels_));
  const unsigned decodeChannels = stretch_->numChannels();
  while (stretch_->numSamples() < frames && feed()) {
  }
  out_.resize(frames * decodeChannels);
  const unsigned got = stretch_->receiveSamples(out_.data(), static_cast<unsigned>(frames));
  if (got == 0) {
    if (decoderDone_) ended_ = true;
    return;
  }
  heardFrames_ += got * speed_;
  // Into the mixer's 16-bit samples, channel by channel; a device with more than two
  // channels gets the stereo pair on its first two.
  std::vector<std::int16_t>& pcm = pcm_;
  pcm.assign(static_cast<size_t>(got) * static_cast<size_t>(channels_), 0);
  for (unsigned f = 0; f < got; ++f) {
    for (unsigned c = 0; c < std::min<unsigned>(decodeChannels, static_cast<unsigned>(channels_)); ++c) {
      const float v = std::clamp(out_[f * decodeChannels + c], -1.0f, 1.0f);
      pcm[f * static_cast<size_t>(channels_) + c] = static_cast<Sint16>(std::lrint(v * 32767.0f));
    }
  }
  SDL_MixAudioFormat(stream, reinterpret_cast<const Uint8*>(pcm.data()), AUDIO_S16SYS,
                     static_cast<Uint32>(pcm.size() * sizeof(Sint16)), volume_);
}

}  // namespace vorn::backend
