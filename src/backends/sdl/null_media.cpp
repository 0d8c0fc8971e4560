#include "backends/sdl/null_media.h"

namespace vorn::backend {

namespace {

class NullAudioSource : public platform::AudioSource {
 public:
  void setClip(std::shared_ptr<platform::AudioClip> clip) override { clip_ = std::move(clip); }
  std::shared_ptr<platform::AudioClip> clip() const override { return clip_; }
  void play() override {}
  void pause() override {}
  void unPause() override {}
  void stop() override {}
  bool isPlaying() const override { return false; }
  double time() const override { return 0; }
  void setTime(double) override {}
  void setVolume(float v) override { volume_ = v; }
  float volume() const override { return volume_; }
  void setMute(bool m) override { mute_ = m; }
  bool mute() const override { return mute_; }

 private:
  std::shared_ptr<platform::AudioClip> clip_;
  float volume_ = 1;
  bool mute_ = false;
};

}  // namespace

std::shared_ptr<platform::AudioClip> NullAudioDevice::decodeMp3(std::string, std::string* error) {
  if (error) *error = kNoAudioText;
  return nullptr;
}

std::unique_ptr<platform::AudioSource> NullAudioDevice::createSource() { return std::make_unique<NullAudioSource>(); }

}  // namespace vorn::backend
