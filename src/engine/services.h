#pragma once
#include "platform/audio.h"
#include "platform/device.h"
#include "platform/files.h"
#include "platform/http.h"
#include "platform/key_store.h"
#include "platform/log.h"
#include "platform/media_controls.h"
#include "platform/screen.h"
#include "platform/video.h"

namespace vorn::engine {

// The platform seams a host provides. The host owns them and outlives the runtime.
struct Services {
  platform::Log& log;
  platform::HttpTransport& http;
  platform::FileStore& files;
  platform::KeyStore& keyStore;
  platform::Device& device;
  platform::Screen& screen;
  platform::AudioDevice& audio;
  platform::VideoDevice& video;
  // Files of the downloaded-track cache (a folder of its own); nullptr: no cache.
  platform::FileStore* trackFiles = nullptr;
  // The desktop's media controls; nullptr: none (NoMediaControls).
  platform::MediaControls* media = nullptr;
};

}  // namespace vorn::engine
