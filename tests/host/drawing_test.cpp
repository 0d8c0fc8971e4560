// How the real host saves drawing work without changing the picture: opaque images copied
// without blending, and only what changed drawn again into the kept picture.
#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "backends/sdl/image_cache.h"
#include "backends/sdl/scene_renderer.h"
#include "backends/sdl/sdl_host.h"
#include "backends/log/host_log.h"
#include "engine/controller.h"
#include "engine/runtime.h"
#include "platform/video.h"
#include "tls_fixture.h"

namespace vorn::backend {
namespace {

namespace fs = std::filesystem;

SDL_Surface* argbSurface(int w, int h, Uint32 pixel) {
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
  SDL_FillRect(s, nullptr, pixel);
  return s;
}

void setPixel(SDL_Surface* s, int x, int y, Uint32 v) {
  std::memcpy(static_cast<Uint8*>(s->pixels) + y * s->pitch + x * 4, &v, 4);
}

TEST(ImageOpacity, OnlyImagesWithoutAnySeeThroughPixelAreOpaque) {
  struct Case {
    const char* what;
    SDL_Surface* surface;
    bool opaque;
  };
  SDL_Surface* oneTranslucent = argbSurface(8, 8, 0xFF336699);
  setPixel(oneTranslucent, 7, 7, 0xFE336699);
  SDL_Surface* clear = argbSurface(8, 8, 0x00000000);
  SDL_Surface* rgb = SDL_CreateRGBSurfaceWithFormat(0, 8, 8, 24, SDL_PIXELFORMAT_RGB24);
  SDL_Surface* keyed = SDL_CreateRGBSurfaceWithFormat(0, 8, 8, 24, SDL_PIXELFORMAT_RGB24);
  SDL_SetColorKey(keyed, SDL_TRUE, SDL_MapRGB(keyed->format, 0, 0, 0));
  SDL_Surface* palette = SDL_CreateRGBSurfaceWithFormat(0, 8, 8, 8, SDL_PIXELFORMAT_INDEX8);
  SDL_Color colors[2] = {{10, 20, 30, 255}, {40, 50, 60, 128}};
  SDL_SetPaletteColors(palette->format->palette, colors, 0, 2);
  SDL_FillRect(palette, nullptr, 0);
  SDL_Surface* paletteSeeThrough = SDL_CreateRGBSurfaceWithFormat(0, 8, 8, 8, SDL_PIXELFORMAT_INDEX8);
  SDL_SetPaletteColors(paletteSeeThrough->format->palette, colors, 0, 2);
  SDL_FillRect(paletteSeeThrough, nullptr, 0);
  static_cast<Uint8*>(paletteSeeThrough->pixels)[3] = 1;
  const Case cases[] = {
      {"every alpha 255", argbSurface(8, 8, 0xFF336699), true},
      {"one pixel at alpha 254", oneTranslucent, false},
      {"fully clear", clear, false},
      {"no alpha channel", rgb, true},
      {"a colour key", keyed, false},
      {"a palette of opaque colours in use", palette, true},
      {"a palette colour at alpha 128 in use", paletteSeeThrough, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isOpaque(c.surface), c.opaque) << c.what;
    SDL_FreeSurface(c.surface);
  }
  EXPECT_FALSE(isOpaque(nullptr));
}

TEST(ImageOpacity, TheCacheDrawsOpaqueFilesWithoutBlendingAndTheOthersBlended) {
  testing::TempFolder dir;
  {
    SDL_Surface* opaque = argbSurface(16, 16, 0xFF204060);
    ASSERT_EQ(IMG_SavePNG(opaque, (dir / "opaque.png").c_str()), 0);
    setPixel(opaque, 3, 3, 0x80204060);
    ASSERT_EQ(IMG_SavePNG(opaque, (dir / "translucent.png").c_str()), 0);
    SDL_FreeSurface(opaque);
  }
  SDL_Surface* target = argbSurface(32, 32, 0);
  SDL_Renderer* r = SDL_CreateSoftwareRenderer(target);
  ASSERT_NE(r, nullptr) << SDL_GetError();
  HostLog log;
  for (const bool prefetched : {false, true}) {
    ImageCache images(r, dir.path(), log);
    // Decoded ahead on worker threads, or when first asked for: the same textures.
    if (prefetched) images.prefetch({"opaque.png", "translucent.png", "opaque.png", "missing.png", "../opaque.png"});
    EXPECT_EQ(images.get("missing.png"), nullptr);
    EXPECT_EQ(images.get("../opaque.png"), nullptr);
    SDL_BlendMode mode{};
    ASSERT_NE(images.get("opaque.png"), nullptr);
    SDL_GetTextureBlendMode(images.get("opaque.png"), &mode);
    EXPECT_EQ(mode, SDL_BLENDMODE_NONE);
    ASSERT_NE(images.get("translucent.png"), nullptr);
    SDL_GetTextureBlendMode(images.get("translucent.png"), &mode);
    EXPECT_EQ(mode, SDL_BLENDMODE_BLEND);
    int w = 0, h = 0;
    SDL_QueryTexture(images.get("opaque.png"), nullptr, nullptr, &w, &h);
    EXPECT_EQ(w, 16);
    EXPECT_EQ(h, 16);
  }
  {
    // Going away with decoding still under way frees what was decoded.
    ImageCache images(r, dir.path(), log);
    images.prefetch({"opaque.png", "translucent.png"});
  }
  SDL_DestroyRenderer(r);
  SDL_FreeSurface(target);
}

TEST(DamageMerge, OverlappingRectanglesJoinSeparateOnesStayAndLargeDamageIsFull) {
  const SDL_Point out{1000, 500};
  {
    const Damage d = SceneRenderer::merge({{10, 10, 50, 50}, {40, 40, 50, 50}, {500, 100, 20, 20}}, out);
    ASSERT_FALSE(d.full);
    ASSERT_EQ(d.rects.size(), 2u);
    EXPECT_TRUE((d.rects[0].x == 10 && d.rects[0].y == 10 && d.rects[0].w == 80 && d.rects[0].h == 80) ||
                (d.rects[1].x == 10 && d.rects[1].y == 10 && d.rects[1].w == 80 && d.rects[1].h == 80));
  }
  {
    // A chain: the third joins the first two once they are one.
    const Damage d = SceneRenderer::merge({{0, 0, 10, 10}, {100, 0, 10, 10}, {5, 0, 100, 5}}, out);
    ASSERT_EQ(d.rects.size(), 1u);
    EXPECT_EQ(d.rects[0].x, 0);
    EXPECT_EQ(d.rects[0].w, 110);
  }
  {
    // Outside the output: clipped, or dropped.
    const Damage d = SceneRenderer::merge({{-20, -20, 30, 30}, {2000, 0, 10, 10}}, out);
    ASSERT_EQ(d.rects.size(), 1u);
    EXPECT_EQ(d.rects[0].x, 0);
    EXPECT_EQ(d.rects[0].w, 10);
  }
  EXPECT_TRUE(SceneRenderer::merge({{0, 0, 800, 400}}, out).full) << "64 % of the output";
  EXPECT_FALSE(SceneRenderer::merge({{0, 0, 500, 500}}, out).full) << "50 % of the output";
  EXPECT_TRUE(SceneRenderer::merge({}, out).rects.empty());
}

// A scene whose nodes the test changes between frames; each picture drawn by redrawing
// only the changed regions must equal the same state drawn whole by a fresh host.
constexpr const char* kScene = R"({
  "scene": "Probe",
  "root": { "name": "Canvas", "anchor": "fill", "children": [
    { "name": "bg", "kind": "image", "anchor": "fill", "image": "probe/bg.png" },
    { "name": "box", "pos": [-300, 100], "size": [160, 120], "radius": 20, "color": "#3080ffcc" },
    { "name": "label", "kind": "text", "pos": [200, 150], "size": [300, 60], "fontSize": 36, "textColor": "#ffffff", "text": "一二三" },
    { "name": "pic", "kind": "image", "pos": [300, -150], "size": [96, 96], "image": "probe/dot.png" },
    { "name": "dim", "kind": "button", "pos": [-300, -150], "size": [120, 80], "image": "probe/bg.png", "interactable": false },
    { "name": "cover", "anchor": "fill", "color": "#00000066", "active": false, "children": [
      { "name": "spinner", "kind": "image", "size": [96, 96], "image": "probe/dot.png", "spin": -270 } ] }
  ] }
})";

class Drawn {
 public:
  explicit Drawn(const fs::path& res) {
    HostOptions o;
    o.headless = true;
    o.resourceDir = res;
    o.dataDir = res / "data";
    o.windowWidth = 640;
    o.windowHeight = 360;
    o.secretService = false;
    host_.emplace(o);
    engine::SceneRegistry registry;
    registry.add("Probe", [](engine::Scene& s) { return std::make_unique<engine::Controller>(s); });
    rt_.emplace(host_->services(), std::move(registry), host_->layoutDir());
    rt_->start("Probe");
  }
  engine::Node& node(const char* name) { return *rt_->findNode(name); }
  engine::Scene& scene() { return *rt_->scene(); }
  // The picture as the window shows it now, without running a frame.
  std::vector<Uint32> shot(const fs::path& png) {
    std::string why;
    EXPECT_TRUE(host_->control().screenshot(*rt_, png, &why)) << why;
    SDL_Surface* s = IMG_Load(png.c_str());
    SDL_Surface* argb = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_ARGB8888, 0);
    std::vector<Uint32> px(static_cast<size_t>(argb->w * argb->h));
    for (int y = 0; y < argb->h; ++y)
      std::memcpy(&px[static_cast<size_t>(y * argb->w)], static_cast<Uint8*>(argb->pixels) + y * argb->pitch,
                  static_cast<size_t>(argb->w) * 4);
    SDL_FreeSurface(argb);
    SDL_FreeSurface(s);
    return px;
  }

 private:
  std::optional<SdlHost> host_;
  std::optional<engine::Runtime> rt_;
};

int differing(const std::vector<Uint32>& a, const std::vector<Uint32>& b) {
  if (a.size() != b.size()) return -1;
  int n = 0;
  for (size_t i = 0; i < a.size(); ++i) n += (a[i] & 0xFFFFFF) != (b[i] & 0xFFFFFF);
  return n;
}

// An opaque background with a pattern, so that a region left undrawn would show.
bool savePatternedBackground(const fs::path& png) {
  SDL_Surface* bg = argbSurface(64, 36, 0xFF102030);
  for (int y = 0; y < 36; ++y)
    for (int x = 0; x < 64; ++x)
      if ((x / 4 + y / 4) % 2) setPixel(bg, x, y, 0xFFE0C040);
  const bool saved = IMG_SavePNG(bg, png.c_str()) == 0;
  SDL_FreeSurface(bg);
  return saved;
}

TEST(PartialRedraw, EveryChangeShowsAsIfTheWholePictureWereDrawnAgain) {
  testing::TempFolder res;
  fs::create_directories(res / "layouts");
  fs::create_directories(res / "assets" / "probe");
  testing::writeFile(res / "layouts" / "Probe.json", kScene);
  {
    ASSERT_TRUE(savePatternedBackground(res / "assets" / "probe" / "bg.png"));
    SDL_Surface* dot = argbSurface(32, 32, 0x00000000);
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x)
        if ((x - 16) * (x - 16) + (y - 8) * (y - 8) < 60) setPixel(dot, x, y, 0xFFFF2060);
    ASSERT_EQ(IMG_SavePNG(dot, (res / "assets" / "probe" / "dot.png").c_str()), 0);
    SDL_FreeSurface(dot);
  }

  struct Change {
    const char* what;
    void (*apply)(Drawn&);
  };
  const Change changes[] = {
      {"a panel moves", [](Drawn& d) { d.node("box").setPosition({-200, 40}); }},
      {"a panel changes colour", [](Drawn& d) { d.node("box").setColor(engine::Color{200, 40, 40, 255}); }},
      {"a text changes", [](Drawn& d) { d.node("label").setText("四五"); }},
      {"an image turns", [](Drawn& d) { d.node("pic").setRotation(30); }},
      {"an image grows", [](Drawn& d) { d.node("pic").setScale({1.3f, 1.3f, 1}); }},
      {"a node hides", [](Drawn& d) { d.node("pic").hide(); }},
      {"a translucent cover shows with a turned child", [](Drawn& d) {
         d.node("cover").show();
         d.node("spinner").setRotation(-75);
       }},
      {"the spinner turns on", [](Drawn& d) { d.node("spinner").setRotation(-140); }},
      {"the cover hides again", [](Drawn& d) { d.node("cover").hide(); }},
  };

  // One host at a time: SDL is one per process.
  std::vector<std::vector<Uint32>> partial;
  {
    Drawn kept(res.path());
    std::vector<Uint32> before = kept.shot(res / "kept.png");
    // The dimmed button's opaque image is blended at half strength over the background.
    const Uint32 dim = before[static_cast<size_t>(255 * 640 + 170)];  // inside "dim", canvas (340, 510)
    EXPECT_NE(dim & 0xFFFFFF, 0x102030u);
    EXPECT_NE(dim & 0xFFFFFF, 0xE0C040u);
    for (const Change& c : changes) {
      c.apply(kept);
      partial.push_back(kept.shot(res / "kept.png"));
      EXPECT_GT(differing(partial.back(), before), 0) << c.what << ": the change must show";
      before = partial.back();
    }
  }
  for (size_t i = 0; i < std::size(changes); ++i) {
    // The same state, drawn whole by a new host.
    Drawn fresh(res.path());
    for (size_t j = 0; j <= i; ++j) changes[j].apply(fresh);
    EXPECT_EQ(differing(partial[i], fresh.shot(res / "fresh.png")), 0) << changes[i].what;
  }
}

// A picture turning in steps (a player's disc) over a translucent panel, with a slider
// above it and a panel beneath it that changes colour.
constexpr const char* kTurningScene = R"({
  "scene": "Probe",
  "root": { "name": "Canvas", "anchor": "fill", "children": [
    { "name": "bg", "kind": "image", "anchor": "fill", "image": "probe/bg.png" },
    { "name": "card", "pos": [-200, 0], "size": [500, 500], "radius": 18, "color": "#ffffff8c", "children": [
      { "name": "under", "pos": [0, 60], "size": [80, 80], "color": "#20c060" },
      { "name": "disc", "kind": "image", "pos": [0, 60], "size": [240, 240], "image": "probe/disc.png" },
      { "name": "bar", "kind": "slider", "pos": [0, -160], "size": [420, 20], "color": "#25324a33", "interactable": false,
        "min": 0, "max": 100, "value": 0 } ] }
  ] }
})";

TEST(PartialRedraw, APictureTurningInStepsShowsEveryStepAsIfTheWholePictureWereDrawnAgain) {
  testing::TempFolder res;
  fs::create_directories(res / "layouts");
  fs::create_directories(res / "assets" / "probe");
  testing::writeFile(res / "layouts" / "Probe.json", kTurningScene);
  {
    ASSERT_TRUE(savePatternedBackground(res / "assets" / "probe" / "bg.png"));
    // A disc with a mark off its centre and soft edges, scaled when drawn (100 px to 240).
    SDL_Surface* disc = argbSurface(100, 100, 0x00000000);
    for (int y = 0; y < 100; ++y)
      for (int x = 0; x < 100; ++x) {
        const double r = std::hypot(x - 49.5, y - 49.5);
        if (r < 48) setPixel(disc, x, y, r > 46 ? 0x80203050 : (x > 60 && y < 40) ? 0xFFF0B020 : 0xFF203050);
      }
    ASSERT_EQ(IMG_SavePNG(disc, (res / "assets" / "probe" / "disc.png").c_str()), 0);
    SDL_FreeSurface(disc);
  }
  // Turning clockwise in steps of 15 degrees for more than three quarter turns: each angle
  // is drawn smoothly the first time, kept as a copy the second, and its copy drawn after;
  // the panel beneath changes on the way, and the slider above moves with it.
  struct State {
    float rotation;
    float value;
    bool underRed;
  };
  std::vector<State> states;
  for (int k = 1; k <= 22; ++k) states.push_back({-15.2f * static_cast<float>(k), k < 12 ? 0.f : 40.f, k >= 16});
  auto apply = [](Drawn& d, const State& st) {
    d.node("disc").setRotationStep(15);
    d.node("disc").setRotation(st.rotation);
    d.node("bar").setValue(st.value);
    if (st.underRed) d.node("under").setColor(engine::Color{220, 40, 40, 255});
  };
  std::vector<std::vector<Uint32>> partial;
  {
    Drawn kept(res.path());
    std::vector<Uint32> before = kept.shot(res / "kept.png");
    for (const State& st : states) {
      apply(kept, st);
      partial.push_back(kept.shot(res / "kept.png"));
      EXPECT_GT(differing(partial.back(), before), 0) << st.rotation << ": the turn must show";
      before = partial.back();
    }
  }
  for (size_t i = 0; i < states.size(); ++i) {
    Drawn fresh(res.path());
    apply(fresh, states[i]);
    EXPECT_EQ(differing(partial[i], fresh.shot(res / "fresh.png")), 0)
        << "step " << i << " at " << states[i].rotation << " degrees";
  }
}

// A playback whose picture the test paints: one colour, a new number for each picture,
// always in the same buffer (as a decoder refreshes its own).
class PaintedPlayback : public platform::VideoPlayback {
 public:
  void paint(Uint32 rgb) {
    std::fill(pixels_.begin(), pixels_.end(), rgb);
    ++serial_;
  }
  // Stripes and a gradient, another picture for each `n`: a picture placed or sampled a
  // pixel off shows.
  void paintPattern(int n) {
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x)
        pixels_[static_cast<size_t>(y * kW + x)] =
            0xFF000000u | (((x + n) % 3 == 0) ? 0xF0F0F0u : static_cast<Uint32>((x * 8) << 16 | (y * 14) << 8 | (n * 40 & 0xFF)));
    ++serial_;
  }
  platform::VideoPicture picture() const override {
    if (!serial_) return {};
    return {kW, kH, kW * 4, reinterpret_cast<const std::uint8_t*>(pixels_.data()), serial_};
  }
  void setUrl(const std::string& u) override { url_ = u; }
  const std::string& url() const override { return url_; }
  void prepare() override {}
  bool isPrepared() const override { return true; }
  void play() override {}
  void pause() override {}
  void stop() override {}
  bool isPlaying() const override { return true; }
  double time() const override { return 0; }
  void setTime(double) override {}
  long frame() const override { return 0; }
  void setFrame(long) override {}
  long frameCount() const override { return 0; }
  double frameRate() const override { return 25; }
  double length() const override { return 0; }
  void setVolume(float) override {}
  void setMute(bool) override {}
  void setSkipOnDrop(bool) override {}
  bool isBuffering() const override { return false; }
  void pollEvents(std::vector<platform::VideoEvent>&) override {}

 private:
  static constexpr int kW = 32, kH = 18;
  std::vector<Uint32> pixels_ = std::vector<Uint32>(kW * kH, 0);
  std::uint64_t serial_ = 0;
  std::string url_;
};

constexpr const char* kVideoScene = R"({
  "scene": "Probe",
  "root": { "name": "Canvas", "anchor": "fill", "color": "#203040", "children": [
    { "name": "screen", "kind": "video", "pos": [0, 0], "size": [640, 360] },
    { "name": "label", "kind": "text", "pos": [0, 300], "size": [300, 60], "fontSize": 36, "textColor": "#ffffff", "text": "一二三" }
  ] }
})";

// A video's pictures come one after another in the same texture: each must reach the
// kept picture although nothing else about the video object changes.
TEST(PartialRedraw, EachNewVideoPictureIsDrawnThoughItsTextureStaysTheSame) {
  testing::TempFolder res;
  fs::create_directories(res / "layouts");
  testing::writeFile(res / "layouts" / "Probe.json", kVideoScene);
  Drawn d(res.path());
  auto owned = std::make_unique<PaintedPlayback>();
  PaintedPlayback& video = *owned;
  d.scene().videos().push_back({std::move(owned), nullptr, &d.node("screen")});
  // The video object's middle, in window pixels (the window is half the canvas).
  const size_t middle = static_cast<size_t>(90 * 640 + 320);
  auto at = [&](const char* png) { return d.shot(res / png)[middle] & 0xFFFFFF; };
  EXPECT_EQ(at("none.png"), 0x000000u) << "black before the first picture";
  const Uint32 colours[] = {0xFF2040, 0x20C060, 0x3040FF, 0x3040FF, 0xFFFFFF};
  for (Uint32 c : colours) {
    video.paint(0xFF000000u | c);
    EXPECT_EQ(at("frame.png"), c);
  }
  // A still picture and the text around it stay as they were.
  const std::vector<Uint32> still = d.shot(res / "a.png");
  EXPECT_EQ(differing(still, d.shot(res / "b.png")), 0);
}

// The video sits on a patterned background and a see-through frame that reaches beyond
// it, at fractions of a pixel, under a translucent badge that overlaps its edge.
constexpr const char* kFramedVideoScene = R"({
  "scene": "Probe",
  "root": { "name": "Canvas", "anchor": "fill", "color": "#203040", "children": [
    { "name": "bg", "kind": "image", "anchor": "fill", "image": "probe/bg.png" },
    { "name": "frame", "kind": "image", "pos": [3.3, -11.7], "size": [700, 420], "image": "probe/frame.png" },
    { "name": "screen", "kind": "video", "pos": [3.3, -11.7], "size": [641, 357] },
    { "name": "badge", "kind": "image", "pos": [300, 160], "size": [120, 90], "image": "probe/frame.png" },
    { "name": "label", "kind": "text", "pos": [0, 300], "size": [300, 60], "fontSize": 36, "textColor": "#ffffff", "text": "一二三" }
  ] }
})";

// A new picture is drawn over the video's rectangle only, without what it hides beneath;
// the picture kept must still equal one drawn whole, also while the video fades.
TEST(PartialRedraw, ANewVideoPictureOverAFramedBackgroundShowsAsIfDrawnWhole) {
  testing::TempFolder res;
  fs::create_directories(res / "layouts");
  fs::create_directories(res / "assets" / "probe");
  testing::writeFile(res / "layouts" / "Probe.json", kFramedVideoScene);
  {
    ASSERT_TRUE(savePatternedBackground(res / "assets" / "probe" / "bg.png"));
    // A frame: a half-transparent border around a hole that still lets a tint through.
    SDL_Surface* frame = argbSurface(70, 42, 0x80FF4080);
    for (int y = 4; y < 38; ++y)
      for (int x = 4; x < 66; ++x) setPixel(frame, x, y, 0x2040FF40);
    ASSERT_EQ(IMG_SavePNG(frame, (res / "assets" / "probe" / "frame.png").c_str()), 0);
    SDL_FreeSurface(frame);
  }
  struct Step {
    int picture;
    float opacity;
  };
  const Step steps[] = {{1, 1}, {2, 1}, {3, 1}, {4, 0.5f}, {5, 0.5f}, {6, 1}, {7, 1}};
  std::vector<std::vector<Uint32>> partial;
  {
    Drawn kept(res.path());
    auto owned = std::make_unique<PaintedPlayback>();
    PaintedPlayback& video = *owned;
    kept.scene().videos().push_back({std::move(owned), nullptr, &kept.node("screen")});
    std::vector<Uint32> before = kept.shot(res / "kept.png");
    for (const Step& st : steps) {
      video.paintPattern(st.picture);
      kept.node("screen").setOpacity(st.opacity);
      partial.push_back(kept.shot(res / "kept.png"));
      EXPECT_GT(differing(partial.back(), before), 0) << "picture " << st.picture << " must show";
      before = partial.back();
    }
  }
  for (size_t i = 0; i < std::size(steps); ++i) {
    Drawn fresh(res.path());
    auto owned = std::make_unique<PaintedPlayback>();
    owned->paintPattern(steps[i].picture);
    fresh.scene().videos().push_back({std::move(owned), nullptr, &fresh.node("screen")});
    fresh.node("screen").setOpacity(steps[i].opacity);
    EXPECT_EQ(differing(partial[i], fresh.shot(res / "fresh.png")), 0) << "picture " << steps[i].picture;
  }
}

// A playback that makes its pictures at the size of the box it is told, as the real one
// does: a pattern of one-pixel stripes that any scaling would smear.
class BoxedPlayback : public PaintedPlayback {
 public:
  void setPictureBox(int width, int height) override {
    boxes.push_back({width, height});
    if (width == w_ && height == h_) return;
    w_ = width;
    h_ = height;
    pixels_.assign(static_cast<size_t>(std::max(w_, 0) * std::max(h_, 0)), 0);
    for (int y = 0; y < h_; ++y)
      for (int x = 0; x < w_; ++x) pixels_[static_cast<size_t>(y * w_ + x)] = patternAt(x, y);
    ++serial_;
  }
  static Uint32 patternAt(int x, int y) {
    return 0xFF000000u | ((x % 2) ? 0xF0F0F0u : static_cast<Uint32>((x * 7 & 0xFF) << 16 | (y * 5 & 0xFF) << 8 | 0x20));
  }
  platform::VideoPicture picture() const override {
    if (w_ <= 0 || h_ <= 0) return {};
    return {w_, h_, w_ * 4, reinterpret_cast<const std::uint8_t*>(pixels_.data()), serial_};
  }
  std::vector<std::pair<int, int>> boxes;

 private:
  int w_ = 0, h_ = 0;
  std::vector<Uint32> pixels_;
  std::uint64_t serial_ = 0;
};

// Where the picture lies in the shot: its top-left pixel, found by its first two rows.
std::pair<int, int> findPicture(const std::vector<Uint32>& shot, int shotW, int w) {
  for (size_t i = 0; i + 1 < shot.size(); ++i) {
    const int x = static_cast<int>(i) % shotW, y = static_cast<int>(i) / shotW;
    if (x + w > shotW) continue;
    bool all = true;
    for (int dx = 0; dx < 4 && all; ++dx)
      all = (shot[i + static_cast<size_t>(dx)] & 0xFFFFFF) == (BoxedPlayback::patternAt(dx, 0) & 0xFFFFFF) &&
            (shot[i + static_cast<size_t>(shotW + dx)] & 0xFFFFFF) == (BoxedPlayback::patternAt(dx, 1) & 0xFFFFFF);
    if (all) return {x, y};
  }
  return {-1, -1};
}

// The video is told the size its object is shown at, in window pixels; a picture of that
// size is copied pixel for pixel, also at fractions of a pixel and after the object grows.
TEST(VideoPicture, APictureMadeForItsBoxIsCopiedUnscaled) {
  testing::TempFolder res;
  fs::create_directories(res / "layouts");
  fs::create_directories(res / "assets" / "probe");
  testing::writeFile(res / "layouts" / "Probe.json", kFramedVideoScene);
  ASSERT_TRUE(savePatternedBackground(res / "assets" / "probe" / "bg.png"));
  {
    SDL_Surface* frame = argbSurface(70, 42, 0x80FF4080);
    ASSERT_EQ(IMG_SavePNG(frame, (res / "assets" / "probe" / "frame.png").c_str()), 0);
    SDL_FreeSurface(frame);
  }
  struct Case {
    const char* what;
    float w, h;      // the object's size in canvas units (the window is half the canvas)
    int boxW, boxH;  // the box the playback is told
  };
  const Case cases[] = {
      {"at fractions of a pixel", 641, 357, 321, 179},
      {"grown", 1100, 620, 550, 310},
      {"narrow", 301, 500, 151, 250},
  };
  Drawn d(res.path());
  d.node("badge").hide();  // nothing on top of the picture
  d.node("label").hide();
  auto owned = std::make_unique<BoxedPlayback>();
  BoxedPlayback& video = *owned;
  d.scene().videos().push_back({std::move(owned), nullptr, &d.node("screen")});
  for (const Case& c : cases) {
    d.node("screen").setSize({c.w, c.h});
    d.shot(res / "first.png");  // the drawing tells the box; the picture comes with the next
    ASSERT_FALSE(video.boxes.empty()) << c.what;
    EXPECT_EQ(video.boxes.back(), std::make_pair(c.boxW, c.boxH)) << c.what;
    const std::vector<Uint32> shot = d.shot(res / "shot.png");
    const auto [x0, y0] = findPicture(shot, 640, c.boxW);
    ASSERT_GE(x0, 0) << c.what << ": the picture's first rows are nowhere unscaled";
    int wrong = 0;
    for (int y = 0; y < c.boxH; ++y)
      for (int x = 0; x < c.boxW; ++x) {
        const size_t at = static_cast<size_t>((y0 + y) * 640 + x0 + x);
        wrong += at >= shot.size() || (shot[at] & 0xFFFFFF) != (BoxedPlayback::patternAt(x, y) & 0xFFFFFF);
      }
    EXPECT_EQ(wrong, 0) << c.what << ": picture at (" << x0 << ", " << y0 << ")";
  }
}

// A playback that renders each picture only when the drawer asks, into the drawer's
// memory, as the real one does: the same stripes, a new serial for each picture, and a
// count of the renders asked for.
class RequestedPlayback : public PaintedPlayback {
 public:
  void setPictureBox(int width, int height) override {
    if (width == w_ && height == h_) return;
    w_ = width;
    h_ = height;
    ++serial_;
  }
  void next() { ++serial_; }
  platform::VideoPicture picture() const override {
    if (w_ <= 0 || h_ <= 0) return {};
    return {w_, h_, 0, nullptr, serial_, true};
  }
  bool renderPicture(std::uint8_t* pixels, int stride) override {
    ++renders;
    strides.push_back(stride);
    if (fail) return false;
    // The rows' padding too, as a converter may write it: none of it may show.
    for (int y = 0; y < h_; ++y)
      for (int x = 0; x < stride / 4; ++x)
        reinterpret_cast<Uint32*>(pixels + static_cast<size_t>(y) * static_cast<size_t>(stride))[x] =
            x < w_ ? BoxedPlayback::patternAt(x + static_cast<int>((serial_ + 1) % 2), y) : 0xFFFF00FFu;
    return true;
  }
  int renders = 0;
  bool fail = false;
  std::vector<int> strides;

 private:
  int w_ = 0, h_ = 0;
  std::uint64_t serial_ = 0;
};

// A picture rendered on request lands in the texture once per picture, unscaled, in rows
// of whole 64-byte lines, and nothing of the rows' padding shows beside it.
TEST(VideoPicture, APictureRenderedOnRequestIsRenderedOnceIntoTheTextureAndShownUnscaled) {
  testing::TempFolder res;
  fs::create_directories(res / "layouts");
  fs::create_directories(res / "assets" / "probe");
  testing::writeFile(res / "layouts" / "Probe.json", kFramedVideoScene);
  ASSERT_TRUE(savePatternedBackground(res / "assets" / "probe" / "bg.png"));
  {
    SDL_Surface* frame = argbSurface(70, 42, 0x80FF4080);
    ASSERT_EQ(IMG_SavePNG(frame, (res / "assets" / "probe" / "frame.png").c_str()), 0);
    SDL_FreeSurface(frame);
  }
  std::vector<Uint32> shot;
  {
  Drawn d(res.path());
  d.node("badge").hide();
  d.node("label").hide();
  auto owned = std::make_unique<RequestedPlayback>();
  RequestedPlayback& video = *owned;
  d.scene().videos().push_back({std::move(owned), nullptr, &d.node("screen")});
  // The drawing tells the box (321 x 179), and the picture of that size is rendered.
  shot = d.shot(res / "shot.png");
  EXPECT_EQ(video.renders, 1) << "one render for one picture, though the scene is gone through twice (record, paint)";
  ASSERT_EQ(video.strides.size(), 1u);
  EXPECT_GE(video.strides[0], 321 * 4);
  EXPECT_EQ(video.strides[0] % 64, 0) << "rows of whole 64-byte lines";
  const auto [x0, y0] = findPicture(shot, 640, 321);
  ASSERT_GE(x0, 0) << "the picture's first rows are nowhere unscaled";
  int wrong = 0;
  for (int y = 0; y < 179; ++y)
    for (int x = 0; x < 321; ++x)
      wrong += (shot[static_cast<size_t>((y0 + y) * 640 + x0 + x)] & 0xFFFFFF) !=
               (BoxedPlayback::patternAt(x, y) & 0xFFFFFF);
  EXPECT_EQ(wrong, 0);
  // The same picture again: no render; the next picture: one more.
  d.shot(res / "again.png");
  EXPECT_EQ(video.renders, 1);
  video.next();
  const std::vector<Uint32> second = d.shot(res / "second.png");
  EXPECT_EQ(video.renders, 2);
  EXPECT_EQ(second[static_cast<size_t>(y0 * 640 + x0)] & 0xFFFFFF, BoxedPlayback::patternAt(1, 0) & 0xFFFFFF);
  // A render that fails leaves the last picture shown rather than what the memory held.
  video.fail = true;
  video.next();
  const std::vector<Uint32> third = d.shot(res / "third.png");
  EXPECT_EQ(video.renders, 3);
  EXPECT_EQ(differing(third, second), 0);
  }
  // The whole window as with the same picture copied from a buffer of its own width:
  // nothing of the rows' padding shows beside it.
  Drawn copied(res.path());
  copied.node("badge").hide();
  copied.node("label").hide();
  copied.scene().videos().push_back({std::make_unique<BoxedPlayback>(), nullptr, &copied.node("screen")});
  EXPECT_EQ(differing(shot, copied.shot(res / "copied.png")), 0);
}

}  // namespace
}  // namespace vorn::backend

namespace vorn::backend {
namespace {

// Creating an OpenGL renderer only to find software OpenGL behind it costs about 90 ms
// and keeps OpenGL's libraries loaded; where no GPU can be used the host must not try.
TEST(RendererChoice, TheOffscreenDriverGetsTheSoftwareRendererWithoutLoadingOpenGl) {
  testing::TempFolder res;
  fs::create_directories(res / "layouts");
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  HostOptions o;
  o.headless = false;  // the app's own path, not the driver's
  o.resourceDir = res.path();
  o.dataDir = res / "data";
  o.secretService = false;
  SdlHost host(o);
  std::ifstream maps("/proc/self/maps");
  std::string line;
  std::vector<std::string> gl;
  while (std::getline(maps, line))
    for (const char* lib : {"libEGL", "libGLX", "libGL.so", "libgallium", "_dri.so", "libLLVM"})
      if (line.find(lib) != std::string::npos) gl.push_back(line.substr(line.find('/') == std::string::npos ? 0 : line.find('/')));
  EXPECT_TRUE(gl.empty()) << gl.front();
  unsetenv("SDL_VIDEODRIVER");
}

}  // namespace
}  // namespace vorn::backend
