#pragma once
// One playback on its own mpv instance: software decoding, pictures through the render
// API in software mode straight into the drawer's texture (a buffer of the playback for
// a picture the drawer did not ask for), mpv's events and observed
// properties turned into the seam's events and state in pollEvents().
//
// Threading: every call on the main thread; mpv's threads only call the device's wake
// function. Lifetime: the device parts it is given outlive it.

#include <functional>
#include <memory>

#include "backends/mpv/mpv_library.h"
#include "backends/mpv/mpv_video.h"
#include "platform/log.h"
#include "platform/video.h"

namespace vorn::backend {

// What the playbacks of one device share.
struct MpvDeviceParts {
  platform::Log& log;
  const MpvSettings& settings;
  MpvLibrary& library;
  const std::function<void()>& wake;  // from mpv's threads: a playback has news
};

// The library is made ready at the playback's first prepare(), if it is not yet.
std::unique_ptr<platform::VideoPlayback> makeMpvPlayback(const MpvDeviceParts& device);

}  // namespace vorn::backend
