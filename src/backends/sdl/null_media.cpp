/*
 * Stands in for a video backend by accepting every call and playing nothing. prepare() and play()
 * both lead to fail(), which queues one Error; the host receives it at its next pollEvents().
 */
#include "backends/sdl/null_media.h"

namespace vorn::backend {

namespace {

class NullVideoPlayback : public platform::VideoPlayback {
 public:
  void setUrl(const std::string& url) override {
    url_ = url;
    // A new URL may report again. An Error already queued for the old one is kept and still
    // delivered.
    reported_ = false;
  }
  const std::string& url() const override { return url_; }
  void prepare() override { fail(); }
  bool isPrepared() const override { return false; }
  void play() override { fail(); }
  void pause() override {}
  void stop() override {}
  bool isPlaying() const override { return false; }
  double time() const override { return 0; }
  void setTime(double) override {}
  long frame() const override { return 0; }
  void setFrame(long) override {}
  long frameCount() const override { return 0; }
  double frameRate() const override { return 0; }
  double length() const override { return 0; }
  void setVolume(float) override {}
  void setMute(bool) override {}
  void setSkipOnDrop(bool) override {}
  void pollEvents(std::vector<platform::VideoEvent>& out) override {
    // Appends to what the caller's list already holds, then empties the queue so that each event
    // is delivered once.
    for (auto& e : events_) out.push_back(std::move(e));
    events_.clear();
  }

 private:
  void fail() {
    // prepare() followed by play() on the same URL gives one Error, not two.
    if (reported_) return;
    reported_ = true;
    events_.push_back({platform::VideoEvent::Kind::Error, kNoVideoText});
  }
  std::string url_;
  bool reported_ = false;
  std::vector<platform::VideoEvent> events_;
};

}  // namespace

std::unique_ptr<platform::VideoPlayback> NullVideoDevice::createPlayback() {
  return std::make_unique<NullVideoPlayback>();
}

}  // namespace vorn::backend
