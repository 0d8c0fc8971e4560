#include "backends/sdl/sdl_audio.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "backends/sdl/tempo_stretch.h"
#include "backends/sound/sound_systems.h"

namespace vorn::backend {

namespace {

// MPEG audio frame header: sync, version, layer, bit rate and sample rate give the frame's
// length in bytes. Layers I-III of MPEG-1, MPEG-2 and MPEG-2.5.
int frameLength(const unsigned char* h) {
  if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0) return 0;
  const int version = (h[1] >> 3) & 3;  // 0: 2.5, 2: 2, 3: 1
  const int layer = (h[1] >> 1) & 3;    // 1: III, 2: II, 3: I
  const int rateIndex = (h[2] >> 4) & 15;
  const int sampleIndex = (h[2] >> 2) & 3;
  const int padding = (h[2] >> 1) & 1;
  if (version == 1 || layer == 0 || rateIndex == 0 || rateIndex == 15 || sampleIndex == 3) return 0;
  static const int kRates[2][3][15] = {
      // MPEG-1: layer I, II, III
      {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
       {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
       {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
      // MPEG-2 and 2.5
      {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
       {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
       {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}}};
  static const int kSampleRates[4][3] = {{11025, 12000, 8000}, {0, 0, 0}, {22050, 24000, 16000}, {44100, 48000, 32000}};
  const bool v1 = version == 3;
  const int layerNo = 4 - layer;  // 1, 2, 3
  const int kbps = kRates[v1 ? 0 : 1][layerNo - 1][rateIndex];
  const int sampleRate = kSampleRates[version][sampleIndex];
  if (kbps == 0 || sampleRate == 0) return 0;
  if (layerNo == 1) return (12 * kbps * 1000 / sampleRate + padding) * 4;
  const int samples = (layerNo == 3 && !v1) ? 576 : 1152;
  return samples / 8 * kbps * 1000 / sampleRate + padding;
}

}  // namespace

// One clip: the compressed bytes and the mixer's music object streaming from them.
class SdlAudioClip : public platform::AudioClip {
 public:
  explicit SdlAudioClip(std::string bytes) : bytes_(std::move(bytes)) {}
  ~SdlAudioClip() override {
    // The mixer halts a music object that is playing before it frees it.
    if (music_) Mix_FreeMusic(music_);
  }
  SdlAudioClip(const SdlAudioClip&) = delete;
  SdlAudioClip& operator=(const SdlAudioClip&) = delete;

  // Opens the music stream on the bytes, which stay where they are while it exists.
  bool load(std::string* error) {
    SDL_RWops* rw = SDL_RWFromConstMem(bytes_.data(), static_cast<int>(bytes_.size()));
    music_ = rw ? Mix_LoadMUSType_RW(rw, MUS_MP3, 1) : nullptr;
    if (!music_) {
      if (error) *error = std::string("the MP3 file cannot be decoded: ") + Mix_GetError();
      return false;
    }
    length_ = Mix_MusicDuration(music_);
    if (!(length_ > 0)) {
      if (error) *error = "the MP3 file holds no sound";
      return false;
    }
    return true;
  }
  double length() const override { return length_; }
  Mix_Music* music() const { return music_; }
  const std::string& bytes() const { return bytes_; }

 private:
  const std::string bytes_;
  Mix_Music* music_ = nullptr;
  double length_ = 0;
};

class SdlAudioSource : public platform::AudioSource {
 public:
  explicit SdlAudioSource(SdlAudioDevice& device) : device_(device) {}
  ~SdlAudioSource() override { release(); }

  void setClip(std::shared_ptr<platform::AudioClip> clip) override {
    release();
    clip_ = std::dynamic_pointer_cast<SdlAudioClip>(clip);
    paused_ = false;
    pausedAt_ = 0;
  }
  std::shared_ptr<platform::AudioClip> clip() const override { return clip_; }

  void play() override {
    if (!clip_ || !clip_->music()) return;
    if (speed_ != 1.0) return playStretched(0, false);
    takeStream();
    Mix_VolumeMusic(mixerVolume());
    if (Mix_PlayMusic(clip_->music(), 1) != 0) {
      device_.log_.warn(std::string("audio: cannot play: ") + Mix_GetError());
      release();
      return;
    }
    paused_ = false;
    pausedAt_ = 0;
  }
  void pause() override {
    if (!holding() || paused_) return;
    if (stretch_) {
      pausedAt_ = std::min(stretch_->position(), clip_->length());
      stretch_->setPaused(true);
      paused_ = true;
      return;
    }
    pausedAt_ = position();
    Mix_PauseMusic();
    paused_ = true;
  }
  void unPause() override {
    if (!holding() || !paused_) return;
    if (stretch_) {
      stretch_->setPaused(false);
      paused_ = false;
      return;
    }
    Mix_ResumeMusic();
    paused_ = false;
  }
  void stop() override {
    if (holding()) Mix_HaltMusic();
    release();
    paused_ = false;
    pausedAt_ = 0;
  }
  bool isPlaying() const override {
    if (stretch_) return holding() && !paused_ && !stretch_->ended();
    return holding() && !paused_ && Mix_PlayingMusic() && !Mix_PausedMusic();
  }
  bool isPaused() const override { return holding() && paused_; }
  double time() const override {
    if (!holding()) return 0;
    if (paused_) return pausedAt_;
    if (stretch_) return stretch_->ended() ? 0 : std::min(stretch_->position(), clip_->length());
    if (!Mix_PlayingMusic()) return 0;  // ended
    return position();
  }
  void setTime(double seconds) override {
    if (!holding()) return;
    seconds = std::clamp(seconds, 0.0, clip_ ? clip_->length() : 0.0);
    if (stretch_) {
      if (stretch_->ended()) return;  // as the mixer's own stream: an ended clip stays ended
      stretch_->seek(seconds);
      if (paused_) pausedAt_ = seconds;
      return;
    }
    if (Mix_SetMusicPosition(seconds) == 0 && paused_) pausedAt_ = seconds;
  }
  void setVolume(float v) override {
    volume_ = std::clamp(v, 0.0f, 1.0f);
    if (stretch_) stretch_->setVolume(mixerVolume());
    if (holding()) Mix_VolumeMusic(mixerVolume());
  }
  float volume() const override { return volume_; }
  void setMute(bool m) override {
    mute_ = m;
    if (stretch_) stretch_->setVolume(mixerVolume());
    if (holding()) Mix_VolumeMusic(mixerVolume());
  }
  bool mute() const override { return mute_; }

  // Another speed than 1 plays through the time stretcher on the mixer's music hook; 1
  // plays on the mixer's own music stream. A change while a clip plays or is paused goes
  // on from the same clip position in the other path.
  void setSpeed(double speed) override {
    speed = std::clamp(speed, 0.5, 1.5);
    if (speed == speed_) return;
    const bool was = speed_ != 1.0;
    speed_ = speed;
    if (was && speed != 1.0) {
      if (stretch_) stretch_->setSpeed(speed);
      return;
    }
    if (!holding() || !clip_ || !clip_->music()) return;
    const bool paused = paused_;
    const double at = time();
    if (!paused && !isPlaying()) return;  // ended: the next play() takes the new path
    if (speed != 1.0) {
      playStretched(at, paused);
      return;
    }
    dropStretch();
    // Started at the position in one call, so that nothing of the clip's start is heard;
    // a paused clip starts silent and is paused before its volume comes back.
    Mix_VolumeMusic(paused ? 0 : mixerVolume());
    const bool ok = Mix_FadeInMusicPos(clip_->music(), 1, 0, at) == 0;
    if (ok && paused) Mix_PauseMusic();
    Mix_VolumeMusic(mixerVolume());
    if (!ok) {
      device_.log_.warn(std::string("audio: cannot play: ") + Mix_GetError());
      release();
      return;
    }
    pausedAt_ = paused ? at : 0;
  }
  double speed() const override { return speed_; }

  // The stream was taken by another source.
  void lostStream() {
    dropStretch();
    paused_ = false;
    pausedAt_ = 0;
  }

 private:
  bool holding() const { return device_.owner_ == this; }
  void takeStream() {
    dropStretch();
    if (device_.owner_ && device_.owner_ != this) {
      Mix_HaltMusic();
      device_.owner_->lostStream();
    }
    device_.owner_ = this;
  }
  void release() {
    dropStretch();
    if (holding()) {
      Mix_HaltMusic();
      device_.owner_ = nullptr;
    }
  }
  double position() const {
    const double p = clip_ && clip_->music() ? Mix_GetMusicPosition(clip_->music()) : 0;
    return p < 0 ? 0 : p;
  }
  int mixerVolume() const { return mute_ ? 0 : static_cast<int>(std::lround(volume_ * MIX_MAX_VOLUME)); }

  // Plays the clip through the time stretcher from `at` (clip seconds), paused or not.
  void playStretched(double at, bool paused) {
    takeStream();
    Mix_HaltMusic();
    int rate = 44100, channels = 2;
    Uint16 format = AUDIO_S16SYS;
    Mix_QuerySpec(&rate, &format, &channels);
    auto stretch = std::make_unique<TempoStretch>(clip_->bytes(), rate, channels);
    std::string why;
    if (!stretch->open(&why)) {
      device_.log_.warn("audio: " + why);
      release();
      return;
    }
    stretch->setSpeed(speed_);
    stretch->setVolume(mixerVolume());
    stretch->seek(at);
    stretch->setPaused(paused);
    stretch_ = std::move(stretch);
    stretch_->hook();
    paused_ = paused;
    pausedAt_ = paused ? at : 0;
  }
  void dropStretch() {
    if (!stretch_) return;
    stretch_->unhook();
    stretch_.reset();
  }

  SdlAudioDevice& device_;
  std::shared_ptr<SdlAudioClip> clip_;
  bool paused_ = false;
  double pausedAt_ = 0;
  float volume_ = 1;
  bool mute_ = false;
  double speed_ = 1.0;
  std::unique_ptr<TempoStretch> stretch_;  // while playing at another speed than 1
};

SdlAudioDevice::SdlAudioDevice(platform::Log& log, bool dummyOnly) : log_(log), dummyOnly_(dummyOnly) {}

SdlAudioDevice::~SdlAudioDevice() {
  if (open_) {
    Mix_HaltMusic();
    Mix_CloseAudio();
    Mix_Quit();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
}

bool SdlAudioDevice::open(std::string* error) {
  if (open_) return true;
  if (failed_) {
    if (error) *error = failure_;
    return false;
  }
  auto tryDriver = [&](const char* driver) -> bool {
    if (driver) SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, driver, SDL_HINT_OVERRIDE);
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    if (Mix_OpenAudio(44100, AUDIO_S16SYS, 2, 1024) != 0) {
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
      return false;
    }
    return true;
  };
  const char* current = nullptr;
  bool ok = false;
  if (!dummyOnly_) {
    const char* named = std::getenv("SDL_AUDIODRIVER");
    if (named && *named) {
      ok = tryDriver(nullptr);  // the user's choice
    } else {
      // SDL would try every driver it has, and libasound and libpipewire print their
      // complaints about a missing system to the terminal: only those found are tried.
      const std::string found = sdlAudioDrivers(findSoundSystems());
      if (found.empty()) SDL_SetError("no PipeWire or PulseAudio server and no ALSA device");
      else ok = tryDriver(found.c_str());
    }
    if (!ok) log_.info(std::string("audio: no sound device (") + SDL_GetError() + "); playing on the dummy driver");
  }
  if (!ok) ok = tryDriver("dummy");
  if (!ok) {
    failed_ = true;
    failure_ = std::string("audio cannot start: ") + SDL_GetError();
    log_.warn(failure_);
    if (error) *error = failure_;
    return false;
  }
  if ((Mix_Init(MIX_INIT_MP3) & MIX_INIT_MP3) == 0)
    log_.warn(std::string("audio: the MP3 decoder did not load: ") + Mix_GetError());
  current = SDL_GetCurrentAudioDriver();
  driver_ = current ? current : "";
  open_ = true;
  log_.info("audio: " + driver_);
  return true;
}

bool SdlAudioDevice::looksLikeMp3(const std::string& b, std::string* why) {
  auto no = [&](const char* reason) {
    if (why) *why = reason;
    return false;
  };
  size_t at = 0;
  const auto* p = reinterpret_cast<const unsigned char*>(b.data());
  if (b.size() >= 10 && b.compare(0, 3, "ID3") == 0) {
    // ID3v2: 10-byte header, size as four 7-bit bytes, optional 10-byte footer.
    if ((p[6] | p[7] | p[8] | p[9]) & 0x80) return no("not an MP3 file (damaged ID3 tag)");
    const size_t size = (size_t{p[6]} << 21) | (size_t{p[7]} << 14) | (size_t{p[8]} << 7) | p[9];
    at = 10 + size + ((p[5] & 0x10) ? 10 : 0);
  }
  // Some encoders pad after the tag; allow a little of it.
  const size_t scanEnd = std::min(b.size(), at + 4096);
  while (at + 4 <= scanEnd && !(p[at] == 0xFF && (p[at + 1] & 0xE0) == 0xE0)) ++at;
  if (at + 4 > b.size()) return no("not an MP3 file (no audio frame)");
  const int first = frameLength(p + at);
  if (first <= 0) return no("not an MP3 file (no audio frame)");
  const size_t next = at + static_cast<size_t>(first);
  if (next + 4 > b.size()) return no("the MP3 file is cut short (less than two frames)");
  if (frameLength(p + next) <= 0) return no("not an MP3 file (audio frames do not follow each other)");
  return true;
}

std::shared_ptr<platform::AudioClip> SdlAudioDevice::decodeMp3(std::string bytes, std::string* error) {
  std::string why;
  if (!looksLikeMp3(bytes, &why)) {
    if (error) *error = why;
    return nullptr;
  }
  if (!open(error)) return nullptr;
  auto clip = std::make_shared<SdlAudioClip>(std::move(bytes));
  if (!clip->load(error)) return nullptr;
  return clip;
}

std::unique_ptr<platform::AudioSource> SdlAudioDevice::createSource() {
  std::string why;
  open(&why);  // a source without a mixer never plays; the reason is logged once
  return std::make_unique<SdlAudioSource>(*this);
}

}  // namespace vorn::backend
