// The audio path at a playback speed: an MP3 track from a file played on the SDL_mixer
// backend (SDL's dummy driver, which consumes the sound by the clock as a device would) at
// the given speed, polled at 60 Hz as the player polls it. Prints one JSON line: the
// seconds of play, the clip seconds they covered and the process's CPU share over them.
//
//   speed_audio TRACK.mp3 SPEED SECONDS
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

#include "backends/sdl/sdl_audio.h"

namespace {

using Clock = std::chrono::steady_clock;

class QuietLog : public vorn::platform::Log {
 public:
  void info(std::string_view) override {}
  void warn(std::string_view line) override { std::cerr << "warn: " << line << "\n"; }
};

double cpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: speed_audio TRACK.mp3 SPEED SECONDS\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  const double speed = std::atof(argv[2]);
  const double seconds = std::atof(argv[3]);
  QuietLog log;
  vorn::backend::SdlAudioDevice device(log, /*dummyOnly=*/true);
  std::string why;
  auto clip = device.decodeMp3(bytes.str(), &why);
  if (!clip) {
    std::cerr << "speed_audio: " << why << "\n";
    return 1;
  }
  auto source = device.createSource();
  source->setClip(clip);
  source->setSpeed(speed);
  source->play();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // past the start
  const double clip0 = source->time();
  const double cpu0 = cpuSeconds();
  const auto t0 = Clock::now();
  auto next = t0;
  while (std::chrono::duration<double>(Clock::now() - t0).count() < seconds && source->isPlaying()) {
    volatile double t = source->time() + source->clip()->length();
    (void)t;
    next += std::chrono::microseconds(16667);
    std::this_thread::sleep_until(next);
  }
  const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
  const double cpu = cpuSeconds() - cpu0;
  std::printf("{\"play_s\": %.3f, \"clip_s\": %.3f, \"cpu_share\": %.5f}\n", wall, source->time() - clip0, cpu / wall);
  return 0;
}
