#include "backends/mpv/mpv_video.h"

#include "backends/curl/curl_api.h"
#include "backends/sound/sound_systems.h"

#include <dlfcn.h>
#include <mpv/client.h>
#include <mpv/render.h>
#include <openssl/x509.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <system_error>
#include <vector>

namespace vorn::backend {

namespace {

// The part of libmpv's API the backend uses, resolved at run time.
struct MpvApi {
  void* lib = nullptr;
  decltype(&mpv_create) create = nullptr;
  decltype(&mpv_initialize) initialize = nullptr;
  decltype(&mpv_set_option_string) setOptionString = nullptr;
  decltype(&mpv_command_async) commandAsync = nullptr;
  decltype(&mpv_set_property_async) setPropertyAsync = nullptr;
  decltype(&mpv_observe_property) observeProperty = nullptr;
  decltype(&mpv_wait_event) waitEvent = nullptr;
  decltype(&mpv_set_wakeup_callback) setWakeupCallback = nullptr;
  decltype(&mpv_request_log_messages) requestLogMessages = nullptr;
  decltype(&mpv_terminate_destroy) terminateDestroy = nullptr;
  decltype(&mpv_error_string) errorString = nullptr;
  decltype(&mpv_render_context_create) renderCreate = nullptr;
  decltype(&mpv_render_context_set_update_callback) renderSetUpdateCallback = nullptr;
  decltype(&mpv_render_context_update) renderUpdate = nullptr;
  decltype(&mpv_render_context_render) renderRender = nullptr;
  decltype(&mpv_render_context_free) renderFree = nullptr;

  bool open(const std::string& name, std::string* why) {
    for (const std::string& n : name.empty() ? std::vector<std::string>{"libmpv.so.2", "libmpv.so"}
                                            : std::vector<std::string>{name}) {
      // Lazy binding: libmpv and the decoders it pulls in have tens of thousands of
      // symbols, and binding them all at once costs about 80 ms of the first clip's start.
      lib = dlopen(n.c_str(), RTLD_LAZY | RTLD_LOCAL);
      if (lib) break;
      *why = dlerror();
    }
    if (!lib) return false;
    bool ok = true;
    auto sym = [&](auto& fn, const char* symbol) {
      fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(lib, symbol));
      if (!fn) {
        ok = false;
        *why = std::string("libmpv lacks ") + symbol;
      }
    };
    sym(create, "mpv_create");
    sym(initialize, "mpv_initialize");
    sym(setOptionString, "mpv_set_option_string");
    sym(commandAsync, "mpv_command_async");
    sym(setPropertyAsync, "mpv_set_property_async");
    sym(observeProperty, "mpv_observe_property");
    sym(waitEvent, "mpv_wait_event");
    sym(setWakeupCallback, "mpv_set_wakeup_callback");
    sym(requestLogMessages, "mpv_request_log_messages");
    sym(terminateDestroy, "mpv_terminate_destroy");
    sym(errorString, "mpv_error_string");
    sym(renderCreate, "mpv_render_context_create");
    sym(renderSetUpdateCallback, "mpv_render_context_set_update_callback");
    sym(renderUpdate, "mpv_render_context_update");
    sym(renderRender, "mpv_render_context_render");
    sym(renderFree, "mpv_render_context_free");
    if (!ok) {
      dlclose(lib);
      lib = nullptr;
    }
    return ok;
  }
};

// Observed properties, by the id their change events carry.
enum Prop : std::uint64_t {
  kDuration = 1, kTimePos, kPausedForCache, kEofReached, kFps, kFrameCount, kWidth, kHeight, kFileWidth, kFileHeight
};

std::string readWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The address with its scheme (before "://") in small letters; the rest as it is.
std::string withLowerScheme(std::string url) {
  const auto colon = url.find("://");
  if (colon != std::string::npos)
    for (size_t i = 0; i < colon; ++i) url[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(url[i])));
  return url;
}

// The scheme of an address in small letters ("" when it has none).
std::string schemeOf(const std::string& url) {
  const auto colon = url.find("://");
  if (colon == std::string::npos || colon + 3 >= url.size()) return {};
  return withLowerScheme(url.substr(0, colon + 3));
}

// The system's CA bundle as the HTTP client finds it: curl's built-in bundle, else
// OpenSSL's (SSL_CERT_FILE or its default file).
std::string systemCaPem(std::string* source) {
  std::vector<std::string> candidates;
  if (const CurlApi* curl = CurlApi::get())
    if (const curl_version_info_data* v = curl->versionInfo(CURLVERSION_NOW); v && v->age >= 9 && v->cainfo)
      candidates.emplace_back(v->cainfo);
  if (const char* env = std::getenv(X509_get_default_cert_file_env())) candidates.emplace_back(env);
  candidates.emplace_back(X509_get_default_cert_file());
  for (const auto& c : candidates) {
    std::string pem = readWhole(c);
    if (pem.find("-----BEGIN CERTIFICATE-----") != std::string::npos) {
      *source = c;
      return pem;
    }
  }
  return {};
}

std::string clock(double t) {
  if (!(t > 0)) t = 0;
  const long s = static_cast<long>(t);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%ld:%02ld", s / 60, s % 60);
  return buf;
}

}  // namespace

struct MpvVideoDevice::Impl {
  platform::Log& log;
  MpvSettings settings;
  std::function<void()> wake;
  MpvApi api;
  std::string caFile;
  // Opening libmpv and writing the CA bundle, once: started by warmUp() on a thread of
  // its own, or done by ready() on the main thread when no warm-up came first.
  std::future<void> loading;
  bool started = false, finished = false, loaded = false;
  std::vector<std::pair<bool, std::string>> loadLog;  // (warning?, line), told on the main thread

  Impl(platform::Log& l, MpvSettings s, std::function<void()> w) : log(l), settings(std::move(s)), wake(std::move(w)) {}
  ~Impl() {
    if (loading.valid()) loading.wait();
    if (!caFile.empty()) std::remove(caFile.c_str());
    // libmpv stays mapped: its threads are gone, but unloading decoders at exit gains nothing.
  }

  void warmUp() {
    if (started) return;
    started = true;
    // About 60 ms of mapping and relocating libmpv and the hundreds of libraries it pulls
    // in, while the student still looks at the page. The log is not touched from there.
    try {
      loading = std::async(std::launch::async, [this] { load(); });
    } catch (const std::system_error&) {
      started = false;  // no thread to spare: the first playback loads it
    }
  }

  bool ready() {
    if (!started) {
      started = true;
      load();
    }
    if (!finished) {
      if (loading.valid()) loading.get();
      finished = true;
      for (const auto& [warning, line] : loadLog) warning ? log.warn(line) : log.info(line);
      loadLog.clear();
    }
    return loaded;
  }

  void load() {
    std::string why;
    if (!api.open(settings.library, &why)) {
      loadLog.emplace_back(true, "video: libmpv could not be loaded: " + why);
      return;
    }
    writeCaBundle();
    loaded = true;
  }

  void writeCaBundle() {
    std::string source;
    std::string pem = systemCaPem(&source);
    if (pem.empty())
      loadLog.emplace_back(true, "video: the system's CA certificates were not found; only the build's CA is trusted");
    if (!pem.empty() && pem.back() != '\n') pem += '\n';
    pem += settings.extraCaPem;
    std::error_code ec;
    std::string dir = std::filesystem::temp_directory_path(ec).string();
    if (ec || dir.empty()) dir = "/tmp";
    std::string tmpl = dir + "/vorn-video-ca-XXXXXX";
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());  // 0600
    if (fd < 0) {
      loadLog.emplace_back(true, "video: cannot write the CA bundle; streams over HTTPS will not play");
      return;
    }
    size_t done = 0;
    while (done < pem.size()) {
      const ssize_t n = ::write(fd, pem.data() + done, pem.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    ::close(fd);
    caFile = name.data();
    if (done != pem.size()) loadLog.emplace_back(true, "video: the CA bundle was written incompletely");
  }
};

namespace {

class MpvPlayback : public platform::VideoPlayback {
 public:
  explicit MpvPlayback(MpvVideoDevice::Impl& dev) : dev_(dev), api_(dev.api) {}
  ~MpvPlayback() override {
    if (rc_) {
      api_.renderSetUpdateCallback(rc_, nullptr, nullptr);
      api_.renderFree(rc_);
    }
    if (h_) {
      api_.setWakeupCallback(h_, nullptr, nullptr);
      api_.terminateDestroy(h_);
    }
    std::free(buffer_);
  }

  void setUrl(const std::string& url) override {
    url_ = withLowerScheme(url);  // mpv knows schemes only in small letters
    if (h_ && (loaded_ || preparing_)) command({"stop"});
    resetClip();
  }
  const std::string& url() const override { return url_; }

  void prepare() override {
    if (preparing_ || loaded_ || failed_) return;  // one load per address; again after setUrl
    if (url_.empty()) return fail("no address to play");
    // The address comes from the school server's reply. mpv would open anything it names
    // (local files, devices, its own pseudo-protocols), so only what the HTTP client may
    // fetch is handed on: https, never plain http.
    const std::string scheme = schemeOf(url_);
    if (scheme == "http://") return fail("video address refused: plain http is not played, only https");
    if (scheme != "https://") return fail("video address refused: only https addresses are played");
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
  bool isBuffering() const override { return buffering_ && !ended_; }
  platform::VideoPicture picture() const override {
    if (!hasPicture_) return {0, 0, 0, nullptr, serial_};
    return {pw_, ph_, stride_, buffer_, serial_};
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
    if (!dev_.ready()) {
      fail(kNoMpvText);
      return false;
    }
    h_ = api_.create();
    if (!h_) {
      fail("video playback could not start (mpv)");
      return false;
    }
    const auto& lim = dev_.settings.limits;
    // One network time-out covers connecting and every read: the longer of the two limits,
    // so a slow but living line keeps playing as long as the HTTP client would wait.
    const int timeout = std::max(lim.connectTimeoutSeconds, lim.lowSpeedSeconds);
    const std::pair<const char*, std::string> options[] = {
        {"config", "no"},          // never the user's mpv.conf
        {"load-scripts", "no"},    // nor scripts from its folders
        {"vo", "libmpv"},
        {"hwdec", "no"},
        // Every frame thread keeps a decoder state and pictures of its own (about 2 MiB
        // each at 640x360) and adds a picture of delay before the first one shows. Two
        // decode the lesson clips (up to 720p at a few hundred kbit/s) many times faster
        // than they play, where mpv's default takes one per core and more.
        {"vd-lavc-threads", "2"},
        // Only the sound systems that are there: libasound and libpipewire print their
        // complaints about a missing one to the terminal at every clip.
        {"ao", dev_.settings.audio ? mpvAudioOutputs(findSoundSystems()) : "null"},
        {"audio-client-name", "Vorn"},
        {"keep-open", "yes"},
        {"idle", "yes"},
        {"terminal", "no"},
        {"osc", "no"},
        {"input-default-bindings", "no"},
        {"input-vo-keyboard", "no"},
        {"ytdl", "no"},
        {"sub-auto", "no"},
        {"audio-file-auto", "no"},
        {"tls-verify", "yes"},
        {"tls-ca-file", dev_.caFile},
        // The stream layer (FFmpeg's) opens https only. Its whitelist cannot tell a redirect
        // to plain http from https (both run over tcp, which tls needs), so no redirect is
        // followed, as by the HTTP client. The demuxer's own opens (a playlist's segments,
        // a reference inside a file) are held to https as well.
        {"stream-lavf-o", "protocol_whitelist=[https,tls,tcp],max_redirects=0"},
        {"demuxer-lavf-o", "protocol_whitelist=[https,tls,tcp]"},
        {"network-timeout", std::to_string(timeout)},
        // What is read ahead and kept behind stays in memory while the clip plays. mpv
        // would read a whole lesson ahead (30 MiB for ten minutes at 360 kbit/s); a
        // minute rides out any stall the network time-out above lets live, and a seek
        // further back than the last minute or so fetches its range again.
        {"cache-secs", "60"},
        {"demuxer-max-bytes", "32MiB"},
        {"demuxer-max-back-bytes", "2MiB"},
        {"framedrop", skip_ ? "vo" : "no"},
        {"pause", "yes"},
        {"volume", std::to_string(static_cast<int>(volume_))},
        {"mute", mute_ ? "yes" : "no"},
    };
    for (const auto& [k, v] : options) {
      if (v.empty()) continue;
      if (api_.setOptionString(h_, k, v.c_str()) < 0) dev_.log.warn(std::string("video: mpv refused the option ") + k);
    }
    // mpv's built-in scripts (an overlay, a console, menus) each start a thread with a Lua
    // state of their own, about 6 MiB together, for a user interface this app never shows.
    // Versions differ in which they bring; a libmpv refuses the names it does not know.
    for (const char* k : {"load-stats-overlay", "load-osd-console", "load-console", "load-auto-profiles", "load-select",
                          "load-positioning", "load-commands", "load-context-menu"})
      api_.setOptionString(h_, k, "no");
    if (dev_.caFile.empty()) api_.setOptionString(h_, "tls-ca-file", "/nonexistent");  // trust nothing rather than all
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
    hasPicture_ = false;
    ++serial_;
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
      case MPV_EVENT_LOG_MESSAGE: {
        const auto* m = static_cast<const mpv_event_log_message*>(e.data);
        std::string text = m->text ? m->text : "";
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        if (text.empty()) break;
        const std::string prefix = m->prefix ? m->prefix : "mpv";
        // mpv hands out its events before the log lines of the same moment, so a line read
        // after the start of a load may still be the complaint of the load it replaced
        // ("tls: Error decoding ..." of a cut transfer). Lines are in order among
        // themselves, though, and the stream layer's "Opening URL" (a verbose line) opens
        // the lines of a load.
        if (m->log_level > MPV_LOG_LEVEL_WARN) {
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
          break;
        }
        const std::string line = prefix + ": " + text;
        dev_.log.info("video: " + line);
        // The first complaint of a load names the cause best ("https: HTTP error 404 ...");
        // what follows repeats it in general words ("Failed to open ...").
        if (logsAreCurrent_ && lastLog_.empty()) lastLog_ = line;
        break;
      }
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
    if (!rc_ || !frameDue_.exchange(false)) return;
    const std::uint64_t flags = api_.renderUpdate(rc_);
    if (!(flags & MPV_RENDER_UPDATE_FRAME)) return;
    // mpv holds the start of playback back until the first picture is rendered (for up to
    // its 200 ms render time-out) and announces property changes, the display size
    // (dwidth/dheight) among them, often only once it was. So the first pictures are
    // rendered at the size the file states (width/height) or, when even that has not been
    // announced, at the size the video output was set up with (its log line); mpv fits the
    // picture into it keeping the aspect, and the display size takes over once it is known.
    int w = vw_, h = vh_;
    if (w <= 0 || h <= 0) w = sw_, h = sh_;
    if (w <= 0 || h <= 0) w = ow_, h = oh_;
    if (w <= 0 || h <= 0) {
      frameDue_.store(true);  // asked for again next frame: mpv signals no update meanwhile
      return;
    }
    if (w != pw_ || h != ph_ || !buffer_) {
      std::free(buffer_);
      stride_ = (w * 4 + 63) / 64 * 64;
      buffer_ = static_cast<std::uint8_t*>(std::aligned_alloc(64, static_cast<size_t>(stride_) * static_cast<size_t>(h)));
      pw_ = w;
      ph_ = h;
      if (!buffer_) return;
    }
    int size[2] = {pw_, ph_};
    size_t stride = static_cast<size_t>(stride_);
    int block = 0;
    mpv_render_param params[] = {{MPV_RENDER_PARAM_SW_SIZE, size},
                                 {MPV_RENDER_PARAM_SW_FORMAT, const_cast<char*>("bgr0")},
                                 {MPV_RENDER_PARAM_SW_STRIDE, &stride},
                                 {MPV_RENDER_PARAM_SW_POINTER, buffer_},
                                 {MPV_RENDER_PARAM_BLOCK_FOR_TARGET_TIME, &block},
                                 {MPV_RENDER_PARAM_INVALID, nullptr}};
    if (api_.renderRender(rc_, params) >= 0) {
      hasPicture_ = true;
      ++serial_;
    }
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

  MpvVideoDevice::Impl& dev_;
  MpvApi& api_;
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
  bool logsAreCurrent_ = false;  // mpv's log lines are about the load of url_ (from its "Opening" on)
  double duration_ = 0, time_ = 0, fps_ = 0, startAt_ = 0, volume_ = 100;
  long frames_ = 0;
  std::string lastLog_;
  std::string pendingError_;
  std::chrono::steady_clock::time_point pendingSince_;
  int vw_ = 0, vh_ = 0;  // display size (dwidth/dheight)
  int sw_ = 0, sh_ = 0;  // size the file states (width/height)
  int ow_ = 0, oh_ = 0;  // size the video output was set up with (its log line)
  int pw_ = 0, ph_ = 0, stride_ = 0;
  std::uint8_t* buffer_ = nullptr;
  bool hasPicture_ = false;
  std::uint64_t serial_ = 0;
};

}  // namespace

MpvVideoDevice::MpvVideoDevice(platform::Log& log, MpvSettings settings, std::function<void()> wake)
    : impl_(std::make_unique<Impl>(log, std::move(settings), std::move(wake))) {}

MpvVideoDevice::~MpvVideoDevice() = default;

std::unique_ptr<platform::VideoPlayback> MpvVideoDevice::createPlayback() {
  impl_->ready();
  return std::make_unique<MpvPlayback>(*impl_);
}

void MpvVideoDevice::warmUp() { impl_->warmUp(); }

bool MpvVideoDevice::libraryLoaded() const { return impl_->finished && impl_->loaded; }
std::string MpvVideoDevice::caBundlePath() const { return impl_->finished ? impl_->caFile : std::string(); }

}  // namespace vorn::backend
