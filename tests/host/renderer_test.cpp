// What the real host draws: a probe layout rendered offscreen and read back pixel by
// pixel, at the layout's own size and at half of it.
#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include "backends/sdl/sdl_host.h"
#include "engine/controller.h"
#include "engine/runtime.h"
#include "tls_fixture.h"

namespace vorn::backend {
namespace {

namespace fs = std::filesystem;

// Canvas positions below are for a 1280 x 720 canvas (y down).
constexpr const char* kProbe = R"({
  "scene": "Probe",
  "root": { "name": "Canvas", "anchor": "fill", "children": [
    { "name": "bg", "anchor": "fill", "color": "#000000" },
    { "name": "turned", "pos": [-400, 200], "size": [200, 40], "rotation": 90, "color": "#ff0000" },
    { "name": "parent", "size": [200, 200], "rotation": 180, "children": [
      { "name": "blue", "anchor": "tl", "pos": [25, -25], "size": [50, 50], "color": "#0000ff" } ] },
    { "name": "parent90", "pos": [-450, 0], "size": [200, 200], "rotation": 90, "children": [
      { "name": "cyan", "anchor": "tl", "pos": [25, -25], "size": [50, 50], "color": "#00ffff" } ] },
    { "name": "scaled", "pos": [400, 200], "size": [100, 100], "scale": [2, 2, 1], "color": "#00ff00" },
    { "name": "hidden", "pos": [-400, -200], "size": [100, 100], "color": "#ffffff", "active": false },
    { "name": "list", "kind": "scroll", "pos": [0, -250], "size": [200, 100], "contentHeight": 300, "children": [
      { "name": "content", "anchor": "t", "pos": [0, -150], "size": [200, 300], "color": "#ffff00" } ] },
    { "name": "round", "pos": [400, -200], "size": [200, 100], "radius": 40, "color": "#ffffff" },
    { "name": "missing", "kind": "image", "pos": [0, 200], "size": [100, 50], "image": "nothing/here.png" },
    { "name": "pic", "kind": "image", "pos": [-200, -200], "size": [40, 40], "image": "probe/magenta.png" },
    { "name": "turnedPic", "kind": "image", "pos": [-100, 80], "size": [80, 40], "rotation": 90, "image": "probe/halves.png" },
    { "name": "label", "kind": "text", "pos": [200, -200], "size": [120, 60], "fontSize": 40, "textColor": "#ffffff", "text": "中文" }
  ] }
})";

struct Pixel {
  int r, g, b;
  friend bool operator==(const Pixel&, const Pixel&) = default;
};

std::ostream& operator<<(std::ostream& o, const Pixel& p) { return o << "(" << p.r << "," << p.g << "," << p.b << ")"; }

class Picture {
 public:
  explicit Picture(const fs::path& png) : s_(IMG_Load(png.c_str())) {}
  ~Picture() {
    if (s_) SDL_FreeSurface(s_);
  }
  bool ok() const { return s_ != nullptr; }
  int width() const { return s_->w; }
  Pixel at(int x, int y) const {
    Uint32 v = 0;
    const auto* row = static_cast<const Uint8*>(s_->pixels) + y * s_->pitch;
    std::memcpy(&v, row + x * s_->format->BytesPerPixel, s_->format->BytesPerPixel);
    Uint8 r, g, b;
    SDL_GetRGB(v, s_->format, &r, &g, &b);
    return {r, g, b};
  }

 private:
  SDL_Surface* s_;
};

class Renderer : public ::testing::TestWithParam<int> {};

TEST_P(Renderer, DrawsColourRotationScaleClipAndImagesWhereTheLayoutSays) {
  const int width = GetParam();
  const float f = static_cast<float>(width) / 1280.0f;
  testing::TempFolder res;
  fs::create_directories(res / "layouts");
  fs::create_directories(res / "assets" / "probe");
  testing::writeFile(res / "layouts" / "Probe.json", kProbe);
  {
    SDL_Surface* m = SDL_CreateRGBSurfaceWithFormat(0, 4, 4, 32, SDL_PIXELFORMAT_ARGB8888);
    SDL_FillRect(m, nullptr, SDL_MapRGB(m->format, 255, 0, 255));
    ASSERT_EQ(IMG_SavePNG(m, (res / "assets" / "probe" / "magenta.png").c_str()), 0);
    SDL_FreeSurface(m);
    // Orange on the left, azure on the right: which way an image turned shows.
    SDL_Surface* h = SDL_CreateRGBSurfaceWithFormat(0, 40, 20, 32, SDL_PIXELFORMAT_ARGB8888);
    SDL_FillRect(h, nullptr, SDL_MapRGB(h->format, 0, 128, 255));
    const SDL_Rect left{0, 0, 20, 20};
    SDL_FillRect(h, &left, SDL_MapRGB(h->format, 255, 128, 0));
    ASSERT_EQ(IMG_SavePNG(h, (res / "assets" / "probe" / "halves.png").c_str()), 0);
    SDL_FreeSurface(h);
  }
  HostOptions o;
  o.headless = true;
  o.resourceDir = res.path();
  o.dataDir = res / "data";
  o.windowWidth = width;
  o.windowHeight = width * 9 / 16;
  o.secretService = false;
  SdlHost host(o);
  engine::SceneRegistry registry;
  registry.add("Probe", [](engine::Scene& s) { return std::make_unique<engine::Controller>(s); });
  engine::Runtime rt(host.services(), std::move(registry), host.layoutDir());
  rt.start("Probe");
  host.step(rt);
  std::string why;
  ASSERT_TRUE(host.control().screenshot(rt, res / "shot.png", &why)) << why;
  Picture pic(res / "shot.png");
  ASSERT_TRUE(pic.ok());
  ASSERT_EQ(pic.width(), width);
  auto at = [&](float x, float y) { return pic.at(static_cast<int>(x * f), static_cast<int>(y * f)); };
  const Pixel black{0, 0, 0}, red{255, 0, 0}, blue{0, 0, 255}, green{0, 255, 0}, yellow{255, 255, 0},
      white{255, 255, 255}, magenta{255, 0, 255};

  // Turned a quarter about its centre (240, 160): tall instead of wide.
  EXPECT_EQ(at(240, 230), red);
  EXPECT_EQ(at(320, 160), black);
  // A child turns with its parent, about the parent's centre.
  EXPECT_EQ(at(715, 435), blue);
  EXPECT_EQ(at(565, 285), black);
  // A positive rotation turns counter-clockwise: the top-left corner goes down.
  EXPECT_EQ(at(115, 435), (Pixel{0, 255, 255}));
  EXPECT_EQ(at(265, 285), black);
  // An image turns the same way about its centre (540, 280), scaled to its box: its left
  // end goes down.
  EXPECT_EQ(at(540, 305), (Pixel{255, 128, 0}));
  EXPECT_EQ(at(540, 255), (Pixel{0, 128, 255}));
  EXPECT_EQ(at(575, 280), black);
  EXPECT_EQ(at(505, 280), black);
  // Scale grows the panel about its centre.
  EXPECT_EQ(at(950, 160), green);
  EXPECT_EQ(at(1040, 160), green);
  EXPECT_EQ(at(240, 560), black) << "a hidden panel is not drawn";
  // The scroll view shows its content only inside itself.
  EXPECT_EQ(at(640, 600), yellow);
  EXPECT_EQ(at(640, 690), black);
  // Rounded corners leave the corner itself out.
  EXPECT_EQ(at(1040, 560), white);
  EXPECT_EQ(at(942, 512), black);
  EXPECT_EQ(at(1040, 512), white);
  // A missing image is a quiet grey placeholder; a packaged one is drawn.
  const Pixel ph = at(640, 160);
  EXPECT_NE(ph, black);
  EXPECT_NEAR(ph.r, ph.b, 40) << ph;
  EXPECT_EQ(at(440, 560), magenta);
  // The text puts light pixels into its box.
  int lit = 0;
  for (float x = 790; x < 890; x += 1)
    for (float y = 540; y < 580; y += 1) lit += at(x, y).r > 128;
  EXPECT_GT(lit, 100);
}

INSTANTIATE_TEST_SUITE_P(WindowWidths, Renderer, ::testing::Values(1280, 640));

// A rounded list view (canvas 440..840 x 210..510, corners of 20) scrolled by 150 units:
// row1 lies wholly above it, row2 half across its top edge, row3 inside.
constexpr const char* kRoundList = R"({
  "scene": "Probe",
  "root": { "name": "Canvas", "anchor": "fill", "children": [
    { "name": "bg", "anchor": "fill", "color": "#000000" },
    { "name": "list", "kind": "scroll", "size": [400, 300], "radius": 20, "color": "#0000ff", "contentHeight": 600, "children": [
      { "name": "row1", "kind": "button", "anchor": "t", "pos": [0, -30], "size": [360, 60], "color": "#ff0000" },
      { "name": "row2", "kind": "button", "anchor": "t", "pos": [0, -140], "size": [360, 60], "color": "#ff0000" },
      { "name": "row3", "kind": "button", "anchor": "t", "pos": [0, -220], "size": [360, 60], "color": "#ff0000" } ] }
  ] }
})";

TEST(RendererScroll, RowsScrolledPastTheTopOfARoundedListPaintNothingOutsideItsViewport) {
  testing::TempFolder res;
  fs::create_directories(res / "layouts");
  testing::writeFile(res / "layouts" / "Probe.json", kRoundList);
  HostOptions o;
  o.headless = true;
  o.resourceDir = res.path();
  o.dataDir = res / "data";
  o.windowWidth = 1280;
  o.windowHeight = 720;
  o.secretService = false;
  SdlHost host(o);
  engine::SceneRegistry registry;
  registry.add("Probe", [](engine::Scene& s) { return std::make_unique<engine::Controller>(s); });
  engine::Runtime rt(host.services(), std::move(registry), host.layoutDir());
  rt.start("Probe");
  host.step(rt);
  // Scrolled after a first picture: the kept picture is drawn again where rows moved.
  rt.findNode("list")->setNormalizedPosition({0, 0.5f});
  host.step(rt);
  std::string why;
  ASSERT_TRUE(host.control().screenshot(rt, res / "shot.png", &why)) << why;
  Picture pic(res / "shot.png");
  ASSERT_TRUE(pic.ok());
  const Pixel black{0, 0, 0}, red{255, 0, 0}, blue{0, 0, 255};
  EXPECT_EQ(pic.at(640, 150), black) << "row1, scrolled above the view, is not drawn";
  EXPECT_EQ(pic.at(640, 205), black) << "nor the part of row2 above the view";
  // Inside the view's rounded top, where row2 still lies, the view's own colour shows.
  EXPECT_EQ(pic.at(640, 212), blue);
  EXPECT_EQ(pic.at(640, 227), blue);
  EXPECT_EQ(pic.at(470, 215), blue);
  EXPECT_EQ(pic.at(640, 232), blue) << "between row2's end and row3";
  EXPECT_EQ(pic.at(640, 280), red) << "row3 inside the view";
  EXPECT_EQ(pic.at(640, 520), black) << "nothing below the view";
}

}  // namespace
}  // namespace vorn::backend

namespace vorn::backend {
namespace {

TEST(SdlScreen, ResolutionRequestsNeverMakeAnUnusableWindow) {
  testing::TempFolder res;
  fs::create_directories(res / "layouts");
  HostOptions o;
  o.headless = true;
  o.resourceDir = res.path();
  o.dataDir = res / "data";
  o.windowWidth = 1024;
  o.windowHeight = 576;
  o.secretService = false;
  SdlHost host(o);
  platform::Screen& screen = host.services().screen;
  EXPECT_EQ(screen.width(), 1024);
  EXPECT_EQ(screen.height(), 576);
  struct Case {
    int w, h;
    int wantW, wantH;
  };
  for (const Case& c : {Case{800, 600, 800, 600}, Case{0, 0, 1024, 576}, Case{100, 50, 320, 180}, Case{-5, 700, 1024, 576}}) {
    screen.setResolution(c.w, c.h, false);
    EXPECT_EQ(screen.width(), c.wantW) << c.w << "x" << c.h;
    EXPECT_EQ(screen.height(), c.wantH) << c.w << "x" << c.h;
    EXPECT_FALSE(screen.fullScreen());
  }
  EXPECT_EQ(screen.orientation(), platform::Orientation::LandscapeLeft);
  screen.setSleepNever(true);
  EXPECT_TRUE(SDL_IsScreenSaverEnabled() == SDL_FALSE);
  screen.setSleepNever(false);
  EXPECT_TRUE(SDL_IsScreenSaverEnabled() == SDL_TRUE);
}

}  // namespace
}  // namespace vorn::backend
