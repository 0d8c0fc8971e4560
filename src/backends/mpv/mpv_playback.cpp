#include "backends/mpv/mpv_playback.h"

#include <mpv/client.h>
#include <mpv/render.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "backends/mpv/mpv_api.h"
#include "backends/mpv/mpv_options.h"
#include "backends/mpv/mpv_picture.h"

namespace vorn::backend {

namespace {

// Observed properties, by the id their change events carry.
enum Prop : std::uint64_t {
  kDuration = 1, kTimePos, kPausedForCache, kEofReached, kFps, kFrameCount, kWidth, kHeight, kFileWidth, kFileHeight
};

std::string clock(double t) {
  if (!(t > 0)) t = 0;
  const long s = static_cast<long>(t);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%ld:%02ld", s / 60, s % 60);
  return buf;
}

class MpvPlayback : public platform::VideoPlayback {
 public:
  explicit MpvPlayback(const MpvDeviceParts& dev) : dev_(dev), api_(dev.library.api()) {}
  ~MpvPlayback() override {
    if (rc_) {
      api_.renderSetUpdateCallback(rc_, nullptr, nullptr);
      api_.renderFree(rc_);
    }
    if (h_) {
      api_.setWakeupCallback(h_, nullptr, nullptr);
      api_.terminateDestroy(h_);
    }
  }

  void setUrl(const std::string& url) override {
    url_ = withLowerScheme(url);
    if (h_ && (loaded_ || preparing_)) command({"stop"});
    resetClip();
    // mpv keeps its loop points from file to file; a new clip has none.
    if (loopSpan_) setLoopSpan(-1, -1);
  }
  const std::string& url() const override { return url_; }

  void prepare() override {
    if (preparing_ || loaded_ || failed_) return;  // one load per address; again after setUrl
    if (url_.empty()) return fail("no address to play");
    // The address comes from the school server's reply. mpv would open anything it names
    // (local files, devices, its own pseudo-protocols), so only what the HTTP client may
    // fetch is handed on: https, never plain http.
    if (const std::string why = refusalOf(url_); !why.empty()) return fail(why);
    if (!ensure()) return;
    setFlag("pause", true);
    std::vector<std::string> cmd{"loadfile", url_, "replace"};
    if (startAt_ > 0) {
      cmd.push_back("start=" + std::to_string(startAt_));
    }
    // The reply names the playlist entry of this load; events of other entries are stale.
    ++loadSeq_;
    wantedEntry_ = -1;
    command(cmd, loadSeq_);
    preparing_ = true;
  }
  bool isPrepared() const override { return prepared_; }

  void play() override {
    wantPlay_ = true;
    if (prepared_) {
      if (eof_) return;
      setFlag("pause", false);
    } else {
      prepare();
    }
  }
  void pause() override {
    wantPlay_ = false;
    if (h_) setFlag("pause", true);
  }
  void stop() override {
    pause();
    setTime(0);
  }
  bool isPlaying() const override { return prepared_ && wantPlay_ && !eof_ && !ended_; }
  double time() const override { return time_; }
  void setTime(double seconds) override {
    if (seconds < 0) seconds = 0;
    if (!loaded_) {
      startAt_ = seconds;
      return;
    }
    command({"seek", std::to_string(seconds), "absolute+exact"});
    seekPending_ = true;
    time_ = seconds;
    // A seek leaves the end behind: the clip plays again when asked to.
    ended_ = endReported_ = false;
  }
  long frame() const override { return static_cast<long>(std::floor(time_ * fps_)); }
  void setFrame(long frame) override {
    if (fps_ > 0) setTime(static_cast<double>(frame) / fps_);
  }
  long frameCount() const override {
    if (frames_ > 0) return frames_;
    return duration_ > 0 && fps_ > 0 ? static_cast<long>(std::lround(duration_ * fps_)) : 0;
  }
  double frameRate() const override { return fps_; }
  double length() const override {
    if (!prepared_) return 0;
    if (duration_ > 0) return duration_;
    return fps_ > 0 ? static_cast<double>(frames_) / fps_ : 0;
  }
  void setVolume(float volume) override {
    const double v = std::round(std::clamp(volume, 0.0f, 1.0f) * 100.0);
    if (v == volume_) return;
    volume_ = v;
    if (h_) setDouble("volume", v);
  }
  void setMute(bool mute) override {
    if (mute == mute_) return;
    mute_ = mute;
    if (h_) setFlag("mute", mute);
  }
  void setSkipOnDrop(bool skip) override {
    skip_ = skip;
    if (h_) setString("framedrop", skip ? "vo" : "no");
  }
  // mpv's own A-B loop (ab-loop-a, ab-loop-b): it seeks back to a when playback reaches b.
  bool setLoopSpan(double a, double b) override {
    if (!h_) return false;
    loopSpan_ = a >= 0;
    if (loopSpan_) {
      setDouble("ab-loop-a", a);
      setDouble("ab-loop-b", b);
    } else {
      setString("ab-loop-a", "no");
      setString("ab-loop-b", "no");
    }
    return true;
  }
  bool isBuffering() const override { return buffering_ && !ended_; }
  // mpv keeps the pitch with its tempo filter (scaletempo2, audio-pitch-correction);
  // time-pos and duration stay in the clip's time.
  void setSpeed(double speed) override {
    speed = std::clamp(speed, 0.5, 1.5);
    if (speed == speed_) return;
    speed_ = speed;
    if (h_) setDouble("speed", speed);
  }
  double speed() const override { return speed_; }
  platform::VideoPicture picture() const override {
    return picture_.picture();
  }
  // mpv renders the picture straight into the drawer's memory (its texture's pixels).
  bool renderPicture(std::uint8_t* pixels, int stride) override {
    return picture_.renderInto(api_, rc_, pixels, stride);
  }
  // mpv's threads wake the host for every picture, event and position change, so a
  // playing clip needs no frames in between; one more while a picture waits to be drawn.
  bool wantsFrames() const override { return isPlaying() && (!dev_.wake || picture_.pending()); }
  void setPictureBox(int width, int height) override {
    if (width == box_.width && height == box_.height) return;
    box_ = {width, height};
    // The picture on screen is rendered again for the new box at the next poll, also
    // while paused (mpv keeps the frame it shows); until then the drawer scales it.
    if (rc_ && picture_.picture().exists()) {
      redraw_ = true;
      frameDue_.store(true);
      if (dev_.wake) dev_.wake();
    }
  }

  void pollEvents(std::vector<platform::VideoEvent>& out) override {
    if (h_) {
      for (;;) {
        mpv_event* e = api_.waitEvent(h_, 0);
        if (!e || e->event_id == MPV_EVENT_NONE) break;
        handle(*e);
      }
      if (loaded_ && !prepared_ && durationKnown_) becomePrepared();
      if (!pendingError_.empty() &&
          (!lastLog_.empty() || std::chrono::steady_clock::now() - pendingSince_ > std::chrono::milliseconds(300))) {
        // A redirect (refused: max_redirects=0) leaves only the stream layer's general
        // complaint; say what it most likely was.
        const bool general = lastLog_.empty() || lastLog_.rfind("stream: Failed to open", 0) == 0;
        fail(pendingError_ + (lastLog_.empty() ? std::string() : " (" + lastLog_ + ")") +
             (general ? "; redirects are not followed" : ""));
        pendingError_.clear();
      }
      render();
    }
    for (auto& e : events_) out.push_back(std::move(e));
    events_.clear();
  }

 private:
  bool ensure() {
    if (h_) return true;
    if (!dev_.library.ready()) {
      fail(kNoMpvText);
      return false;
    }
    h_ = api_.create();
    if (!h_) {
      fail("video playback could not start (mpv)");
      return false;
    }
    for (const auto& [k, v] : instanceOptions(dev_.settings, dev_.library.caFile(), skip_, volume_, mute_)) {
      if (v.empty()) continue;
      if (api_.setOptionString(h_, k, v.c_str()) < 0) dev_.log.warn(std::string("video: mpv refused the option ") + k);
    }
    // mpv's built-in scripts (an overlay, a console, menus) each start a thread with a Lua
    // state of their own, about 6 MiB together, for a user interface this app never shows.
    // Versions differ in which they bring; a libmpv refuses the names it does not know.
    for (const auto& [k, v] : tempoOptions(dev_.settings, speed_))
      if (api_.setOptionString(h_, k, v.c_str()) < 0) dev_.log.warn(std::string("video: mpv refused the option ") + k);
    for (const char* k : {"load-stats-overlay", "load-osd-console", "load-console", "load-auto-profiles", "load-select",
                          "load-positioning", "load-commands", "load-context-menu"})
      api_.setOptionString(h_, k, "no");
    if (dev_.library.caFile().empty()) api_.setOptionString(h_, "tls-ca-file", "/nonexistent");  // trust nothing rather than all
    if (api_.initialize(h_) < 0) {
      api_.terminateDestroy(h_);
      h_ = nullptr;
      fail("video playback could not start (mpv)");
      return false;
    }
    // Warnings and errors go to the log; "v" also brings the line that opens each load
    // (about a hundred verbose lines a clip, none per frame).
    api_.requestLogMessages(h_, "v");
    api_.observeProperty(h_, kDuration, "duration", MPV_FORMAT_DOUBLE);
    api_.observeProperty(h_, kTimePos, "time-pos", MPV_FORMAT_DOUBLE);
    api_.observeProperty(h_, kPausedForCache, "paused-for-cache", MPV_FORMAT_FLAG);
    api_.observeProperty(h_, kEofReached, "eof-reached", MPV_FORMAT_FLAG);
    api_.observeProperty(h_, kFps, "container-fps", MPV_FORMAT_DOUBLE);
    api_.observeProperty(h_, kFrameCount, "estimated-frame-count", MPV_FORMAT_INT64);
    api_.observeProperty(h_, kWidth, "dwidth", MPV_FORMAT_INT64);
    api_.observeProperty(h_, kHeight, "dheight", MPV_FORMAT_INT64);
    api_.observeProperty(h_, kFileWidth, "width", MPV_FORMAT_INT64);
    api_.observeProperty(h_, kFileHeight, "height", MPV_FORMAT_INT64);

    mpv_render_param params[] = {{MPV_RENDER_PARAM_API_TYPE, const_cast<char*>(MPV_RENDER_API_TYPE_SW)},
                                 {MPV_RENDER_PARAM_INVALID, nullptr}};
    if (api_.renderCreate(&rc_, h_, params) < 0) {
      rc_ = nullptr;
      api_.terminateDestroy(h_);
      h_ = nullptr;
      fail("video playback could not start (mpv render)");
      return false;
    }
    api_.renderSetUpdateCallback(rc_, &MpvPlayback::onUpdate, this);
    api_.setWakeupCallback(h_, &MpvPlayback::onWakeup, this);
    return true;
  }

  static void onWakeup(void* self) {
    auto* p = static_cast<MpvPlayback*>(self);
    if (p->dev_.wake) p->dev_.wake();
  }
  static void onUpdate(void* self) {
    auto* p = static_cast<MpvPlayback*>(self);
    p->frameDue_.store(true);
    if (p->dev_.wake) p->dev_.wake();
  }

  void resetClip() {
    preparing_ = loaded_ = prepared_ = failed_ = false;
    durationKnown_ = eof_ = ended_ = endReported_ = seekPending_ = buffering_ = false;
    wantPlay_ = false;
    duration_ = time_ = fps_ = 0;
    frames_ = 0;
    startAt_ = 0;
    lastLog_.clear();
    logsAreCurrent_ = false;
    pendingError_.clear();
    redraw_ = false;
    picture_.drop();
  }

  // The clip is lost until its address is set again: not prepared, nothing to seek in and
  // nothing that plays. mpv may still hold the part that arrived before a stream broke
  // off; it stays paused, so no sound plays under whatever the screen shows for the error.
  // time() keeps the position reached, where a new load may resume.
  void fail(const std::string& why) {
    if (failed_) return;
    failed_ = true;
    preparing_ = loaded_ = prepared_ = false;
    seekPending_ = buffering_ = wantPlay_ = false;
    ended_ = true;
    if (h_) setFlag("pause", true);
    events_.push_back({platform::VideoEvent::Kind::Error, why});
  }

  // Events of the newest load's playlist entry count; those of replaced ones are stale.
  bool current() const { return wantedEntry_ >= 0 && startedEntry_ == wantedEntry_; }

  static std::int64_t entryIdOf(const mpv_node& n) {
    if (n.format != MPV_FORMAT_NODE_MAP || !n.u.list) return -1;
    for (int i = 0; i < n.u.list->num; ++i)
      if (std::strcmp(n.u.list->keys[i], "playlist_entry_id") == 0 && n.u.list->values[i].format == MPV_FORMAT_INT64)
        return n.u.list->values[i].u.int64;
    return -1;
  }

  void handle(const mpv_event& e) {
    switch (e.event_id) {
      case MPV_EVENT_LOG_MESSAGE:
        logMessage(*static_cast<const mpv_event_log_message*>(e.data));
        break;
      case MPV_EVENT_COMMAND_REPLY:
        if (e.reply_userdata == 0 || e.reply_userdata != loadSeq_ || !preparing_) break;
        if (e.error < 0) {
          preparing_ = false;
          fail(std::string("the video could not be played: ") + api_.errorString(e.error));
          break;
        }
        wantedEntry_ = entryIdOf(static_cast<const mpv_event_command*>(e.data)->result);
        if (wantedEntry_ < 0) fail("the video could not be played: mpv named no playlist entry for it");
        break;
      case MPV_EVENT_START_FILE:
        startedEntry_ = static_cast<const mpv_event_start_file*>(e.data)->playlist_entry_id;
        break;
      case MPV_EVENT_FILE_LOADED:
        if (!current() || !preparing_) break;
        loaded_ = true;
        preparing_ = false;
        if (startAt_ > 0) time_ = startAt_;
        releaseFreedMemory();
        break;
      case MPV_EVENT_PLAYBACK_RESTART:
        if (!current()) break;
        if (loaded_ && !prepared_) becomePrepared();
        if (seekPending_) {
          seekPending_ = false;
          events_.push_back({platform::VideoEvent::Kind::SeekCompleted, {}});
        }
        break;
      case MPV_EVENT_END_FILE: {
        const auto* end = static_cast<const mpv_event_end_file*>(e.data);
        if (wantedEntry_ < 0 || end->playlist_entry_id != wantedEntry_ || (!preparing_ && !loaded_)) break;
        if (end->reason == MPV_END_FILE_REASON_ERROR) {
          // mpv's log lines about the cause may come just after the event: wait for them a moment.
          loaded_ = false;
          ended_ = true;
          preparing_ = false;
          pendingError_ = std::string("the video could not be played: ") + api_.errorString(end->error);
          pendingSince_ = std::chrono::steady_clock::now();
        } else if (end->reason == MPV_END_FILE_REASON_EOF) {
          ended_ = true;
          reachedEnd();
        }
        break;
      }
      case MPV_EVENT_PROPERTY_CHANGE:
        if (current()) property(*static_cast<const mpv_event_property*>(e.data), e.reply_userdata);
        break;
      default:
        break;
    }
  }

  void logMessage(const mpv_event_log_message& m) {
    std::string text = m.text ? m.text : "";
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    if (text.empty()) return;
    const std::string prefix = m.prefix ? m.prefix : "mpv";
    // mpv hands out its events before the log lines of the same moment, so a line read
    // after the start of a load may still be the complaint of the load it replaced
    // ("tls: Error decoding ..." of a cut transfer). Lines are in order among
    // themselves, though, and the stream layer's "Opening URL" (a verbose line) opens
    // the lines of a load.
    if (m.log_level > MPV_LOG_LEVEL_WARN) {
      // The video output's own line comes before mpv waits for the first picture, when
      // no property change can be read yet (render()).
      if (prefix == "vo/libmpv" && text.rfind("reconfig to ", 0) == 0) {
        int w = 0, h = 0;
        if (std::sscanf(text.c_str() + 12, "%dx%d", &w, &h) == 2 && w > 0 && h > 0) {
          ow_ = w;
          oh_ = h;
        }
      }
      if (text.rfind("Opening ", 0) == 0 && text.compare(8, std::string::npos, url_) == 0) logsAreCurrent_ = true;
      return;
    }
    const std::string line = prefix + ": " + text;
    dev_.log.info("video: " + line);
    // The first complaint of a load names the cause best ("https: HTTP error 404 ...");
    // what follows repeats it in general words ("Failed to open ...").
    if (logsAreCurrent_ && lastLog_.empty()) lastLog_ = line;
  }

  void property(const mpv_event_property& p, std::uint64_t id) {
    const bool has = p.format != MPV_FORMAT_NONE && p.data;
    auto dbl = [&] { return has && p.format == MPV_FORMAT_DOUBLE ? *static_cast<double*>(p.data) : 0.0; };
    auto flag = [&] { return has && p.format == MPV_FORMAT_FLAG && *static_cast<int*>(p.data) != 0; };
    auto i64 = [&] { return has && p.format == MPV_FORMAT_INT64 ? *static_cast<std::int64_t*>(p.data) : 0; };
    switch (id) {
      case kDuration:
        if (loaded_) {
          duration_ = dbl();
          durationKnown_ = true;
        }
        break;
      case kTimePos:
        if (loaded_ && has && !seekPending_) time_ = dbl();
        break;
      case kPausedForCache:
        buffering_ = flag();
        break;
      case kEofReached:
        if (!loaded_) break;
        eof_ = flag();
        if (eof_) {
          reachedEnd();
        } else {
          endReported_ = false;
          // A play() asked for at the end (stop, then play: start again) takes effect once
          // the seek has left the end behind; mpv keeps itself paused there until told.
          if (wantPlay_ && prepared_ && !ended_) setFlag("pause", false);
        }
        break;
      case kFps:
        fps_ = dbl();
        break;
      case kFrameCount:
        frames_ = static_cast<long>(i64());
        break;
      case kWidth:
        vw_ = static_cast<int>(i64());
        break;
      case kHeight:
        vh_ = static_cast<int>(i64());
        break;
      case kFileWidth:
        sw_ = static_cast<int>(i64());
        break;
      case kFileHeight:
        sh_ = static_cast<int>(i64());
        break;
      default:
        break;
    }
  }

  // The clip before this one is closed by now (its demuxer, decoders and their pictures):
  // what glibc keeps of it in its arenas goes back to the system rather than stay
  // scattered under the new clip's.
  static void releaseFreedMemory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
  }

  void becomePrepared() {
    prepared_ = true;
    events_.push_back({platform::VideoEvent::Kind::Prepared, {}});
    if (wantPlay_) setFlag("pause", false);
  }

  // mpv stopped at the end of the data. A stream that breaks off (a server gone, a line
  // dropped) ends the same way as a whole clip, only early.
  void reachedEnd() {
    if (endReported_) return;
    endReported_ = true;
    const double len = length();
    if (len > 0 && time_ < len - 1.0) {
      fail("the video stream broke off at " + clock(time_) + " of " + clock(len) +
           (lastLog_.empty() ? std::string() : " (" + lastLog_ + ")"));
      return;
    }
    events_.push_back({platform::VideoEvent::Kind::EndReached, {}});
  }

  void render() {
    // mpv's video output waits for each picture to be rendered before it takes the next:
    // one the host did not draw in the last frame (a hidden video) is rendered now.
    picture_.settle(api_, rc_);
    if (!rc_ || !frameDue_.exchange(false)) return;
    const std::uint64_t flags = api_.renderUpdate(rc_);
    const bool redraw = std::exchange(redraw_, false);
    if (!(flags & MPV_RENDER_UPDATE_FRAME) && !redraw) return;
    // mpv holds the start of playback back until the first picture is rendered (for up to
    // its 200 ms render time-out) and announces property changes, the display size
    // (dwidth/dheight) among them, often only once it was. So the first pictures are
    // rendered at the size the file states (width/height) or, when even that has not been
    // announced, at the size the video output was set up with (its log line); mpv fits the
    // picture into it keeping the aspect, and the display size takes over once it is known.
    // That shape is rendered at the size of the box it is shown in: mpv converts and scales
    // in one pass, and the host copies the picture unscaled.
    PictureSize clip{vw_, vh_};
    if (clip.width <= 0 || clip.height <= 0) clip = {sw_, sh_};
    if (clip.width <= 0 || clip.height <= 0) clip = {ow_, oh_};
    if (clip.width <= 0 || clip.height <= 0) {
      frameDue_.store(true);  // asked for again next frame: mpv signals no update meanwhile
      return;
    }
    const PictureSize size = pictureSize(clip, box_);
    picture_.due(size.width, size.height);
  }

  void command(const std::vector<std::string>& args, std::uint64_t replyId = 0) {
    std::vector<const char*> argv;
    for (auto& a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    api_.commandAsync(h_, replyId, argv.data());
  }
  void setFlag(const char* name, bool on) {
    int v = on ? 1 : 0;
    api_.setPropertyAsync(h_, 0, name, MPV_FORMAT_FLAG, &v);
  }
  void setDouble(const char* name, double v) { api_.setPropertyAsync(h_, 0, name, MPV_FORMAT_DOUBLE, &v); }
  void setString(const char* name, const char* v) { api_.setPropertyAsync(h_, 0, name, MPV_FORMAT_STRING, &v); }

  MpvDeviceParts dev_;
  const MpvApi& api_;
  mpv_handle* h_ = nullptr;
  mpv_render_context* rc_ = nullptr;
  std::atomic<bool> frameDue_{false};
  std::string url_;
  std::vector<platform::VideoEvent> events_;
  std::uint64_t loadSeq_ = 0;
  std::int64_t wantedEntry_ = -1, startedEntry_ = -1;
  bool preparing_ = false, loaded_ = false, prepared_ = false, failed_ = false;
  bool durationKnown_ = false, eof_ = false, ended_ = false, endReported_ = false, seekPending_ = false;
  bool buffering_ = false, wantPlay_ = false, mute_ = false, skip_ = true;
  bool loopSpan_ = false;        // ab-loop-a and ab-loop-b are set
  bool logsAreCurrent_ = false;  // mpv's log lines are about the load of url_ (from its "Opening" on)
  double duration_ = 0, time_ = 0, fps_ = 0, startAt_ = 0, volume_ = 100;
  long frames_ = 0;
  std::string lastLog_;
  std::string pendingError_;
  std::chrono::steady_clock::time_point pendingSince_;
  int vw_ = 0, vh_ = 0;  // display size (dwidth/dheight)
  int sw_ = 0, sh_ = 0;  // size the file states (width/height)
  int ow_ = 0, oh_ = 0;  // size the video output was set up with (its log line)
  PictureSize box_;      // where the picture is shown, in output pixels (0 x 0: unknown)
  bool redraw_ = false;  // the box changed: render the frame shown again
  MpvPicture picture_;
  double speed_ = 1.0;  // kept across loads: mpv's speed is not a property of the file
};

}  // namespace

std::unique_ptr<platform::VideoPlayback> makeMpvPlayback(const MpvDeviceParts& device) {
  return std::make_unique<MpvPlayback>(device);
}

}  // namespace vorn::backend
