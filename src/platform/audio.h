#pragma once
#include <memory>
#include <string>
#include <string_view>

namespace vorn::platform {

// A playable sound, shareable between outputs. A backend may keep it compressed and
// decode while it plays.
class AudioClip {
 public:
  virtual ~AudioClip() = default;
  virtual double length() const = 0;  // seconds
  // Where the clip came from (its download address) and whether its bytes were the kept
  // copy of the track cache, for diagnostics; empty and false when unknown.
  const std::string& origin() const { return origin_; }
  bool fromCache() const { return fromCache_; }
  void setOrigin(std::string origin, bool fromCache) {
    origin_ = std::move(origin);
    fromCache_ = fromCache;
  }

 private:
  std::string origin_;
  bool fromCache_ = false;
};

// One audio output of a scene.
// Threading: main thread only. Lifetime: owned by the scene that made it.
class AudioSource {
 public:
  virtual ~AudioSource() = default;
  virtual void setClip(std::shared_ptr<AudioClip> clip) = 0;
  virtual std::shared_ptr<AudioClip> clip() const = 0;
  virtual void play() = 0;  // from the start; at the clip's end it stops by itself (time 0)
  virtual void pause() = 0;
  virtual void unPause() = 0;
  virtual void stop() = 0;
  virtual bool isPlaying() const = 0;
  // Paused by pause() and not resumed, stopped or ended since.
  virtual bool isPaused() const = 0;
  virtual double time() const = 0;  // seconds into the clip
  virtual void setTime(double seconds) = 0;
  virtual void setVolume(float volume) = 0;  // 0..1
  virtual float volume() const = 0;
  virtual void setMute(bool mute) = 0;
  virtual bool mute() const = 0;
  // Playback speed (0.5 to 1.5, 1 the clip's own), the pitch kept. time() and the clip's
  // length stay in the clip's own seconds. An output that cannot change its speed plays
  // at 1 and says so in speed().
  virtual void setSpeed(double speed) { (void)speed; }
  virtual double speed() const { return 1.0; }
};

class AudioDevice {
 public:
  virtual ~AudioDevice() = default;
  // Decodes MP3 bytes; nullptr and a reason in *error when they are not a playable MP3.
  virtual std::shared_ptr<AudioClip> decodeMp3(std::string bytes, std::string* error) = 0;
  virtual std::unique_ptr<AudioSource> createSource() = 0;
};

}  // namespace vorn::platform
