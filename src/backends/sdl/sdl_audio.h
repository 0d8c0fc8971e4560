#pragma once
// Audio on SDL2_mixer: MP3 clips are kept as their compressed bytes in memory and played
// through the mixer's music stream (mpg123 decodes while it plays), so a clip opens in
// well under a millisecond and costs its file size, never a whole decoded track.
//
// - decodeMp3 checks that the bytes start (after an ID3v2 tag) with two consecutive MPEG
//   audio frames before the mixer sees them; anything else is a clear error.
// - The mixer has one music stream: the source that plays last holds it, and any other
//   source that held it is stopped.
// - SDL is given only the sound systems found on the machine (sound_systems.h), so a
//   machine without PipeWire or ALSA gets no complaints from those libraries on its
//   terminal; SDL_AUDIODRIVER, when set, is taken as it is.
// - Without a sound device the mixer is opened on SDL's dummy driver, which consumes the
//   audio by the clock, so positions and ends advance as on a real device.
// - The mixer opens at the first clip or source, not at start-up.
//
// Threading: main thread only (SDL_mixer's own thread stays inside SDL_mixer).
// Lifetime: the device must outlive its clips and sources.

#include <memory>
#include <string>

#include "platform/audio.h"
#include "platform/log.h"

namespace vorn::backend {

class SdlAudioSource;

class SdlAudioDevice : public platform::AudioDevice {
 public:
  // `dummyOnly`: never try a real sound device (headless hosts, tests).
  SdlAudioDevice(platform::Log& log, bool dummyOnly);
  ~SdlAudioDevice() override;
  SdlAudioDevice(const SdlAudioDevice&) = delete;
  SdlAudioDevice& operator=(const SdlAudioDevice&) = delete;

  std::shared_ptr<platform::AudioClip> decodeMp3(std::string bytes, std::string* error) override;
  std::unique_ptr<platform::AudioSource> createSource() override;

  // Opens the mixer if it is not open; false and the reason when no driver works.
  bool open(std::string* error);
  bool isOpen() const { return open_; }
  // The SDL audio driver in use ("pulseaudio", "alsa", "dummy", ...), "" before open.
  const std::string& driver() const { return driver_; }

  // True when the bytes begin with MPEG audio frames (after an optional ID3v2 tag).
  static bool looksLikeMp3(const std::string& bytes, std::string* why);

 private:
  friend class SdlAudioSource;
  platform::Log& log_;
  bool dummyOnly_;
  bool open_ = false;
  bool failed_ = false;
  std::string failure_;
  std::string driver_;
  SdlAudioSource* owner_ = nullptr;  // the source whose clip is on the music stream
};

}  // namespace vorn::backend
