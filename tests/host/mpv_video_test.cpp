// The libmpv video backend against loopback HTTPS servers: clips made with ffmpeg for the
// test, served with range requests, at full speed or throttled, by a trusted or an
// untrusted certificate, and by a server that goes away in the middle of a clip.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <algorithm>
#include <thread>

#include "backends/mpv/mpv_options.h"
#include "backends/mpv/mpv_picture.h"
#include "backends/mpv/mpv_video.h"
#include "headless/fakes.h"
#include "stderr_capture.h"
#include "tls_fixture.h"
#include "tone_measure.h"

namespace vorn::backend {
namespace {

using Kind = platform::VideoEvent::Kind;
using Clock = std::chrono::steady_clock;

// Makes an H.264/AAC clip of `seconds` with a moving colour test picture.
std::filesystem::path makeClip(const std::filesystem::path& dir, const std::string& name, int seconds, int kbps) {
  const auto out = dir / name;
  const std::string cmd = "ffmpeg -v error -y -f lavfi -i testsrc2=size=320x180:rate=25 -f lavfi -i sine=frequency=440 -t " +
                          std::to_string(seconds) + " -c:v libx264 -preset ultrafast -b:v " + std::to_string(kbps) +
                          "k -pix_fmt yuv420p -c:a aac -movflags +faststart '" + out.string() + "'";
  if (std::system(cmd.c_str()) != 0) throw std::runtime_error("ffmpeg could not make the test clip");
  return out;
}

// An HTTPS server of one folder with range requests; optionally throttled, and able to
// die: cut every transfer and refuse new connections.
class ClipServer {
 public:
  struct Hit {
    std::string path;
    std::string range;
    int status;
  };
  ClipServer(const testing::PemPair& identity, const testing::TempFolder& tmp, std::filesystem::path root,
             int bytesPerSecond = 0)
      : root_(std::move(root)), rate_(bytesPerSecond) {
    testing::writeFile(tmp / "clips.pem", identity.certPem);
    testing::writeFile(tmp / "clips.key", identity.keyPem);
    server_ = std::make_unique<httplib::SSLServer>((tmp / "clips.pem").c_str(), (tmp / "clips.key").c_str());
    server_->set_tcp_nodelay(true);
    server_->Get(R"(/(\w+\.mp4))", [this](const httplib::Request& req, httplib::Response& res) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        ranges_.push_back({req.path, req.get_header_value("Range"), 0});
      }
      const auto file = root_ / req.matches[1].str();
      if (!std::filesystem::exists(file)) {
        res.status = 404;
        return;
      }
      const std::string data = testing::readFile(file);
      auto body = std::make_shared<std::string>(data);
      res.set_content_provider(body->size(), "video/mp4",
                               [this, body](size_t offset, size_t length, httplib::DataSink& sink) {
                                 const size_t chunk = rate_ > 0 ? std::min<size_t>(length, rate_ / 20) : length;
                                 if (dead_) return false;
                                 sink.write(body->data() + offset, chunk);
                                 if (rate_ > 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
                                 return !dead_.load();
                               });
    });
    server_->set_logger([this](const httplib::Request& req, const httplib::Response& res) {
      std::lock_guard<std::mutex> lock(mutex_);
      hits_.push_back({req.path, req.get_header_value("Range"), res.status});
    });
    port_ = server_->bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
  }
  ~ClipServer() { die(); }
  std::string url(const std::string& file) const { return "https://127.0.0.1:" + std::to_string(port_) + "/" + file; }
  void die() {
    dead_ = true;
    server_->stop();
    if (thread_.joinable()) thread_.join();
  }
  // Requests as they finished, with their status.
  std::vector<Hit> hits() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return hits_;
  }
  // Requests as they arrived (no status yet).
  std::vector<Hit> arrivals() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return ranges_;
  }

 private:
  std::filesystem::path root_;
  int rate_;
  std::atomic<bool> dead_{false};
  std::unique_ptr<httplib::SSLServer> server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::vector<Hit> hits_;
  std::vector<Hit> ranges_;
};

// The picture as the host's drawer gets it: rendered on request into memory of the
// drawer's (rows of whole 64-byte lines, as its textures have), else the playback's own.
struct ShownPicture {
  platform::VideoPicture pic;
  std::vector<std::uint8_t> bytes;
};
ShownPicture showPicture(platform::VideoPlayback& p) {
  ShownPicture s{p.picture(), {}};
  if (s.pic.onRequest && s.pic.width > 0 && s.pic.height > 0) {
    s.pic.stride = (s.pic.width * 4 + 63) / 64 * 64;
    s.bytes.assign(static_cast<size_t>(s.pic.stride) * static_cast<size_t>(s.pic.height), 0);
    if (!p.renderPicture(s.bytes.data(), s.pic.stride)) s.bytes.clear();
    s.pic.pixels = s.bytes.empty() ? nullptr : s.bytes.data();
  }
  return s;
}

class MpvVideo : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    clips_ = new testing::TempFolder;
    makeClip(clips_->path(), "short.mp4", 3, 300);
    makeClip(clips_->path(), "long.mp4", 20, 1200);
  }
  static void TearDownTestSuite() {
    delete clips_;
    clips_ = nullptr;
  }

  std::unique_ptr<MpvVideoDevice> device(platform::HttpLimits limits = {}) {
    return std::make_unique<MpvVideoDevice>(log, MpvSettings{ca.certPem(), limits, false, {}});
  }

  // Polls like the frame loop until an event of one of `kinds` arrives; every event seen
  // goes into `seen`.
  std::optional<platform::VideoEvent> waitFor(platform::VideoPlayback& p, std::initializer_list<Kind> kinds,
                                              double seconds) {
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < end) {
      std::vector<platform::VideoEvent> evs;
      p.pollEvents(evs);
      for (auto& e : evs) {
        seen.push_back(e);
        for (Kind k : kinds)
          if (e.kind == k) return e;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
  }

  static testing::TempFolder* clips_;
  testing::TempFolder tmp;
  testing::TestCa ca{"Vorn Video Root"};
  headless::CapturingLog log;
  std::vector<platform::VideoEvent> seen;
};
testing::TempFolder* MpvVideo::clips_ = nullptr;

TEST_F(MpvVideo, PlaysAClipOverHttpsToItsEnd) {
  ClipServer server(ca.issueServer("127.0.0.1"), tmp, clips_->path());
  auto dev = device();
  auto p = dev->createPlayback();
  EXPECT_TRUE(dev->libraryLoaded());
  p->setUrl(server.url("short.mp4"));
  p->prepare();
  const auto prepared = waitFor(*p, {Kind::Prepared, Kind::Error}, 10);
  ASSERT_TRUE(prepared) << log.all();
  ASSERT_EQ(prepared->kind, Kind::Prepared) << prepared->message;
  EXPECT_TRUE(p->isPrepared());
  EXPECT_NEAR(p->length(), 3.0, 0.1);
  EXPECT_NEAR(p->frameRate(), 25.0, 0.01);
  EXPECT_FALSE(p->isPlaying());

  p->play();
  EXPECT_TRUE(p->isPlaying());
  const auto playFrom = Clock::now();
  const auto end = waitFor(*p, {Kind::EndReached, Kind::Error}, 15);
  ASSERT_TRUE(end) << log.all();
  EXPECT_EQ(end->kind, Kind::EndReached) << end->message;
  // Nothing draws here, so no picture is asked for: each is rendered into the playback's
  // own buffer at the next poll, and mpv, which waits for every picture to be rendered,
  // plays on at the clip's pace rather than a picture per wait of its own (0.2 s).
  EXPECT_LT(std::chrono::duration<double>(Clock::now() - playFrom).count(), 6.0);
  EXPECT_GE(p->time(), 2.0);
  EXPECT_FALSE(p->isPlaying());

  // The last picture is the clip's own: 320 x 180 and not black.
  const auto shown = showPicture(*p);
  const auto& pic = shown.pic;
  ASSERT_NE(pic.pixels, nullptr);
  EXPECT_EQ(pic.width, 320);
  EXPECT_EQ(pic.height, 180);
  EXPECT_GT(pic.serial, 10u);
  long sum = 0;
  for (int y = 0; y < pic.height; y += 10)
    for (int x = 0; x < pic.width; x += 10) {
      const auto* px = pic.pixels + y * pic.stride + x * 4;
      sum += px[0] + px[1] + px[2];
    }
  EXPECT_GT(sum, 18 * 32 * 3 * 40) << "the picture is (nearly) black";
}

// The size a clip's pictures are rendered at for the box they are shown in.
// What a playback reads ahead rides out the stalls the network time-out lets live and no
// more: the longer of the two limits and ten seconds, with TLS verified in every case.
TEST(MpvOptions, TheReadAheadFollowsTheNetworkTimeOut) {
  struct Case {
    int connect, lowSpeed;
    const char* timeout;
    const char* readAhead;
  };
  for (const Case& c : {Case{15, 20, "20", "30"}, Case{40, 20, "40", "50"}, Case{5, 5, "5", "15"}}) {
    MpvSettings settings;
    settings.audio = false;
    settings.limits.connectTimeoutSeconds = c.connect;
    settings.limits.lowSpeedSeconds = c.lowSpeed;
    std::map<std::string, std::string> o;
    for (const auto& [k, v] : instanceOptions(settings, "/tmp/ca.pem", false, 100, false)) o[k] = v;
    EXPECT_EQ(o["network-timeout"], c.timeout) << c.connect << "/" << c.lowSpeed;
    EXPECT_EQ(o["cache-secs"], c.readAhead) << c.connect << "/" << c.lowSpeed;
    EXPECT_EQ(o["demuxer-max-back-bytes"], "2MiB");
    EXPECT_EQ(o["tls-verify"], "yes");
    EXPECT_EQ(o["tls-ca-file"], "/tmp/ca.pem");
  }
}

TEST(PictureSize, TheClipsShapeFillsTheBoxAtWholePixels) {
  struct Case {
    PictureSize clip, box, want;
  };
  const Case cases[] = {
      {{1280, 720}, {940, 528}, {939, 528}},    // the lesson in the windowed player
      {{1280, 720}, {1280, 720}, {1280, 720}},  // full screen in a window of its size
      {{1280, 720}, {1920, 1200}, {1920, 1080}},
      {{720, 1280}, {940, 528}, {297, 528}},    // a turned clip: bars left and right
      {{320, 180}, {160, 120}, {160, 90}},
      {{1280, 720}, {1, 1}, {1, 1}},            // never empty
      {{640, 360}, {0, 0}, {640, 360}},         // not shown (yet): the clip's own size
      {{640, 360}, {940, -3}, {640, 360}},
      {{0, 0}, {100, 100}, {0, 0}},             // a clip of unknown size stays unknown
  };
  for (const Case& c : cases) {
    const PictureSize got = pictureSize(c.clip, c.box);
    EXPECT_EQ(got.width, c.want.width) << c.clip.width << "x" << c.clip.height << " in " << c.box.width << "x" << c.box.height;
    EXPECT_EQ(got.height, c.want.height) << c.clip.width << "x" << c.clip.height << " in " << c.box.width << "x" << c.box.height;
  }
}

// The pictures are rendered at the size of the box they are shown in, the clip's shape
// kept; a new box (a window resized, full screen) renders the paused picture again.
TEST_F(MpvVideo, PicturesComeAtTheSizeOfTheirBoxAlsoWhenTheBoxChangesWhilePaused) {
  ClipServer server(ca.issueServer("127.0.0.1"), tmp, clips_->path());
  auto dev = device();
  auto p = dev->createPlayback();
  p->setUrl(server.url("long.mp4"));
  p->setPictureBox(160, 120);
  p->prepare();
  auto pictureOf = [&](int width, double seconds) {
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (p->picture().width != width && Clock::now() < end) {
      std::vector<platform::VideoEvent> evs;
      p->pollEvents(evs);
      for (auto& e : evs) seen.push_back(e);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return showPicture(*p);
  };
  const auto smallShown = pictureOf(160, 10);
  const auto& small = smallShown.pic;
  ASSERT_NE(small.pixels, nullptr) << log.all();
  EXPECT_EQ(small.width, 160);
  EXPECT_EQ(small.height, 90);
  EXPECT_GE(small.stride, 160 * 4);
  EXPECT_FALSE(p->isPlaying());

  p->setPictureBox(300, 300);
  const auto largeShown = pictureOf(300, 5);
  const auto& large = largeShown.pic;
  EXPECT_EQ(large.width, 300) << "the paused picture was not rendered again for its new box";
  EXPECT_EQ(large.height, 169);
  EXPECT_GT(large.serial, small.serial);
  long sum = 0;
  for (int y = 0; y < large.height; y += 10)
    for (int x = 0; x < large.width; x += 10) {
      const auto* px = large.pixels + y * large.stride + x * 4;
      sum += px[0] + px[1] + px[2];
    }
  EXPECT_GT(sum, 17 * 30 * 3 * 40) << "the picture is (nearly) black";

  // Not shown: the clip's own size again.
  p->setPictureBox(0, 0);
  const auto ownShown = pictureOf(320, 5);
  const auto& own = ownShown.pic;
  EXPECT_EQ(own.width, 320);
  EXPECT_EQ(own.height, 180);
  for (const auto& e : seen) EXPECT_NE(e.kind, Kind::Error) << e.message;
}

// With sound on, mpv is offered only the sound systems the machine has: on one without
// PipeWire or an ALSA device (this one) a clip plays to its end printing nothing of theirs.
TEST_F(MpvVideo, AClipWithSoundPrintsNoComplaintOfAMissingSoundSystem) {
  // A silent track, so a machine with speakers plays nothing audible.
  const auto quiet = tmp / "quiet.mp4";
  const std::string cmd = "ffmpeg -v error -y -f lavfi -i testsrc2=size=160x90:rate=25 -f lavfi -i anullsrc=r=44100 "
                          "-t 1 -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac '" + quiet.string() + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  ClipServer server(ca.issueServer("127.0.0.1"), tmp, tmp.path());
  std::string printed;
  std::optional<platform::VideoEvent> end;
  {
    testing::StderrCapture capture;
    {
      MpvVideoDevice dev(log, MpvSettings{ca.certPem(), {}, /*audio=*/true, {}});
      auto p = dev.createPlayback();
      p->setUrl(server.url("quiet.mp4"));
      p->play();
      end = waitFor(*p, {Kind::EndReached, Kind::Error}, 15);
    }
    printed = capture.text();
  }
  ASSERT_TRUE(end) << log.all();
  EXPECT_EQ(end->kind, Kind::EndReached) << end->message;
  EXPECT_EQ(testing::linesWith(printed, {"ALSA", "alsa", "pipewire", "pw.", "PipeWire"}), "") << printed;
}

// A prepared clip shows its first picture before it is played; mpv announces the size of
// the picture only after that picture was rendered.
TEST_F(MpvVideo, APreparedClipShowsItsFirstPictureBeforeItPlays) {
  ClipServer server(ca.issueServer("127.0.0.1"), tmp, clips_->path());
  auto dev = device();
  auto p = dev->createPlayback();
  p->setUrl(server.url("short.mp4"));
  p->prepare();
  const auto prepared = waitFor(*p, {Kind::Prepared, Kind::Error}, 10);
  ASSERT_TRUE(prepared) << log.all();
  ASSERT_EQ(prepared->kind, Kind::Prepared) << prepared->message;
  const auto end = Clock::now() + std::chrono::seconds(5);
  while (!p->picture().exists() && Clock::now() < end) {
    std::vector<platform::VideoEvent> evs;
    p->pollEvents(evs);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_FALSE(p->isPlaying());
  const auto shown = showPicture(*p);
  const auto& pic = shown.pic;
  ASSERT_NE(pic.pixels, nullptr) << "no picture while paused";
  EXPECT_EQ(pic.width, 320);
  EXPECT_EQ(pic.height, 180);
  long sum = 0;
  for (int y = 0; y < pic.height; y += 10)
    for (int x = 0; x < pic.width; x += 10) {
      const auto* px = pic.pixels + y * pic.stride + x * 4;
      sum += px[0] + px[1] + px[2];
    }
  EXPECT_GT(sum, 18 * 32 * 3 * 40) << "the picture is (nearly) black";
}

TEST_F(MpvVideo, StopAndPlayAtTheEndPlaysTheClipAgainFromItsBeginning) {
  ClipServer server(ca.issueServer("127.0.0.1"), tmp, clips_->path());
  auto dev = device();
  auto p = dev->createPlayback();
  p->setUrl(server.url("short.mp4"));
  p->play();
  const auto end = waitFor(*p, {Kind::EndReached, Kind::Error}, 15);
  ASSERT_TRUE(end) << log.all();
  ASSERT_EQ(end->kind, Kind::EndReached) << end->message;
  p->stop();
  p->play();
  const auto settle = Clock::now() + std::chrono::seconds(5);
  while (Clock::now() < settle && !(p->time() > 0.8 && p->time() < 2.5)) {
    std::vector<platform::VideoEvent> evs;
    p->pollEvents(evs);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_GT(p->time(), 0.8) << "it does not play again";
  EXPECT_LT(p->time(), 2.5);
  EXPECT_TRUE(p->isPlaying());
}

TEST_F(MpvVideo, ASeekBeyondWhatArrivedFetchesTheRestByARangeRequest) {
  // 20 s at 1.2 Mbit/s is about 3 MB; at 100 kB/s the end is far from arrived.
  ClipServer server(ca.issueServer("127.0.0.1"), tmp, clips_->path(), 100'000);
  auto dev = device();
  auto p = dev->createPlayback();
  p->setUrl(server.url("long.mp4"));
  p->play();  // play before preparing: prepares and starts once ready
  const auto prepared = waitFor(*p, {Kind::Prepared, Kind::Error}, 15);
  ASSERT_TRUE(prepared && prepared->kind == Kind::Prepared) << log.all();
  EXPECT_NEAR(p->length(), 20.0, 0.1);
  p->setTime(17);
  const auto sought = waitFor(*p, {Kind::SeekCompleted, Kind::Error}, 20);
  ASSERT_TRUE(sought) << log.all();
  EXPECT_EQ(sought->kind, Kind::SeekCompleted) << sought->message;
  EXPECT_GE(p->time(), 16.9);
  bool partial = false;
  for (const auto& h : server.arrivals())
    if (h.path == "/long.mp4" && h.range.rfind("bytes=", 0) == 0 && h.range != "bytes=0-") partial = true;
  EXPECT_TRUE(partial) << "no range request after the seek";
  server.die();
  bool answered206 = false;
  for (const auto& h : server.hits()) answered206 |= h.path == "/long.mp4" && h.status == 206;
  EXPECT_TRUE(answered206);
}

// The warm-up opens the library and writes the CA bundle on its own thread; the first
// playback then finds both ready and plays from a server of the build's CA.
TEST_F(MpvVideo, AWarmedUpDevicePlaysWithTheBundleItWroteInTheBackground) {
  ClipServer server(ca.issueServer("127.0.0.1"), tmp, clips_->path());
  std::filesystem::path bundle;
  {
    auto dev = device();
    dev->warmUp();
    dev->warmUp();
    auto p = dev->createPlayback();
    EXPECT_TRUE(dev->libraryLoaded());
    bundle = dev->caBundlePath();
    ASSERT_FALSE(bundle.empty());
    EXPECT_NE(testing::readFile(bundle).find(ca.certPem()), std::string::npos);
    p->setUrl(server.url("short.mp4"));
    p->prepare();
    const auto prepared = waitFor(*p, {Kind::Prepared, Kind::Error}, 10);
    ASSERT_TRUE(prepared) << log.all();
    EXPECT_EQ(prepared->kind, Kind::Prepared) << prepared->message;
  }
  EXPECT_FALSE(std::filesystem::exists(bundle)) << "the CA bundle outlived its device";
}

// mpv's built-in scripts (stats overlay, console, ...) would each run a Lua thread of
// their own, holding memory for a user interface the app never shows.
TEST_F(MpvVideo, APlayingClipRunsNoneOfMpvsOwnScripts) {
  ClipServer server(ca.issueServer("127.0.0.1"), tmp, clips_->path());
  auto dev = device();
  auto p = dev->createPlayback();
  p->setUrl(server.url("long.mp4"));
  p->play();
  const auto prepared = waitFor(*p, {Kind::Prepared, Kind::Error}, 10);
  ASSERT_TRUE(prepared && prepared->kind == Kind::Prepared) << log.all();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  std::vector<std::string> mpvThreads, scripts;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::string name = testing::readFile(task.path() / "comm");
    if (name.rfind("mpv/", 0) == 0) mpvThreads.push_back(name);
    if (name.find("lua") != std::string::npos || name.find("script") != std::string::npos) scripts.push_back(name);
  }
  EXPECT_FALSE(mpvThreads.empty()) << "mpv names its threads; without names this test sees nothing";
  EXPECT_TRUE(scripts.empty()) << scripts.front();
}

// Without libmpv a warmed-up device behaves as a cold one: the playback's first prepare
// is an error, told once in the log, and a device dropped while warming up leaves no
// bundle behind.
TEST_F(MpvVideo, AWarmUpWithoutTheLibraryEndsInThePlaybacksError) {
  {
    MpvVideoDevice dev(log, MpvSettings{ca.certPem(), {}, false, "libvorn-no-such-mpv.so"});
    dev.warmUp();
    auto p = dev.createPlayback();
    EXPECT_FALSE(dev.libraryLoaded());
    p->setUrl("https://127.0.0.1:9/none.mp4");
    p->prepare();
    const auto e = waitFor(*p, {Kind::Prepared, Kind::Error}, 2);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->kind, Kind::Error);
    EXPECT_EQ(e->message, kNoMpvText);
  }
  const std::string all = log.all();
  const auto first = all.find("libmpv could not be loaded");
  EXPECT_NE(first, std::string::npos) << all;
  EXPECT_EQ(all.find("libmpv could not be loaded", first + 1), std::string::npos) << all;

  const char* before = std::getenv("TMPDIR");
  const std::string kept = before ? before : "";
  setenv("TMPDIR", tmp.path().c_str(), 1);
  {
    auto dev = device();
    dev->warmUp();
  }
  before ? setenv("TMPDIR", kept.c_str(), 1) : unsetenv("TMPDIR");
  for (const auto& entry : std::filesystem::directory_iterator(tmp.path()))
    EXPECT_EQ(entry.path().filename().string().rfind("vorn-video-ca-", 0), std::string::npos) << entry.path();
}

TEST_F(MpvVideo, AServerWithAnUntrustedCertificateDoesNotPlay) {
  testing::TestCa stranger("Somebody Else's Root");
  ClipServer server(stranger.issueServer("127.0.0.1"), tmp, clips_->path());
  auto dev = device();
  auto p = dev->createPlayback();
  p->setUrl(server.url("short.mp4"));
  p->play();
  const auto e = waitFor(*p, {Kind::Prepared, Kind::Error}, 10);
  ASSERT_TRUE(e) << log.all();
  EXPECT_EQ(e->kind, Kind::Error);
  EXPECT_FALSE(p->isPrepared());
  EXPECT_FALSE(p->isPlaying());
  EXPECT_FALSE(p->picture().exists());
  EXPECT_NE(e->message.find("could not be played"), std::string::npos) << e->message;
  EXPECT_NE(e->message.find("verif"), std::string::npos) << e->message;
}

TEST_F(MpvVideo, AServerThatGoesAwayMidStreamIsAnErrorNotAnEnd) {
  ClipServer server(ca.issueServer("127.0.0.1"), tmp, clips_->path(), 100'000);
  auto dev = device(platform::HttpLimits{.connectTimeoutSeconds = 2, .lowSpeedBytesPerSecond = 1, .lowSpeedSeconds = 2});
  auto p = dev->createPlayback();
  p->setUrl(server.url("long.mp4"));
  p->play();
  const auto prepared = waitFor(*p, {Kind::Prepared, Kind::Error}, 15);
  ASSERT_TRUE(prepared && prepared->kind == Kind::Prepared) << log.all();
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  std::vector<platform::VideoEvent> evs;
  p->pollEvents(evs);
  server.die();
  const auto end = waitFor(*p, {Kind::EndReached, Kind::Error}, 60);
  ASSERT_TRUE(end) << "neither an end nor an error";
  EXPECT_EQ(end->kind, Kind::Error);
  const double reached = p->time();
  EXPECT_LT(reached, 19.0);
  EXPECT_GT(reached, 0.5);
  EXPECT_FALSE(p->isPlaying());
  // The broken-off clip is no longer prepared. What had arrived stays unplayed: neither
  // play() nor a stop (a seek to 0) and play() start it again, and time() keeps the
  // position reached, where a new load would resume.
  EXPECT_FALSE(p->isPrepared());
  EXPECT_DOUBLE_EQ(p->length(), 0);
  for (bool stopFirst : {false, true}) {
    SCOPED_TRACE(stopFirst ? "stop, then play" : "play");
    if (stopFirst) p->stop();
    p->play();
    const auto quiet = Clock::now() + std::chrono::milliseconds(1500);
    while (Clock::now() < quiet) {
      std::vector<platform::VideoEvent> more;
      p->pollEvents(more);
      for (const auto& e : more) ADD_FAILURE() << "an event after the error: " << static_cast<int>(e.kind);
      EXPECT_FALSE(p->isPlaying());
      EXPECT_FALSE(p->isPrepared());
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_DOUBLE_EQ(p->time(), reached) << "the part that had arrived plays";
  }
}

TEST_F(MpvVideo, ASeekAfterTheEndLeavesTheEndBehind) {
  ClipServer server(ca.issueServer("127.0.0.1"), tmp, clips_->path());
  auto dev = device();
  auto p = dev->createPlayback();
  p->setUrl(server.url("short.mp4"));
  p->play();
  const auto end = waitFor(*p, {Kind::EndReached, Kind::Error}, 15);
  ASSERT_TRUE(end && end->kind == Kind::EndReached) << log.all();
  EXPECT_FALSE(p->isPlaying());
  p->setTime(1.0);
  ASSERT_TRUE(waitFor(*p, {Kind::SeekCompleted}, 5)) << log.all();
  p->play();
  const auto again = waitFor(*p, {Kind::EndReached, Kind::Error}, 15);
  ASSERT_TRUE(again) << "no second end";
  EXPECT_EQ(again->kind, Kind::EndReached) << again->message;
}

// The book video player's sentence repeat and a clip picked up where it was left: a start
// set before the load is where playback begins, and a loop span is mpv's own A-B loop,
// which a clear and a new address end.
TEST_F(MpvVideo, AStartBeforeTheLoadAndALoopSpanUntilClearedOrANewAddress) {
  ClipServer server(ca.issueServer("127.0.0.1"), tmp, clips_->path());
  auto dev = device();
  auto p = dev->createPlayback();
  // Polls for `seconds` like the frame loop; the furthest time seen.
  auto playFor = [&](double seconds) {
    double furthest = 0;
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < end) {
      std::vector<platform::VideoEvent> evs;
      p->pollEvents(evs);
      for (auto& e : evs) EXPECT_NE(e.kind, Kind::Error) << e.message;
      furthest = std::max(furthest, p->time());
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return furthest;
  };
  EXPECT_FALSE(p->setLoopSpan(2, 3)) << "nothing loaded: the caller must loop itself";
  p->setUrl(server.url("long.mp4"));
  p->setTime(2.0);
  p->prepare();
  const auto prepared = waitFor(*p, {Kind::Prepared, Kind::Error}, 10);
  ASSERT_TRUE(prepared && prepared->kind == Kind::Prepared) << log.all();
  EXPECT_NEAR(p->time(), 2.0, 0.3);
  p->play();
  EXPECT_TRUE(p->setLoopSpan(2.0, 3.0));
  EXPECT_LT(playFor(4.0), 3.5) << "playback went on past B";
  EXPECT_GE(p->time(), 1.9);
  EXPECT_TRUE(p->isPlaying());

  EXPECT_TRUE(p->setLoopSpan(-1, -1));
  EXPECT_GT(playFor(2.5), 3.5) << "the cleared span still loops";

  // A span left set goes with its clip.
  p->setLoopSpan(1.0, 2.0);
  p->setUrl(server.url("long.mp4"));
  p->play();
  ASSERT_TRUE(waitFor(*p, {Kind::Prepared}, 10)) << log.all();
  EXPECT_GT(playFor(3.0), 2.5) << "the new clip loops in the old span";
}

TEST_F(MpvVideo, OnlyWebAddressesAreOpened) {
  // A clip address from a server reply that names a local file, mpv's own sources or no
  // host is refused before mpv sees it; the file would otherwise play.
  const std::string local = (clips_->path() / "short.mp4").string();
  const std::string refused[] = {local, "file://" + local, "FILE://" + local, "av://lavfi:testsrc", "lavfi://testsrc",
                                 "https://", "ftp://127.0.0.1/short.mp4"};
  auto dev = device();
  for (const auto& url : refused) {
    SCOPED_TRACE(url);
    auto p = dev->createPlayback();
    p->setUrl(url);
    p->play();
    const auto e = waitFor(*p, {Kind::Prepared, Kind::Error}, 10);
    ASSERT_TRUE(e) << log.all();
    EXPECT_EQ(e->kind, Kind::Error);
    EXPECT_NE(e->message.find("only https"), std::string::npos) << e->message;
    EXPECT_FALSE(p->isPrepared());
  }
  // The same clip over HTTPS still plays, the scheme in capitals too.
  ClipServer server(ca.issueServer("127.0.0.1"), tmp, clips_->path());
  auto p = dev->createPlayback();
  std::string url = server.url("short.mp4");
  url.replace(0, 5, "HTTPS");
  p->setUrl(url);
  p->play();
  const auto e = waitFor(*p, {Kind::Prepared, Kind::Error}, 10);
  ASSERT_TRUE(e) << log.all();
  EXPECT_EQ(e->kind, Kind::Prepared) << e->message;
}

// Clips go over https only: a plain-http address is refused before any connection, and an
// https address that redirects to plain http ends in an error without a single picture.
TEST_F(MpvVideo, PlainHttpIsNeverPlayedNotEvenAfterARedirect) {
  // A plain-http server that would serve the clip, and counts who asks.
  std::atomic<int> plainHits{0};
  httplib::Server plain;
  plain.Get("/short.mp4", [&](const httplib::Request&, httplib::Response& res) {
    ++plainHits;
    res.set_content(testing::readFile(clips_->path() / "short.mp4"), "video/mp4");
  });
  const int plainPort = plain.bind_to_any_port("127.0.0.1");
  std::thread plainThread([&] { plain.listen_after_bind(); });
  const std::string plainUrl = "http://127.0.0.1:" + std::to_string(plainPort) + "/short.mp4";
  // A trusted https server that sends the player there.
  const auto id = ca.issueServer("127.0.0.1");
  testing::writeFile(tmp / "moved.pem", id.certPem);
  testing::writeFile(tmp / "moved.key", id.keyPem);
  std::atomic<int> movedHits{0};
  httplib::SSLServer moved((tmp / "moved.pem").c_str(), (tmp / "moved.key").c_str());
  moved.Get("/moved.mp4", [&](const httplib::Request&, httplib::Response& res) {
    ++movedHits;
    res.set_redirect(plainUrl, 302);
  });
  const int movedPort = moved.bind_to_any_port("127.0.0.1");
  std::thread movedThread([&] { moved.listen_after_bind(); });
  // Stopped and joined however the test ends.
  struct Stop {
    std::function<void()> f;
    ~Stop() { f(); }
  } stop{[&] {
    plain.stop();
    moved.stop();
    if (plainThread.joinable()) plainThread.join();
    if (movedThread.joinable()) movedThread.join();
  }};

  struct Case {
    std::string url;
    std::string message;  // part of the error's text
    int movedHits;        // requests the https server got
  };
  const Case cases[] = {
      {plainUrl, "video address refused: plain http is not played, only https", 0},
      {"HTTP" + plainUrl.substr(4), "video address refused: plain http is not played, only https", 0},
      {"https://127.0.0.1:" + std::to_string(movedPort) + "/moved.mp4", "; redirects are not followed", 1},
  };
  auto dev = device();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    movedHits = 0;
    auto p = dev->createPlayback();
    p->setUrl(c.url);
    p->play();
    const auto e = waitFor(*p, {Kind::Prepared, Kind::Error}, 10);
    ASSERT_TRUE(e) << log.all();
    EXPECT_EQ(e->kind, Kind::Error);
    EXPECT_NE(e->message.find(c.message), std::string::npos) << e->message;
    // Nothing was shown, and nothing more comes.
    waitFor(*p, {Kind::Prepared, Kind::Started}, 1.0);
    EXPECT_FALSE(p->isPrepared());
    EXPECT_FALSE(p->picture().exists());
    EXPECT_EQ(movedHits, c.movedHits);
  }
  EXPECT_EQ(plainHits, 0) << "the plain-http server was never asked";
}

TEST_F(MpvVideo, PreparingTwiceLoadsOnceAndANewAddressLoadsAgain) {
  ClipServer server(ca.issueServer("127.0.0.1"), tmp, clips_->path());
  auto dev = device();
  auto p = dev->createPlayback();
  p->setUrl(server.url("short.mp4"));
  p->prepare();
  p->prepare();
  p->play();
  ASSERT_TRUE(waitFor(*p, {Kind::Prepared}, 10)) << log.all();
  ASSERT_TRUE(waitFor(*p, {Kind::EndReached}, 10)) << log.all();
  int gets = 0;
  for (const auto& h : server.hits()) gets += h.path == "/short.mp4";
  EXPECT_EQ(gets, 1);
  // A missing clip: an error with the server's reason, and no end.
  p->setUrl(server.url("missing.mp4"));
  p->play();
  const auto e = waitFor(*p, {Kind::Prepared, Kind::Error, Kind::EndReached}, 10);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->kind, Kind::Error);
  EXPECT_NE(e->message.find("404"), std::string::npos) << e->message << "\n" << log.all();
}

TEST_F(MpvVideo, AQuickChangeOfAddressReportsOnlyTheLastClip) {
  ClipServer server(ca.issueServer("127.0.0.1"), tmp, clips_->path());
  auto dev = device();
  auto p = dev->createPlayback();
  for (const char* file : {"long.mp4", "missing.mp4", "short.mp4"}) {
    p->setUrl(server.url(file));
    p->prepare();
  }
  const auto e = waitFor(*p, {Kind::Prepared, Kind::Error}, 10);
  ASSERT_TRUE(e) << log.all();
  EXPECT_EQ(e->kind, Kind::Prepared) << e->message;
  EXPECT_NEAR(p->length(), 3.0, 0.1) << "the length of short.mp4";
  std::vector<platform::VideoEvent> later;
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  p->pollEvents(later);
  for (const auto& ev : later) EXPECT_NE(ev.kind, Kind::Error) << ev.message;
}

TEST_F(MpvVideo, AnErrorNamesItsOwnCauseNotTheComplaintOfTheTransferItReplaced) {
  // A transfer cut in the middle makes mpv complain about the old stream ("tls: Error
  // decoding the received TLS packet") just as the next load starts; that load's error
  // must still give its own reason.
  ClipServer server(ca.issueServer("127.0.0.1"), tmp, clips_->path(), 100'000);
  auto dev = device();
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    auto p = dev->createPlayback();
    p->setUrl(server.url("long.mp4"));
    p->play();
    const auto prepared = waitFor(*p, {Kind::Prepared, Kind::Error}, 15);
    ASSERT_TRUE(prepared && prepared->kind == Kind::Prepared) << log.all();
    p->setUrl(server.url("missing.mp4"));
    p->play();
    const auto e = waitFor(*p, {Kind::Prepared, Kind::Error, Kind::EndReached}, 10);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->kind, Kind::Error);
    EXPECT_NE(e->message.find("404"), std::string::npos) << e->message;
  }
}

}  // namespace
}  // namespace vorn::backend

namespace vorn::backend {
namespace {

// The samples of a 16-bit PCM WAV file as mpv's pcm output writes it (the data chunk's
// size is only final once the output closes: the rest of the file is taken).
struct Wav {
  int channels = 0;
  int rate = 0;
  std::vector<std::int16_t> samples;
};
Wav readWav(const std::filesystem::path& file) {
  const std::string b = testing::readFile(file);
  Wav w;
  size_t at = 12;
  auto u32 = [&](size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(b[i]) | static_cast<unsigned char>(b[i + 1]) << 8 |
                                                               static_cast<unsigned char>(b[i + 2]) << 16 | static_cast<unsigned char>(b[i + 3]) << 24); };
  auto u16 = [&](size_t i) { return static_cast<int>(static_cast<unsigned char>(b[i]) | static_cast<unsigned char>(b[i + 1]) << 8); };
  while (b.size() >= 12 && at + 8 <= b.size()) {
    const std::string id = b.substr(at, 4);
    const std::uint32_t size = u32(at + 4);
    if (id == "fmt ") {
      w.channels = u16(at + 10);
      w.rate = static_cast<int>(u32(at + 12));
    } else if (id == "data") {
      const size_t n = (b.size() - at - 8) / 2;
      w.samples.resize(n);
      std::memcpy(w.samples.data(), b.data() + at + 8, n * 2);
      break;
    }
    at += 8 + size;
  }
  return w;
}

TEST_F(MpvVideo, AtAnotherSpeedTheSoundLastsTheClipOverTheSpeedAndKeepsItsPitch) {
  ClipServer server(ca.issueServer("127.0.0.1"), tmp, clips_->path());
  // short.mp4 holds 3 s of a 440 Hz tone.
  const struct {
    double speed, heardSeconds;
  } cases[] = {{1.5, 2.0}, {0.5, 6.0}, {1.0, 3.0}};
  for (const auto& c : cases) {
    const auto capture = tmp / ("speed-" + std::to_string(c.speed) + ".wav");
    {
      MpvVideoDevice dev(log, MpvSettings{ca.certPem(), {}, /*audio=*/true, {}, capture.string()});
      auto p = dev.createPlayback();
      p->setSpeed(c.speed);
      EXPECT_DOUBLE_EQ(p->speed(), c.speed);
      p->setUrl(server.url("short.mp4"));
      p->play();
      ASSERT_TRUE(waitFor(*p, {Kind::EndReached}, 30)) << "at " << c.speed;
      // Lengths and positions stay in the clip's own time.
      EXPECT_NEAR(p->length(), 3.0, 0.1);
      EXPECT_NEAR(p->time(), 3.0, 0.2);
    }
    const Wav w = readWav(capture);
    ASSERT_GT(w.rate, 0) << "at " << c.speed;
    const auto m = testing::measureTone(w.samples, w.channels, w.rate);
    EXPECT_NEAR(m.seconds, c.heardSeconds, c.heardSeconds * 0.05) << "at " << c.speed;
    EXPECT_NEAR(m.hertz, 440.0, 440.0 * 0.03) << "at " << c.speed;
  }
}

}  // namespace
}  // namespace vorn::backend
