// The least the audio path needs: SDL_mixer on SDL's dummy driver streaming an MP3 from
// its bytes in memory for SECONDS, with the same mixer settings as the app (44.1 kHz,
// stereo, 1024-sample buffers) and no frame loop. Prints the CPU time of the process per
// second of audio as one JSON line.
//
//   bare_mixer FILE.mp3 SECONDS [WAKEUPS]
//
// WAKEUPS a second (> 0): the main thread sleeps and wakes that often, paced as
// audio_bench's frame loop is (sleep_until the next step), and does nothing else: what
// the wake-ups of a frame loop cost alone, without the work of its frames.
#include <SDL.h>
#include <SDL_mixer.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {

double cpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: bare_mixer FILE.mp3 SECONDS [WAKEUPS]\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  const std::string bytes = s.str();
  const double seconds = std::atof(argv[2]);
  const double wakeups = argc == 4 ? std::atof(argv[3]) : 0;
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  if (SDL_Init(SDL_INIT_AUDIO) != 0 || Mix_OpenAudio(44100, AUDIO_S16SYS, 2, 1024) != 0) {
    std::fprintf(stderr, "audio: %s\n", SDL_GetError());
    return 1;
  }
  Mix_Music* m = Mix_LoadMUSType_RW(SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size())), MUS_MP3, 1);
  if (!m || Mix_PlayMusic(m, 1) != 0) {
    std::fprintf(stderr, "mp3: %s\n", Mix_GetError());
    return 1;
  }
  const double c0 = cpuSeconds();
  const Uint64 t0 = SDL_GetTicks64();
  if (wakeups > 0) {
    using Clock = std::chrono::steady_clock;
    const auto step = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / wakeups));
    const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    for (auto next = Clock::now() + step; next <= end; next += step) std::this_thread::sleep_until(next);
    std::this_thread::sleep_until(end);
  } else {
    SDL_Delay(static_cast<Uint32>(seconds * 1000));
  }
  const double wall = (SDL_GetTicks64() - t0) / 1000.0;
  std::printf("{\"audio_s\": %.3f, \"cpu_s\": %.4f}\n", wall, cpuSeconds() - c0);
  Mix_FreeMusic(m);
  Mix_CloseAudio();
  SDL_Quit();
  return 0;
}
