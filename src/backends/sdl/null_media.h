#pragma once
// Audio and video seams of the real host until their backends exist: they say plainly
// that playback is not available instead of pretending to play.

#include <memory>
#include <string>
#include <vector>

#include "platform/audio.h"
#include "platform/video.h"

namespace vorn::backend {

inline constexpr const char* kNoAudioText = "audio playback is not available yet";
inline constexpr const char* kNoVideoText = "video playback is not available yet";

// Decodes nothing; its sources hold a clip but never play.
class NullAudioDevice : public platform::AudioDevice {
 public:
  std::shared_ptr<platform::AudioClip> decodeMp3(std::string bytes, std::string* error) override;
  std::unique_ptr<platform::AudioSource> createSource() override;
};

// Its playbacks report an Error event at the first prepare() or play() and never play.
class NullVideoDevice : public platform::VideoDevice {
 public:
  std::unique_ptr<platform::VideoPlayback> createPlayback() override;
};

}  // namespace vorn::backend
