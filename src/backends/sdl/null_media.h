#pragma once
// The video seam of the real host until its backend exists: it says plainly that
// playback is not available instead of pretending to play.

#include <memory>
#include <string>
#include <vector>

#include "platform/video.h"

namespace vorn::backend {

inline constexpr const char* kNoVideoText = "video playback is not available yet";

// Its playbacks report an Error event at the first prepare() or play() and never play.
class NullVideoDevice : public platform::VideoDevice {
 public:
  std::unique_ptr<platform::VideoPlayback> createPlayback() override;
};

}  // namespace vorn::backend
