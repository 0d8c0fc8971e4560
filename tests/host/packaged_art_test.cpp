// Rules the packaged pictures keep, read from the PNG files the app ships.
#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

namespace vorn {
namespace {

namespace fs = std::filesystem;

// The unit page puts one of its five looks on the pages of every book, so no look may
// carry a book's colour (each book has one: blue, coral, mint, purple, yellow, pink).
TEST(PackagedArt, ThePageButtonLooksAreNeutralGreysThatNoBookOwns) {
  for (int i = 1; i <= 5; ++i) {
    const fs::path png = fs::path(VORN_SOURCE_DIR) / "assets" / "menu" / ("page_btn" + std::to_string(i) + ".png");
    SDL_Surface* loaded = IMG_Load(png.c_str());
    ASSERT_NE(loaded, nullptr) << png << ": " << IMG_GetError();
    SDL_Surface* s = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGBA32, 0);
    SDL_FreeSurface(loaded);
    ASSERT_NE(s, nullptr);
    int chroma = 0, seen = 0;
    for (int y = 0; y < s->h; ++y)
      for (int x = 0; x < s->w; ++x) {
        const Uint8* p = static_cast<const Uint8*>(s->pixels) + y * s->pitch + x * 4;
        if (p[3] < 128) continue;  // the see-through corners
        ++seen;
        chroma = std::max(chroma, std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]}));
      }
    SDL_FreeSurface(s);
    EXPECT_GT(seen, 10000) << png;
    // The palette's greys differ by at most 33 between channels; the book colours by 100+.
    EXPECT_LE(chroma, 40) << png << " carries a colour";
  }
}

}  // namespace
}  // namespace vorn
