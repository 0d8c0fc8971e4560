// Packaged image names never leave the assets folder.
#include <gtest/gtest.h>

#include "backends/sdl/image_cache.h"

namespace vorn::backend {
namespace {

TEST(ImageNames, StayInsideTheAssetsFolder) {
  for (const char* ok : {"login/bg_cn.png", "a.png", "common/icons/x.png"}) EXPECT_TRUE(isSafeAssetName(ok)) << ok;
  for (const char* bad : {"", "/etc/passwd", "../secret.png", "login/../../x.png", "a//b.png", "./a.png", "a\\b.png",
                          "login/", "login/."})
    EXPECT_FALSE(isSafeAssetName(bad)) << bad;
}

}  // namespace
}  // namespace vorn::backend
