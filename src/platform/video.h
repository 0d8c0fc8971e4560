#pragma once
#include <memory>
#include <string>
#include <vector>

namespace vorn::platform {

struct VideoEvent {
  enum class Kind { Prepared, SeekCompleted, Started, EndReached, Error };
  Kind kind = Kind::Prepared;
  std::string message;  // the error text for Kind::Error
};

// A video playback component streaming from a URL.
// Threading: main thread only; events are queued and drained once a frame by the engine.
// Lifetime: owned by the scene that made it; destroying it stops playback.
class VideoPlayback {
 public:
  virtual ~VideoPlayback() = default;
  virtual void setUrl(const std::string& url) = 0;
  virtual const std::string& url() const = 0;
  virtual void prepare() = 0;
  virtual bool isPrepared() const = 0;
  virtual void play() = 0;
  virtual void pause() = 0;
  virtual void stop() = 0;
  virtual bool isPlaying() const = 0;
  virtual double time() const = 0;  // seconds
  virtual void setTime(double seconds) = 0;  // a seek; completes with SeekCompleted
  virtual long frame() const = 0;
  virtual void setFrame(long frame) = 0;
  virtual long frameCount() const = 0;
  virtual double frameRate() const = 0;
  virtual double length() const = 0;  // seconds, 0 until prepared
  virtual void setVolume(float volume) = 0;  // 0..1
  virtual void setMute(bool mute) = 0;
  virtual void setSkipOnDrop(bool skip) = 0;
  virtual void pollEvents(std::vector<VideoEvent>& out) = 0;
};

class VideoDevice {
 public:
  virtual ~VideoDevice() = default;
  virtual std::unique_ptr<VideoPlayback> createPlayback() = 0;
};

}  // namespace vorn::platform
