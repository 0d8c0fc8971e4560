#pragma once
// The audio seam of the real host until its backend exists: it says plainly that
// playback is not available instead of pretending to play.

#include <memory>
#include <string>
#include <vector>

#include "platform/audio.h"

namespace vorn::backend {

inline constexpr const char* kNoAudioText = "audio playback is not available yet";

// Decodes nothing; its sources hold a clip but never play.
class NullAudioDevice : public platform::AudioDevice {
 public:
  std::shared_ptr<platform::AudioClip> decodeMp3(std::string bytes, std::string* error) override;
  std::unique_ptr<platform::AudioSource> createSource() override;
};

}  // namespace vorn::backend
