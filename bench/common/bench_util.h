#pragma once
// What the app's benchmark and the bare baseline programs measure, the same way: clocks,
// peak memory, frame statistics at 60 Hz, one JSON line of results.

#include <time.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>

namespace bench {

inline double monotonic() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

inline double processCpu() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// VmHWM (peak resident memory) of this process, MiB.
inline double peakMiB() {
  std::ifstream in("/proc/self/status");
  std::string key;
  while (in >> key) {
    if (key == "VmHWM:") {
      double kb = 0;
      in >> kb;
      return kb / 1024.0;
    }
    std::getline(in, key);
  }
  return -1;
}

[[noreturn]] inline void finish(const std::string& json) {
  std::fputs((json + "\n").c_str(), stdout);
  std::fflush(stdout);
  _exit(0);  // what is measured is over; the teardown is not part of it
}

// Frames of an animation: count, wall time, CPU and 60 Hz slots missed between presents.
struct FrameStats {
  long frames = 0;
  double wall = 0, cpu = 0;
  long missed = 0;
  double lastT = -1, lastCpu = 0;
  void begin() {
    lastT = monotonic();
    lastCpu = processCpu();
  }
  void frame() {
    const double t = monotonic(), c = processCpu();
    const double dt = t - lastT;
    wall += dt;
    cpu += c - lastCpu;
    missed += std::max(0L, std::lround(dt * 60.0) - 1);
    ++frames;
    lastT = t;
    lastCpu = c;
  }
  std::string json() const {
    char buf[256];
    std::snprintf(buf, sizeof buf, "{\"frames\": %ld, \"wall\": %.4f, \"cpu\": %.4f, \"missed\": %ld}", frames, wall, cpu,
                  missed);
    return buf;
  }
};

}  // namespace bench
