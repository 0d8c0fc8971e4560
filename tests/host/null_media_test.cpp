// The real host's video until its backend exists: it refuses plainly.
#include <gtest/gtest.h>

#include "backends/sdl/image_cache.h"
#include "backends/sdl/null_media.h"

namespace vorn::backend {
namespace {

// Two behaviours are pinned here: a playback that cannot play reports one Error event for each
// address it is given, and asset names are checked as text alone. Polling drains the error, so a
// second poll finds nothing until setUrl and prepare run again.
TEST(NullMedia, VideoReportsOneErrorPerAddress) {
  NullVideoDevice video;
  auto p = video.createPlayback();
  p->setUrl("https://media.example.test/A1P1.mp4");
  p->prepare();
  p->play();
  std::vector<platform::VideoEvent> evs;
  p->pollEvents(evs);
  ASSERT_EQ(evs.size(), 1u);
  EXPECT_EQ(evs[0].kind, platform::VideoEvent::Kind::Error);
  EXPECT_EQ(evs[0].message, "video playback is not available yet");
  EXPECT_FALSE(p->isPlaying());
  EXPECT_FALSE(p->isPrepared());
  evs.clear();
  p->pollEvents(evs);
  EXPECT_TRUE(evs.empty());
  p->setUrl("https://media.example.test/A1P2.mp4");
  p->prepare();
  p->pollEvents(evs);
  EXPECT_EQ(evs.size(), 1u);
}

TEST(ImageNames, StayInsideTheAssetsFolder) {
  for (const char* ok : {"login/bg_cn.png", "a.png", "common/icons/x.png"}) EXPECT_TRUE(isSafeAssetName(ok)) << ok;
  // Empty names, absolute paths, backslashes, doubled or trailing slashes and "." or ".." as a
  // path part must each be refused.
  for (const char* bad : {"", "/etc/passwd", "../secret.png", "login/../../x.png", "a//b.png", "./a.png", "a\\b.png",
                          "login/", "login/."})
    EXPECT_FALSE(isSafeAssetName(bad)) << bad;
}

}  // namespace
}  // namespace vorn::backend
