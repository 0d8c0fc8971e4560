#pragma once
// A clip played at another speed with its pitch kept, on the mixer's music hook: libmpg123
// decodes the clip's MP3 bytes (at the mixer's rate and channel count), SoundTouch
// stretches them in time, and the hook mixes the result into the mixer's output at the
// source's volume. Only a source playing at a speed other than 1 uses it; at 1 the clip
// plays on the mixer's own music stream as before, and none of this runs.
//
// Positions are in the clip's own seconds: what left the stretcher, times the speed it
// left at, from where playback began.
//
// Threading: mix() runs on SDL's audio thread; every other call on the main thread, each
// taking the object's lock around what the audio thread reads.
// Lifetime: the MP3 bytes must outlive the object; remove the hook (Mix_HookMusic with
// nullptr) before destroying one that is hooked.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct mpg123_handle_struct;

namespace soundtouch {
class SoundTouch;
}

namespace vorn::backend {

class TempoStretch {
 public:
  // `bytes` are the clip's MP3 bytes; `rate` and `channels` the mixer's output.
  TempoStretch(const std::string& bytes, int rate, int channels);
  ~TempoStretch();
  TempoStretch(const TempoStretch&) = delete;
  TempoStretch& operator=(const TempoStretch&) = delete;

  // Opens the decoder; false and the reason when the bytes do not decode.
  bool open(std::string* error);

  // Takes the mixer's music hook (the caller halted the mixer's own music) / gives it back.
  void hook();
  void unhook();

  void setSpeed(double speed);
  double speed() const { return speed_; }
  // From `seconds` of the clip on; the stretcher starts empty there.
  void seek(double seconds);
  void setPaused(bool paused);
  bool paused() const;
  // 0..128, the mixer's scale.
  void setVolume(int volume);
  // Clip seconds heard so far.
  double position() const;
  // The decoder ran out and everything stretched has been mixed.
  bool ended() const;

  // The music hook: mixes `len` bytes of signed 16-bit samples into `stream`.
  static void mix(void* self, std::uint8_t* stream, int len);

 private:
  void fill(std::uint8_t* stream, int len);
  // Feeds the stretcher one more piece of decoded sound; false at the clip's end.
  bool feed();
  friend struct TempoReader;

  const std::string& bytes_;
  size_t at_ = 0;  // the decoder's read position in bytes_
  int rate_;
  int channels_;
  mpg123_handle_struct* mh_ = nullptr;
  std::unique_ptr<soundtouch::SoundTouch> stretch_;
  std::vector<float> decoded_;
  std::vector<float> out_;
  std::vector<std::int16_t> pcm_;
  // What the audio thread reads and the main thread writes, under lock_.
  mutable std::mutex lock_;
  double speed_ = 1.0;
  double base_ = 0;       // clip seconds where playback (re)started
  double heardFrames_ = 0;  // output frames mixed since then, each times its speed
  bool paused_ = false;
  bool decoderDone_ = false;
  bool ended_ = false;
  bool hooked_ = false;
  int volume_ = 128;
};

}  // namespace vorn::backend
