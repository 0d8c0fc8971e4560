/*
 * Keeps the log, settings, wake function and library together in one private block, and lends
 * references to them to each playback it makes.
 */
#include "backends/mpv/mpv_video.h"

#include <utility>

#include "backends/mpv/mpv_library.h"
#include "backends/mpv/mpv_playback.h"

namespace vorn::backend {

struct MpvVideoDevice::Impl {
  platform::Log& log;
  MpvSettings settings;
  std::function<void()> wake;
  // Stays declared after settings: members are built in declaration order, and this one's
  // initializer reads settings once it has been moved in.
  MpvLibrary library;

  Impl(platform::Log& l, MpvSettings s, std::function<void()> w)
      : log(l), settings(std::move(s)), wake(std::move(w)), library(l, settings.library, settings.extraCaPem) {}
};

MpvVideoDevice::MpvVideoDevice(platform::Log& log, MpvSettings settings, std::function<void()> wake)
    : impl_(std::make_unique<Impl>(log, std::move(settings), std::move(wake))) {}

MpvVideoDevice::~MpvVideoDevice() = default;

std::unique_ptr<platform::VideoPlayback> MpvVideoDevice::createPlayback() {
  // Nothing is checked here: a playback is made either way, and a missing libmpv shows up later as
  // its Error.
  impl_->library.ready();
  return makeMpvPlayback({impl_->log, impl_->settings, impl_->library, impl_->wake});
}

void MpvVideoDevice::warmUp() { impl_->library.warmUp(); }

// While finished() is false the answer is false without asking loaded(), whose result the
// warm-up's thread may still be working on.
bool MpvVideoDevice::libraryLoaded() const { return impl_->library.finished() && impl_->library.loaded(); }
std::string MpvVideoDevice::caBundlePath() const {
  return impl_->library.finished() ? impl_->library.caFile() : std::string();
}

}  // namespace vorn::backend
