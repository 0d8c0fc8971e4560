#pragma once
// Deterministic stand-ins for every platform seam, for headless tests.

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/audio.h"
#include "platform/device.h"
#include "platform/files.h"
#include "platform/http.h"
#include "platform/input.h"
#include "platform/key_store.h"
#include "platform/log.h"
#include "platform/media_controls.h"
#include "platform/screen.h"
#include "platform/video.h"

namespace vorn::headless {

class CapturingLog : public platform::Log {
 public:
  struct Line {
    bool warning;
    std::string text;
  };
  void info(std::string_view line) override { lines_.push_back({false, std::string(line)}); }
  void warn(std::string_view line) override { lines_.push_back({true, std::string(line)}); }
  const std::vector<Line>& lines() const { return lines_; }
  // Every line joined by "\n", for searching.
  std::string all() const;
  bool contains(std::string_view text) const { return all().find(text) != std::string::npos; }
  void clear() { lines_.clear(); }

 private:
  std::vector<Line> lines_;
};

// A scripted HTTP transport. Each request takes the first scripted reply whose URL
// pattern it contains (an empty pattern matches every URL); the reply is delivered after
// its number of frames (polls). A request that finds no reply waits until the test
// answers it with reply(). Like the real transport, a status outside 200..299 completes
// as a transport error "HTTP error <status>" of kind HttpStatus, without its body.
class FakeHttp : public platform::HttpTransport {
 public:
  struct Reply {
    std::string body;
    std::string error;  // non-empty: a transport error with this text
    int frames = 1;     // polls until it completes
    int status = 200;
    platform::HttpFailure failure = platform::HttpFailure::Other;  // the kind of a transport error
    std::vector<platform::HttpHeader> headers;  // reply headers (lower-case names)
  };
  // Queues a reply for the next request whose URL contains `urlPart`.
  void script(std::string urlPart, Reply reply) { scripted_.push_back({std::move(urlPart), std::move(reply)}); }
  void scriptBody(std::string urlPart, std::string body, int frames = 1) {
    script(std::move(urlPart), Reply{std::move(body), {}, frames});
  }
  void scriptError(std::string urlPart, std::string error, int frames = 1) {
    script(std::move(urlPart), Reply{{}, std::move(error), frames});
  }
  // A transport error of this kind, with the transport's own text.
  void scriptFailure(std::string urlPart, platform::HttpFailure failure, std::string error, int frames = 1) {
    script(std::move(urlPart), Reply{{}, std::move(error), frames, 0, failure});
  }
  // A reply with this HTTP status (outside 200..299 it arrives as a transport error).
  void scriptStatus(std::string urlPart, int status, std::string body = {}, int frames = 1) {
    script(std::move(urlPart), Reply{std::move(body), {}, frames, status});
  }
  // Answers the index-th request (in start order) if it still waits.
  void reply(size_t index, Reply r);

  // What progress() reports for the index-th request while it is in flight.
  void setProgress(size_t index, platform::HttpProgress p);

  struct Request {
    platform::HttpRequestId id;
    std::string url;
    bool cancelled = false;
    bool completed = false;
    std::vector<platform::HttpHeader> headers;  // the request's extra headers
    bool download = false;                      // started by startDownload (the larger cap)
    // The value of a request header (case-insensitive name), "" when absent.
    std::string header(std::string_view name) const;
  };
  const std::vector<Request>& requests() const { return requests_; }
  std::vector<std::string> urls() const;
  size_t countContaining(std::string_view part) const;

  platform::HttpRequestId start(const std::string& url) override { return start(url, {}); }
  // Like the real transport, a 304 answers a conditional request without an error.
  platform::HttpRequestId start(const std::string& url, const std::vector<platform::HttpHeader>& headers) override;
  platform::HttpRequestId startDownload(const std::string& url, const std::vector<platform::HttpHeader>& headers) override;
  std::optional<platform::HttpProgress> progress(platform::HttpRequestId id) const override;
  void cancel(platform::HttpRequestId id) override;
  void poll(std::vector<platform::HttpCompletion>& out) override;
  bool busy() const override;

 private:
  struct InFlight {
    platform::HttpRequestId id;
    Reply reply;
    bool answered;
    bool conditional = false;
    platform::HttpProgress progress;
  };
  std::deque<std::pair<std::string, Reply>> scripted_;
  std::vector<Request> requests_;
  std::vector<InFlight> inflight_;
  platform::HttpRequestId next_ = 1;
};

class MemoryFiles : public platform::FileStore {
 public:
  bool exists(std::string_view name) override { return files_.count(std::string(name)) > 0; }
  std::optional<std::string> read(std::string_view name, std::string* error = nullptr) override;
  bool write(std::string_view name, std::string_view text, std::string* error) override;
  bool remove(std::string_view name, std::string* error = nullptr) override;
  std::map<std::string, std::string, std::less<>>& files() { return files_; }
  bool failWrites = false;  // every write fails and leaves the older file
  bool failReads = false;
  bool failRemoves = false;
  int writes = 0;

 private:
  std::map<std::string, std::string, std::less<>> files_;
};

class FakeKeyStore : public platform::KeyStore {
 public:
  std::optional<std::string> load(std::string_view name) override;
  bool store(std::string_view name, std::string_view secret) override;
  std::map<std::string, std::string, std::less<>> secrets;
  bool available = true;  // false: nothing can be stored or loaded
};

class FixedDevice : public platform::Device {
 public:
  std::string osDescription() override { return os; }
  std::string systemLanguage() override { return language; }
  platform::LocalDate localDate() override { return today; }
  std::int64_t utcMillis() override { return utcMs; }
  // Takes the scripted values first (clamped into the range), then a fixed LCG.
  int randomInt(int low, int high) override;
  bool openUrl(const std::string& url) override;
  void quit() override { ++quits; }
  void setRunInBackground(bool on) override { runInBackground = on; }

  std::string os = "HeadlessOS 1.0 (x86_64)";
  std::string language = "zh-TW";
  platform::LocalDate today{2025, 3, 14};
  std::int64_t utcMs = 1741910400000;  // 2025-03-14 00:00:00 UTC
  std::deque<int> randoms;
  std::vector<std::string> openedUrls;
  int quits = 0;
  bool runInBackground = false;

 private:
  std::uint32_t lcg_ = 12345;
};

class FakeScreen : public platform::Screen {
 public:
  int width() override { return widthPx; }
  int height() override { return heightPx; }
  void setSleepNever(bool never) override { sleepNever = never; }
  platform::Orientation orientation() override { return current; }
  void setOrientation(platform::Orientation o) override { current = o; }
  void setAutoRotation(bool on) override { autoRotation = on; }
  void setResolution(int w, int h, bool full) override { resolutions.push_back({w, h, full}); }
  bool fullScreen() override { return !resolutions.empty() && resolutions.back().full; }

  struct Resolution {
    int w, h;
    bool full;
  };
  int widthPx = 1280;
  int heightPx = 720;
  std::optional<bool> sleepNever;
  platform::Orientation current = platform::Orientation::LandscapeLeft;
  bool autoRotation = true;
  std::vector<Resolution> resolutions;
};

class FakeInput : public platform::Input {
 public:
  bool keyDown(platform::Key key) const override;
  bool anyKeyDown() const override { return !keys.empty(); }
  bool pointerDown() const override { return down; }
  bool pointerHeld() const override { return held; }
  platform::Point pointerPosition() const override { return pos; }
  void endFrame() {
    keys.clear();
    down = false;
  }
  std::vector<platform::Key> keys;
  bool down = false, held = false;
  platform::Point pos;
};

class FakeAudioClip : public platform::AudioClip {
 public:
  explicit FakeAudioClip(double length, std::string bytes) : length_(length), bytes_(std::move(bytes)) {}
  double length() const override { return length_; }
  const std::string& bytes() const { return bytes_; }

 private:
  double length_;
  std::string bytes_;
};

class FakeAudioSource : public platform::AudioSource {
 public:
  void setClip(std::shared_ptr<platform::AudioClip> c) override { clip_ = std::move(c); time_ = 0; playing_ = false; paused_ = false; }
  std::shared_ptr<platform::AudioClip> clip() const override { return clip_; }
  void play() override;
  void pause() override { if (playing_) { playing_ = false; paused_ = true; } }
  void unPause() override { if (clip_ && paused_) { playing_ = true; paused_ = false; } }
  void stop() override { playing_ = false; paused_ = false; time_ = 0; }
  bool isPlaying() const override { return playing_; }
  bool isPaused() const override { return paused_; }
  double time() const override { return time_; }
  void setTime(double s) override { time_ = s; }
  void setVolume(float v) override { volume_ = v; }
  float volume() const override { return volume_; }
  void setMute(bool m) override { mute_ = m; }
  bool mute() const override { return mute_; }
  void setSpeed(double s) override { speed_ = s; }
  double speed() const override { return speed_; }
  // Moves playback on by `seconds` of real time (clip time at the speed); at the end of
  // the clip it stops with time 0, as a real output does.
  void advance(double seconds);
  int plays = 0;

 private:
  std::shared_ptr<platform::AudioClip> clip_;
  bool playing_ = false;
  bool paused_ = false;
  double time_ = 0;
  float volume_ = 1;
  bool mute_ = false;
  double speed_ = 1;
};

// Decodes "mp3:<seconds>" bodies into clips of that length; anything else fails.
class FakeAudioDevice : public platform::AudioDevice {
 public:
  std::shared_ptr<platform::AudioClip> decodeMp3(std::string bytes, std::string* error) override;
  std::unique_ptr<platform::AudioSource> createSource() override;
  void advance(double seconds);
  std::vector<FakeAudioSource*> sources;  // live sources, in creation order
};

class FakeVideoPlayback : public platform::VideoPlayback {
 public:
  explicit FakeVideoPlayback(std::vector<FakeVideoPlayback*>& registry) : registry_(registry) { registry_.push_back(this); }
  ~FakeVideoPlayback() override;
  void setUrl(const std::string& url) override {
    url_ = url;
    prepared_ = failed_ = false;
    loopSpan = {-1, -1};
    calls.push_back("setUrl " + url);
  }
  const std::string& url() const override { return url_; }
  void prepare() override { calls.push_back("prepare"); }
  bool isPrepared() const override { return prepared_; }
  void play() override {
    playing_ = !failed_;
    calls.push_back("play");
  }
  void pause() override { playing_ = false; calls.push_back("pause"); }
  void stop() override { playing_ = false; time_ = 0; calls.push_back("stop"); }
  bool isPlaying() const override { return playing_; }
  double time() const override { return time_; }
  void setTime(double s) override { time_ = s; calls.push_back("setTime"); }
  long frame() const override { return static_cast<long>(time_ * rate_); }
  void setFrame(long f) override { time_ = rate_ > 0 ? static_cast<double>(f) / rate_ : 0; }
  long frameCount() const override { return frames_; }
  double frameRate() const override { return rate_; }
  double length() const override { return rate_ > 0 ? static_cast<double>(frames_) / rate_ : 0; }
  void setVolume(float v) override { volume = v; }
  void setMute(bool m) override { muted = m; }
  void setSkipOnDrop(bool s) override { skipOnDrop = s; }
  void setSpeed(double s) override { speed_ = s; }
  double speed() const override { return speed_; }
  bool isBuffering() const override { return buffering; }
  platform::VideoPicture picture() const override { return {}; }
  void pollEvents(std::vector<platform::VideoEvent>& out) override;
  // Keeps the span in `loopSpan` ({-1, -1}: none); loops by itself only when told to
  // (`loopsItself`), so that a test sees the caller's own seek back otherwise.
  bool setLoopSpan(double a, double b) override;

  // Test controls.
  void completePrepare(long frames, double rate);
  void emit(platform::VideoEvent e) { events_.push_back(std::move(e)); }
  // The clip fails as the real backends' do: an Error, after which it is not prepared and
  // does not play until its address is set again; the time stays where it was.
  void fail(const std::string& message);
  // With a span it loops by itself (`loopsItself`), playback that reaches its end goes on
  // from its start.
  void advance(double seconds);
  std::vector<std::string> calls;
  float volume = 1;
  bool muted = false;
  bool skipOnDrop = false;
  bool buffering = false;
  std::pair<double, double> loopSpan{-1, -1};
  bool loopsItself = false;

 private:
  std::vector<FakeVideoPlayback*>& registry_;
  std::string url_;
  bool prepared_ = false, playing_ = false, failed_ = false;
  double time_ = 0;
  long frames_ = 0;
  double rate_ = 0;
  double speed_ = 1;
  std::vector<platform::VideoEvent> events_;
};

class FakeVideoDevice : public platform::VideoDevice {
 public:
  std::unique_ptr<platform::VideoPlayback> createPlayback() override {
    return std::make_unique<FakeVideoPlayback>(players);
  }
  void warmUp() override { ++warmUps; }
  std::vector<FakeVideoPlayback*> players;  // live players, in creation order
  int warmUps = 0;
};

// The desktop's media controls as a test sees them: whether a player has them open,
// what it published last, and actions the test asks for as the desktop would.
class FakeMediaControls : public platform::MediaControls {
 public:
  void open() override {
    isOpen = true;
    ++opens;
  }
  void close() override {
    isOpen = false;
    ++closes;
  }
  void publish(const platform::MediaState& s) override {
    state = s;
    ++publishes;
  }
  std::vector<platform::MediaAction> takeActions() override {
    std::vector<platform::MediaAction> out(asked.begin(), asked.end());
    asked.clear();
    return out;
  }
  // Queues an action for the next frame, as a call from the desktop.
  void ask(platform::MediaAction::Kind kind, std::int64_t micros = 0, std::string trackKey = {}) {
    asked.push_back({kind, micros, std::move(trackKey)});
  }
  bool isOpen = false;
  int opens = 0, closes = 0, publishes = 0;
  platform::MediaState state;
  std::deque<platform::MediaAction> asked;
};

}  // namespace vorn::headless
