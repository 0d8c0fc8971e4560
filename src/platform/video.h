#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vorn::platform {

struct VideoEvent {
  enum class Kind { Prepared, SeekCompleted, Started, EndReached, Error };
  Kind kind = Kind::Prepared;
  std::string message;  // the error text for Kind::Error
};

// The newest decoded picture of a playback: 32-bit pixels, bytes B, G, R, unused, rows
// `stride` bytes apart. `serial` grows with every new picture, so a drawer can tell
// whether it has shown this one already. Valid until the next call of the playback.
// A playback may instead make a picture only when it is drawn, straight into the
// drawer's memory (a texture's pixels): `onRequest` is then set, `pixels` is nullptr and
// the drawer asks for it with VideoPlayback::renderPicture, saving a copy of each picture.
struct VideoPicture {
  int width = 0;
  int height = 0;
  int stride = 0;
  const std::uint8_t* pixels = nullptr;  // nullptr: nothing to show (yet), unless onRequest
  std::uint64_t serial = 0;
  bool onRequest = false;  // width x height is rendered by renderPicture, not held in pixels
  bool exists() const { return pixels != nullptr || (onRequest && width > 0 && height > 0); }
};

// A video playback component streaming from a URL.
//
// prepare() opens the address and reports Prepared once the clip's length is known; play()
// before that starts playback as soon as it can. A second prepare() while one is pending
// is ignored. setTime() on a prepared clip reports SeekCompleted; before that it only sets
// where playback will begin. The end of a clip is EndReached; a stream that breaks off is
// an Error, never an end. After an Error the clip is no longer prepared and neither plays
// nor prepares again until setUrl(); time() keeps the position it had reached.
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
  // Seconds, 0 until prepared: the container's duration when it states one, otherwise
  // frameCount() / frameRate().
  virtual double length() const = 0;
  // True while playback waits for data (the stream is slower than the clip).
  virtual bool isBuffering() const = 0;
  virtual VideoPicture picture() const = 0;
  // For a picture() with `onRequest`: renders it, width x height, into `pixels` (rows
  // `stride` bytes apart, a multiple of 4 with room for the width; the layout of
  // VideoPicture). False when nothing was rendered; `pixels` may then hold anything.
  virtual bool renderPicture(std::uint8_t* pixels, int stride) {
    (void)pixels;
    (void)stride;
    return false;
  }
  // Whether the host must keep running frames for this playback: while it plays, unless
  // it wakes the host itself whenever it has news (a picture, an event, a position), so
  // that a playing clip costs a frame per picture rather than one per display refresh.
  virtual bool wantsFrames() const { return isPlaying(); }
  // The box the picture is shown in, in output pixels, told by the drawer as it draws
  // (0 x 0: not shown). A playback may then make its pictures that size, its clip's shape
  // kept, rather than its clip's own size for the drawer to scale; it renders the picture
  // shown again when the box changes, also while paused.
  virtual void setPictureBox(int width, int height) {
    (void)width;
    (void)height;
  }
  virtual void setVolume(float volume) = 0;  // 0..1
  virtual void setMute(bool mute) = 0;
  virtual void setSkipOnDrop(bool skip) = 0;
  // Playback speed (0.5 to 1.5, 1 the clip's own), the pitch kept; it holds across
  // setUrl(). time(), frame() and length() stay in the clip's own time. A playback that
  // cannot change its speed plays at 1 and says so in speed().
  virtual void setSpeed(double speed) { (void)speed; }
  virtual double speed() const { return 1.0; }
  virtual void pollEvents(std::vector<VideoEvent>& out) = 0;
  // Repeats the span from `a` to `b` seconds of the clip: whenever playback reaches b it
  // goes on from a, without an event. a < 0 clears it, and so does a new address. Returns
  // whether the backend loops by itself; when it does not, the caller seeks back itself.
  virtual bool setLoopSpan(double a, double b) {
    (void)a;
    (void)b;
    return false;
  }
};

class VideoDevice {
 public:
  virtual ~VideoDevice() = default;
  virtual std::unique_ptr<VideoPlayback> createPlayback() = 0;
  // A screen that may soon open a player says so when it shows: the device may then get
  // what every playback needs (its libraries, its certificates) ready in the background,
  // so the first clip starts sooner. Calling it again, or never, changes nothing else.
  virtual void warmUp() {}
};

}  // namespace vorn::platform
