// The real host's audio until its backend exists: it refuses plainly.
#include <gtest/gtest.h>

#include "backends/sdl/image_cache.h"
#include "backends/sdl/null_media.h"

namespace vorn::backend {
namespace {

TEST(NullMedia, AudioRefusesToDecodeAndSourcesNeverPlay) {
  NullAudioDevice audio;
  std::string why;
  EXPECT_EQ(audio.decodeMp3("ID3 bytes", &why), nullptr);
  EXPECT_EQ(why, "audio playback is not available yet");
  auto src = audio.createSource();
  src->play();
  EXPECT_FALSE(src->isPlaying());
}

TEST(ImageNames, StayInsideTheAssetsFolder) {
  for (const char* ok : {"login/bg_cn.png", "a.png", "common/icons/x.png"}) EXPECT_TRUE(isSafeAssetName(ok)) << ok;
  for (const char* bad : {"", "/etc/passwd", "../secret.png", "login/../../x.png", "a//b.png", "./a.png", "a\\b.png",
                          "login/", "login/."})
    EXPECT_FALSE(isSafeAssetName(bad)) << bad;
}

}  // namespace
}  // namespace vorn::backend
