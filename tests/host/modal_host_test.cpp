// The real host under a modal panel: the input behind it loses its focus ring, the
// input method is switched off and typing does not reach it; closing the panel gives all
// of it back.
#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "backends/sdl/sdl_host.h"
#include "engine/controller.h"
#include "engine/runtime.h"
#include "tls_fixture.h"

namespace vorn::backend {
namespace {

namespace fs = std::filesystem;

// An input in the middle of a 1280 x 720 canvas (x 440 to 840, y 330 to 390) and a
// transparent modal panel over everything, so that only its being modal changes the picture.
constexpr const char* kLayout = R"({
  "root": { "name": "Canvas", "anchor": "fill", "children": [
    { "name": "bg", "anchor": "fill", "color": "#000000" },
    { "name": "Field", "kind": "input", "size": [400, 60], "color": "#ffffff", "textColor": "#000000" },
    { "name": "Dialog", "anchor": "fill", "modal": true, "active": false }
  ] }
})";

// Red, green and blue of one pixel of a screenshot.
std::array<int, 3> pixelAt(const fs::path& png, int x, int y) {
  SDL_Surface* s = IMG_Load(png.c_str());
  if (!s) return {-1, -1, -1};
  Uint32 v = 0;
  const auto* row = static_cast<const Uint8*>(s->pixels) + y * s->pitch;
  std::memcpy(&v, row + x * s->format->BytesPerPixel, s->format->BytesPerPixel);
  Uint8 r, g, b;
  SDL_GetRGB(v, s->format, &r, &g, &b);
  SDL_FreeSurface(s);
  return {r, g, b};
}

TEST(ModalHost, InputBehindAShownModalHasNoFocusRingNoInputMethodAndGetsNoText) {
  testing::TempFolder res;
  fs::create_directories(res / "layouts");
  testing::writeFile(res / "layouts" / "Probe.json", kLayout);
  HostOptions o;
  o.headless = true;
  o.resourceDir = res.path();
  o.dataDir = res / "data";
  o.secretService = false;
  SdlHost host(o);
  engine::SceneRegistry registry;
  registry.add("Probe", [](engine::Scene& s) { return std::make_unique<engine::Controller>(s); });
  engine::Runtime rt(host.services(), std::move(registry), host.layoutDir());
  rt.start("Probe");
  engine::Node& field = *rt.findNode("Field");
  engine::Node& dialog = *rt.findNode("Dialog");
  // The focus ring lies just outside the input's left edge.
  auto ringPixel = [&](const char* shot) {
    std::string why;
    EXPECT_TRUE(host.control().screenshot(rt, res / shot, &why)) << why;
    return pixelAt(res / shot, 438, 360);
  };
  const std::array<int, 3> black{0, 0, 0};

  host.control().injectPointer({640, 360}, true);
  host.step(rt);
  host.control().injectPointer({640, 360}, false);
  host.step(rt);
  ASSERT_EQ(rt.scene()->focused(), &field);
  EXPECT_TRUE(SDL_IsTextInputActive());
  host.control().injectText("ab");
  host.step(rt);
  EXPECT_EQ(field.text(), "ab");
  EXPECT_NE(ringPixel("focused.png"), black);

  dialog.show();
  host.step(rt);
  EXPECT_EQ(rt.scene()->focused(), nullptr);
  EXPECT_FALSE(SDL_IsTextInputActive()) << "no input method behind the modal";
  EXPECT_EQ(ringPixel("covered.png"), black);
  host.control().injectText("cd");
  host.step(rt);
  host.control().injectKey(platform::Key::Backspace);
  host.step(rt);
  host.control().injectPointer({640, 360}, true);  // a press on the input lands on the modal
  host.step(rt);
  host.control().injectPointer({640, 360}, false);
  host.step(rt);
  EXPECT_EQ(field.text(), "ab");
  EXPECT_EQ(rt.scene()->focused(), nullptr);

  dialog.hide();
  host.step(rt);
  EXPECT_EQ(rt.scene()->focused(), &field);
  EXPECT_TRUE(SDL_IsTextInputActive());
  EXPECT_NE(ringPixel("again.png"), black);
  host.control().injectText("e");
  host.step(rt);
  EXPECT_EQ(field.text(), "abe");
}

}  // namespace
}  // namespace vorn::backend
