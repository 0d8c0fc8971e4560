#pragma once
// Implements: platform::VideoDevice, platform::VideoPlayback (platform/video.h).
//
// The video backend on libmpv, in parts: mpv_api (the library loader), ca_bundle (the CA
// bundle writer), mpv_library (both once per device, on the warm-up thread),
// mpv_playback (one mpv instance; its options in mpv_options, its picture in mpv_picture).
//
// - libmpv is opened with dlopen on a thread of its own when a screen that opens players
//   shows (warmUp), else when the first playback is made, so starting the app never
//   loads it or the decoders it pulls in;
// - one mpv instance per playback, software decoding, pictures through the render API
//   in software mode, rendered when the host draws them, into the host's texture
//   (platform::VideoPicture's onRequest, VideoPlayback::renderPicture);
// - TLS verification on, trusting exactly what the HTTP client trusts: the system's CAs
//   plus the build's extra CA, given to mpv as one private bundle (mpv's CA file replaces
//   the system store instead of adding to it);
// - the request limits of the build instead of mpv's own 60 s network time-out;
// - mpv's events and observed properties turned into the seam's events on the main
//   thread, in pollEvents(); an end of file more than a second before the clip's length
//   is a broken stream and reported as an Error.
//
// Threading: every call on the main thread. The warm-up's thread only opens the library
// and writes the CA file, and the first playback waits for it to end before using
// either. mpv's own threads only call the wake function given to the device (to end the
// host's sleep).
// Lifetime: the device outlives its playbacks.

#include <functional>
#include <memory>
#include <string>

#include "platform/http.h"
#include "platform/log.h"
#include "platform/video.h"

namespace vorn::backend {

struct MpvSettings {
  std::string extraCaPem;         // CA certificates trusted besides the system's (PEM)
  platform::HttpLimits limits;    // connect and stall limits of every stream
  bool audio = true;              // false: decode sound and drop it (tests, offscreen runs)
  std::string library;            // empty: libmpv.so.2, else libmpv.so
  std::string pcmCapture;         // tests: the sound goes into this WAV file (mpv's ao=pcm)
};

class MpvVideoDevice : public platform::VideoDevice {
 public:
  // `wake` is called from mpv's threads when a playback has news (an event, a picture).
  MpvVideoDevice(platform::Log& log, MpvSettings settings, std::function<void()> wake = {});
  ~MpvVideoDevice() override;
  MpvVideoDevice(const MpvVideoDevice&) = delete;
  MpvVideoDevice& operator=(const MpvVideoDevice&) = delete;

  // Without libmpv the playbacks report an Error at their first prepare() or play().
  std::unique_ptr<platform::VideoPlayback> createPlayback() override;
  // Starts opening libmpv and writing the CA bundle on another thread; the first
  // createPlayback() waits for that to end.
  void warmUp() override;
  // True once libmpv was opened (a playback was made and the library found).
  bool libraryLoaded() const;
  // The CA bundle given to mpv ("" until the first playback).
  std::string caBundlePath() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The text of an error of a playback that could not start because libmpv is missing.
inline constexpr const char* kNoMpvText = "video playback is not available: libmpv could not be loaded";

}  // namespace vorn::backend
