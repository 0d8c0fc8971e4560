#include "backends/sdl/frame_pacer.h"

namespace vorn::backend {

void FramePacer::waitUntil(double due) {
  if (vsync_) return;  // presenting waits for the display
  const double left = due - clock_.now();
  if (left <= 0.0005) return;
  // Downloads go on in the rest of the frame instead of waiting for the next one.
  if (http_.busy()) http_.transferFor(left);
  const double rest = due - clock_.now();
  if (rest > 0.0005) SDL_Delay(static_cast<Uint32>(rest * 1000.0));
}

}  // namespace vorn::backend
