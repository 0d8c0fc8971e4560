#pragma once
// 60 Hz pacing: the host's clock, the wait until a frame's turn (carrying HTTP transfers
// in flight on meanwhile, so a download is not held to one read a frame) and the beat
// of the frames shown while something moves. With vsync, presenting waits instead.

#include <SDL.h>

#include "backends/curl/curl_transport.h"

namespace vorn::backend {

// Seconds since the host started.
struct HostClock {
  Uint64 start = 0;
  void reset() { start = SDL_GetPerformanceCounter(); }
  double now() const {
    return static_cast<double>(SDL_GetPerformanceCounter() - start) / static_cast<double>(SDL_GetPerformanceFrequency());
  }
};

class FramePacer {
 public:
  static constexpr double kFrameSeconds = 1.0 / 60.0;

  FramePacer(const HostClock& clock, bool vsync, CurlTransport& http) : clock_(clock), vsync_(vsync), http_(http) {}

  // Sleeps until `due` (seconds on the host's clock); not with vsync.
  void waitUntil(double due);
  // One frame time after `frameStart`.
  void pace(double frameStart) { waitUntil(frameStart + kFrameSeconds); }
  // The next turn after a frame shown at `shownAt` whose turn was `due` (< 0: none): one
  // frame time on, on the beat unless this frame came too late for it (then the beat
  // starts again from now).
  static double nextTurn(double due, double shownAt) {
    return due > 0 && shownAt - due < kFrameSeconds ? due + kFrameSeconds : shownAt + kFrameSeconds;
  }

 private:
  const HostClock& clock_;
  bool vsync_;
  CurlTransport& http_;
};

}  // namespace vorn::backend
