// The app's audio path measured from inside: the host's HTTP client (libcurl), the track
// cache in a data folder and the SDL_mixer backend on SDL's dummy driver, driven by a
// frame loop as the app drives them: 60 frames a second while a download is in flight,
// one each time the player's disc changes its picture while a track plays. bench/audio/audio_bench.py runs it against the
// reference server and compares each figure with a baseline measured in the same run.
//
//   audio_bench --ca CA.pem --data DIR tap URL        tap -> sound, cold then from the cache
//   audio_bench --ca CA.pem --data DIR play URL SECS  CPU while SECS seconds of the track play
//   audio_bench --ca CA.pem --data DIR memory URL SECS  peak memory while the track plays
//
// Each prints one JSON line on stdout.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

#include "backends/files/dir_file_store.h"
#include "backends/curl/curl_transport.h"
#include "backends/sdl/sdl_audio.h"
#include "engine/http_request.h"
#include "engine/track_cache.h"
#include "engine/track_loader.h"
#include "screens/players/disc_turn.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
using namespace vorn;

class QuietLog : public platform::Log {
 public:
  void info(std::string_view) override {}
  void warn(std::string_view line) override { std::cerr << "warn: " << line << "\n"; }
};

double msSince(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

double cpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// VmRSS or VmHWM of this process in KiB.
long statusKib(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::string(key).size());
  return -1;
}

struct Audio {
  Audio(const std::string& caPem, const fs::path& data)
      : http(log, caPem), device(log, true), files(data, engine::TrackCache::kMaxEntryBytes, backend::DirFileStore::Durability::Replaceable), cache(files, log),
        client(http), tracks(client, device, &cache) {
    std::string why;
    if (!device.open(&why)) {
      std::cerr << why << "\n";
      std::exit(1);
    }
    source = device.createSource();
  }
  // One frame of the app as the host paces it: the rest of the frame moves downloads on,
  // then the next frame handles the completions; the routine that waits for a download
  // resumes in that frame.
  // `seconds`: the frame time; 60 a second while a download is in flight, as the player asks
  // for every frame then.
  void frame(Clock::time_point& next, double seconds = 1.0 / 60) {
    next += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    http.transferFor(std::chrono::duration<double>(next - Clock::now()).count());
    std::this_thread::sleep_until(next);
    client.poll();
  }
  // Tap -> the output plays (handed to the mixer) -> its position moves (the mixer has
  // consumed the first samples, as a sound device would). Milliseconds of both.
  std::pair<double, double> tap(const std::string& url) {
    const auto t0 = Clock::now();
    auto next = t0;
    auto req = tracks.load(url);
    client.poll();  // the frame of the tap polls once more
    while (!req->isDone()) frame(next);
    if (!req->error().empty()) {
      std::cerr << "download failed: " << req->error() << "\n";
      std::exit(1);
    }
    source->setClip(req->audioClip());
    source->play();
    const double playing = msSince(t0);
    // The position is read by the frame loop, as the player's slider reads it; here every
    // millisecond, so that the figure is the audio path's and not the frame's.
    while (source->time() <= 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const double audible = msSince(t0);
    fromCache = req->fromCache();
    return {playing, audible};
  }

  QuietLog log;
  backend::CurlTransport http;
  backend::SdlAudioDevice device;
  backend::DirFileStore files;
  engine::TrackCache cache;
  engine::HttpClient client;
  engine::TrackLoader tracks;
  std::unique_ptr<platform::AudioSource> source;
  bool fromCache = false;
};

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

int usage() {
  std::cerr << "usage: audio_bench --ca CA.pem --data DIR (tap URL | play URL SECONDS | memory URL SECONDS)\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string ca, mode, url;
  fs::path data;
  double seconds = 0;
  int i = 1;
  for (; i + 1 < argc && argv[i][0] == '-'; i += 2) {
    const std::string a = argv[i];
    if (a == "--ca") ca = readFile(argv[i + 1]);
    else if (a == "--data") data = argv[i + 1];
    else return usage();
  }
  if (i + 1 >= argc || data.empty()) return usage();
  mode = argv[i];
  url = argv[i + 1];
  if (mode != "tap") {
    if (i + 2 >= argc) return usage();
    seconds = std::atof(argv[i + 2]);
  }
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  fs::create_directories(data);

  if (mode == "tap") {
    Audio a(ca, data);
    // The app has signed in over the same host before a player opens: the connection is up.
    {
      auto warm = a.client.get(url.substr(0, url.find('/', 8)) + "/health");
      auto next = Clock::now();
      while (!warm->isDone()) a.frame(next);
    }
    const auto cold = a.tap(url);
    const bool coldFromCache = a.fromCache;
    a.source->stop();
    const auto cached = a.tap(url);
    std::printf("{\"cold_playing_ms\": %.1f, \"cold_audible_ms\": %.1f, \"cached_playing_ms\": %.1f, "
                "\"cached_audible_ms\": %.1f, \"cold_from_cache\": %s, \"cached_from_cache\": %s}\n",
                cold.first, cold.second, cached.first, cached.second, coldFromCache ? "true" : "false",
                a.fromCache ? "true" : "false");
    return 0;
  }
  if (mode == "play" || mode == "memory") {
    const long rssBefore = statusKib("VmRSS:");
    Audio a(ca, data);
    const long rssReady = statusKib("VmRSS:");
    a.tap(url);
    const double cpu0 = cpuSeconds();
    const auto t0 = Clock::now();
    auto next = t0;
    long peak = 0;
    // What the player reads each frame: playing, position, length.
    while (msSince(t0) < seconds * 1000 && a.source->isPlaying()) {
      volatile double t = a.source->time() + a.source->clip()->length();
      (void)t;
      if (mode == "memory") peak = std::max(peak, statusKib("VmRSS:"));
      // While a track plays, the player asks for a frame each time its disc's picture
      // changes, at most DiscTurn::kMaxPictures a second.
      a.frame(next, 1.0 / DiscTurn::kMaxPictures);
    }
    const double wall = msSince(t0) / 1000;
    const double cpu = cpuSeconds() - cpu0;
    if (mode == "play") {
      std::printf("{\"audio_s\": %.3f, \"cpu_s\": %.4f, \"cpu_share\": %.4f}\n", wall, cpu, cpu / wall);
    } else {
      std::printf("{\"rss_start_kib\": %ld, \"rss_ready_kib\": %ld, \"rss_peak_kib\": %ld, \"hwm_kib\": %ld, "
                  "\"track_bytes\": %zu}\n",
                  rssBefore, rssReady, peak, statusKib("VmHWM:"),
                  static_cast<size_t>(fs::file_size(data / a.cache.entries().front().file)));
    }
    return 0;
  }
  return usage();
}
