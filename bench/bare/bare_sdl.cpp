// bare_sdl: the baseline of the app's benchmarks. A plain SDL program that draws the
// same pictures as the app (the login screen, its loading cover with the turning
// spinner, the course menu entrance), from the same image files and font, with the
// renderer the app uses on this machine's software path and the same 60 Hz pacing, but
// with none of the app's machinery: no layouts, no scene tree, no caches, everything
// drawn again every frame, the way a hand-written SDL program would.
//
//   bare_sdl --assets DIR --font FILE --index N MODE [ARG]
//   MODE: startup T0_NS | spinner SECONDS | menu ROUNDS | idle | caret
//
// Output: one JSON line, the same keys as vorn_bench.

#include <SDL.h>
#include <SDL_image.h>
#include <SDL_ttf.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "common/bench_util.h"

namespace {

using bench::FrameStats;
using bench::finish;
using bench::monotonic;

constexpr double kFrame = 1.0 / 60.0;

// Set once in main before anything is loaded. The helpers and both screens draw through it without
// checking it, so they can run only after that point.
SDL_Renderer* gR = nullptr;
std::string gAssets, gFont;
int gIndex = 0;
// Fonts opened so far, by size. They stay open until the process ends, so a screen with several
// texts of one size opens the font once: the login screen needs only sizes 24 and 20.
std::map<int, TTF_Font*> gFonts;

// A failed load ends the run with status 3, so callers use the result unchecked. Textures are not
// destroyed, so call this while loading a screen, not in a frame.
SDL_Texture* image(const std::string& name) {
  SDL_Texture* t = IMG_LoadTexture(gR, (gAssets + "/" + name).c_str());
  if (!t) {
    std::cerr << "bare_sdl: cannot load " << name << ": " << IMG_GetError() << "\n";
    std::exit(3);
  }
  SDL_SetTextureScaleMode(t, SDL_ScaleModeLinear);
  return t;
}

struct Text {
  SDL_Texture* tex = nullptr;
  int w = 0, h = 0;
};

// Renders a string once into a texture that frames then copy. The font is held as a reference into
// gFonts: a new size inserts a null entry there, and the open below fills that same entry.
Text text(const char* utf8, int size, SDL_Color c) {
  TTF_Font*& f = gFonts[size];
  if (!f) f = TTF_OpenFontIndex(gFont.c_str(), size, gIndex);
  if (!f) {
    std::cerr << "bare_sdl: cannot open the font: " << TTF_GetError() << "\n";
    std::exit(3);
  }
  SDL_Surface* s = TTF_RenderUTF8_Blended(f, utf8, c);
  Text t{SDL_CreateTextureFromSurface(gR, s), s->w, s->h};
  SDL_FreeSurface(s);
  return t;
}

void fill(int x, int y, int w, int h, Uint8 r, Uint8 g, Uint8 b, Uint8 a) {
  // Blend mode and colour are renderer state left over from the last fill, so both are set each
  // time. Opaque fills turn blending off, since nothing underneath shows through.
  SDL_SetRenderDrawBlendMode(gR, a == 255 ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
  SDL_SetRenderDrawColor(gR, r, g, b, a);
  const SDL_Rect q{x, y, w, h};
  SDL_RenderFillRect(gR, &q);
}

// Takes floats so that a picture scaled by the entrance keeps its fractional size and position.
void copy(SDL_Texture* t, float x, float y, float w, float h) {
  const SDL_FRect q{x, y, w, h};
  SDL_RenderCopyF(gR, t, nullptr, &q);
}

void copyText(const Text& t, int x, int y) { copy(t.tex, static_cast<float>(x), static_cast<float>(y), static_cast<float>(t.w), static_cast<float>(t.h)); }

// ---- the login screen (Simplified edition, as a fresh start shows it) ----
struct Login {
  // The spinner stays null unless load(true) ran, and drawLoading() needs it. The other textures
  // have no value until load().
  SDL_Texture *bg, *logo, *sw, *submit, *lang, *spinner = nullptr;
  Text uid, pwd, remember, ver, version;
  void load(bool withSpinner) {
    bg = image("login/bg_cn.png");
    SDL_SetTextureBlendMode(bg, SDL_BLENDMODE_NONE);  // opaque
    logo = image("login/logo_cn.png");
    sw = image("common/switch_off.png");
    submit = image("login/submit_cn.png");
    lang = image("common/lang.png");
    if (withSpinner) spinner = image("common/loading.png");
    uid = text("学生账号", 24, {90, 98, 112, 255});
    pwd = text("密码", 24, {90, 98, 112, 255});
    remember = text("记住密码", 24, {60, 68, 80, 255});
    ver = text("版本 1.4.1", 20, {255, 255, 255, 204});
    version = text("V 1.4.1", 20, {255, 255, 255, 204});
  }
  // Painted back to front at fixed positions for the 1280x720 window: the panel must come before
  // its labels and fields.
  void draw() {
    copy(bg, 0, 0, 1280, 720);
    copy(logo, 430, 40, 420, 140);
    fill(340, 230, 600, 400, 255, 255, 255, 230);
    copyText(uid, 390, 252);
    fill(390, 286, 500, 60, 232, 237, 244, 255);
    copyText(pwd, 390, 352);
    fill(390, 386, 500, 60, 232, 237, 244, 255);
    copy(sw, 390, 460, 68, 36);
    copyText(remember, 470, 460);
    copy(submit, 390, 512, 500, 68);
    copy(lang, 1140, 134, 120, 52);
    copyText(ver, 10, 680);
    // Right-aligned by its measured width to end at x = 1270, the same 10-pixel margin as the text
    // on the left.
    copyText(version, 1270 - version.w, 680);
  }
  // Goes on top of a finished draw(): a black cover at 102/255, or 40%, then the spinner. Its
  // 96-pixel box is centred on the window (592 + 48 = 640, 312 + 48 = 360), and the null centre
  // turns it about its own middle.
  void drawLoading(double angle) {
    fill(0, 0, 1280, 720, 0, 0, 0, 102);
    const SDL_FRect q{592, 312, 96, 96};
    SDL_RenderCopyExF(gR, spinner, nullptr, &q, angle, nullptr, SDL_FLIP_NONE);
  }
};

// ---- the course menu (Traditional edition, every course held) ----
struct Menu {
  SDL_Texture *bg, *full, *icons[4], *courses[5];
  Text title, labels[5], headerTexts[3], version;
  void load() {
    bg = image("frame/bg_tw.png");
    SDL_SetTextureBlendMode(bg, SDL_BLENDMODE_NONE);
    full = image("frame/btn_fullscreen.png");
    const char* iconFiles[4] = {"frame/icon_calendar.png", "frame/icon_book.png", "frame/icon_setting.png", "frame/icon_logout.png"};
    for (int i = 0; i < 4; ++i) icons[i] = image(iconFiles[i]);
    const char* courseFiles[5] = {"menu/course_books.png", "menu/course_phonics.png", "menu/course_advance.png",
                                  "menu/course_songs.png", "menu/course_everyday.png"};
    const char* names[5] = {"Picture Books", "Phonics", "Advance", "Songs", "Everyday English"};
    for (int i = 0; i < 5; ++i) {
      courses[i] = image(courseFiles[i]);
      labels[i] = text(names[i], 24, {37, 50, 74, 255});
    }
    title = text("Kalo英語", 34, {37, 50, 74, 255});
    headerTexts[0] = text("日曆", 24, {37, 50, 74, 255});
    headerTexts[1] = text("課本", 24, {37, 50, 74, 255});
    headerTexts[2] = text("離開", 24, {255, 255, 255, 255});
    version = text("V 1.4.1", 18, {37, 50, 74, 153});
  }
  // Scale of entry i at time t of the entrance: a punch of +0.2 that rings five times
  // and dies out over 0.7 s, started 0.1 s apart in three groups.
  static float punch(int i, double t, bool* shown) {
    // Seconds into the round at which each entry appears. The last starts at 0.2 and runs 0.7 s,
    // so all are at rest by 0.9, the limit main's menu loop uses; change them together.
    static const double start[5] = {0, 0.1, 0.2, 0, 0.1};
    *shown = t >= start[i];
    const double u = (t - start[i]) / 0.7;
    if (u < 0 || u >= 1) return 1;
    // Five half-waves under a falling line: at u = 0.1 the scale is 1 + 0.2 * 0.9 = 1.18, at u =
    // 0.3 it is 1 - 0.2 * 0.7 = 0.86.
    return static_cast<float>(1 + 0.2 * std::sin(u * 5 * M_PI) * (1 - u));
  }
  void draw(double t) {
    copy(bg, 0, 0, 1280, 720);
    fill(0, 0, 1280, 92, 255, 255, 255, 224);
    copyText(title, 120, 28);
    copy(full, 600, 16, 60, 60);
    fill(670, 14, 140, 64, 238, 242, 248, 255);
    fill(825, 14, 140, 64, 255, 224, 138, 255);
    fill(980, 14, 80, 64, 238, 242, 248, 255);
    fill(1085, 14, 170, 64, 255, 138, 92, 255);
    const int iconX[4] = {684, 839, 1000, 1099};
    for (int i = 0; i < 4; ++i) copy(icons[i], static_cast<float>(iconX[i]), 26, 40, 40);
    copyText(headerTexts[0], 730, 32);
    copyText(headerTexts[1], 885, 32);
    copyText(headerTexts[2], 1160, 32);
    for (int i = 0; i < 5; ++i) {
      bool shown = false;
      const float s = punch(i, t, &shown);
      // Before its start an entry has neither picture nor label; the scale of 1 that punch()
      // returns then is not used.
      if (!shown) continue;
      const float cx = 160.0f + 240.0f * static_cast<float>(i), cy = 370;
      // Grows and shrinks about the centre (cx, cy): at s = 1.18 the 200-pixel width becomes 236,
      // starting at cx - 118. The label below keeps its size.
      copy(courses[i], cx - 100 * s, cy - 120 * s, 200 * s, 240 * s);
      copyText(labels[i], static_cast<int>(cx) - labels[i].w / 2, 520);
    }
    copyText(version, 1270 - version.w, 686);
  }
};

// Sleeps for what is left of this frame's 1/60 s. SDL_Delay takes whole milliseconds, so 11.67 ms
// left asks for 11. A frame that overran gets no sleep, and later frames do not catch up.
void pace(double frameStart) {
  const double left = kFrame - (monotonic() - frameStart);
  if (left > 0.0005) SDL_Delay(static_cast<Uint32>(left * 1000.0));
}

void pump(bool* quit) {
  SDL_Event e;
  while (SDL_PollEvent(&e))
    if (e.type == SDL_QUIT) *quit = true;
}

int usage() {
  std::cerr << "usage: bare_sdl --assets DIR --font FILE --index N startup T0_NS | spinner SECONDS | menu ROUNDS | idle | caret\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--assets" && i + 1 < argc) gAssets = argv[++i];
    else if (a == "--font" && i + 1 < argc) gFont = argv[++i];
    else if (a == "--index" && i + 1 < argc) gIndex = std::atoi(argv[++i]);
    else args.push_back(a);
  }
  if (args.empty() || gAssets.empty() || gFont.empty()) return usage();
  const std::string mode = args[0];
  const double arg = args.size() > 1 ? std::atof(args[1].c_str()) : 0;

  // The app's renderer on a machine without a GPU: SDL's software renderer, without
  // the OpenGL probe SDL would otherwise make for the window's framebuffer.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  // IMG_Init returns the formats it has ready, so the PNG bit is tested, not a zero result.
  if (SDL_Init(SDL_INIT_VIDEO) != 0 || TTF_Init() != 0 || (IMG_Init(IMG_INIT_PNG) & IMG_INIT_PNG) == 0) {
    std::cerr << "bare_sdl: " << SDL_GetError() << "\n";
    return 3;
  }
  // Created hidden and shown only after the first present, so a picture is ready when it appears.
  SDL_Window* w = SDL_CreateWindow("bare", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 1280, 720, SDL_WINDOW_HIDDEN);
  gR = w ? SDL_CreateRenderer(w, -1, SDL_RENDERER_SOFTWARE) : nullptr;
  if (!gR) {
    std::cerr << "bare_sdl: " << SDL_GetError() << "\n";
    return 3;
  }
  bool quit = false;

  if (mode == "startup") {
    Login login;
    login.load(false);
    login.draw();
    SDL_RenderPresent(gR);
    SDL_ShowWindow(w);
    char buf[128];
    // T0 comes in nanoseconds and monotonic() counts seconds, hence the 1e-9. The figure covers
    // process start, loading, drawing and showing the window.
    std::snprintf(buf, sizeof buf, "{\"first_frame_ms\": %.2f, \"peak_mib\": %.2f}", (monotonic() - arg * 1e-9) * 1000.0,
                  bench::peakMiB());
    finish(buf);
  }
  if (mode == "spinner") {
    Login login;
    login.load(true);
    FrameStats stats;
    const double t0 = monotonic();
    for (long n = 0; !quit; ++n) {
      const double start = monotonic();
      pump(&quit);
      login.draw();
      // The angle follows the clock, not the frame count, so slow frames do not slow the spinner:
      // a turn takes 4/3 s, and after 2 s it stands at -540, reduced to -180.
      login.drawLoading(std::fmod(-270.0 * (start - t0), 360.0));
      SDL_RenderPresent(gR);
      if (n == 0) SDL_ShowWindow(w);
      // The first frames are a warm-up of the same length as vorn_bench's.
      if (n == 30) stats.begin();
      if (n > 30) stats.frame();
      if (stats.wall >= arg) finish(stats.json());
      pace(start);
    }
  }
  if (mode == "menu") {
    Menu menu;
    menu.load();
    FrameStats stats;
    // Round 0 is an unmeasured warm-up and the bound is inclusive: an argument of 5 plays six
    // entrances and measures five.
    for (int round = 0; round <= static_cast<int>(arg) && !quit; ++round) {
      const double t0 = monotonic();
      bool first = true;
      for (;;) {
        const double start = monotonic();
        pump(&quit);
        const double t = start - t0;
        menu.draw(t);
        SDL_RenderPresent(gR);
        if (round == 0 && first) SDL_ShowWindow(w);
        if (round > 0) {
          if (first) stats.begin();
          else stats.frame();
        }
        first = false;
        // Tested after drawing, so the frame with every entry at rest is still measured. The next
        // round then starts without a pause.
        if (t >= 0.9) break;  // the last punch has died out
        pace(start);
      }
    }
    finish(stats.json());
  }
  // Prints no figures: the launcher measures from outside. There is no pacing either, as the loop
  // sleeps in SDL until an event or the caret's next change.
  if (mode == "idle" || mode == "caret") {
    Login login;
    login.load(false);
    const bool caret = mode == "caret";
    if (caret) SDL_StartTextInput();
    else SDL_StopTextInput();
    const double t0 = monotonic();
    bool shown = false;
    while (!quit) {
      login.draw();
      if (caret && std::fmod(monotonic() - t0, 1.0) < 0.5) fill(406, 298, 2, 36, 31, 39, 51, 255);
      SDL_RenderPresent(gR);
      if (!shown) SDL_ShowWindow(w), shown = true;
      SDL_Event e;
      int got = 0;
      if (caret) {
        // The next half-second boundary counted from t0, so delays do not add up: 1.3 s in,
        // floor(2.6) + 1 = 3 gives 1.5 s.
        const double next = t0 + (std::floor((monotonic() - t0) / 0.5) + 1) * 0.5;
        // Rounded up, since waking just before the boundary would redraw the same caret state and
        // wait again.
        got = SDL_WaitEventTimeout(&e, static_cast<int>(std::ceil((next - monotonic()) * 1000.0)));
      } else {
        got = SDL_WaitEvent(&e);
      }
      // After a timeout got is 0 and e holds no event, so got is tested first.
      if (got && e.type == SDL_QUIT) quit = true;
    }
    return 0;
  }
  return usage();
}
