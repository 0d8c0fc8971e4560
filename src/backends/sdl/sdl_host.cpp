#include "backends/sdl/sdl_host.h"

#include <SDL.h>
#include <SDL_image.h>
#include <SDL_ttf.h>

#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <optional>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

#include "backends/files/dir_file_store.h"
#include "backends/curl/curl_transport.h"
#include "backends/sdl/font_locator.h"
#include "backends/sdl/image_cache.h"
#include "backends/secret/key_stores.h"
#include "backends/mpv/mpv_video.h"
#include "backends/sdl/painter.h"
#include "backends/sdl/scene_renderer.h"
#include "backends/sdl/sdl_audio.h"
#include "backends/sdl/sdl_device.h"
#include "backends/sdl/sdl_screen.h"
#include "backends/log/stderr_log.h"
#include "backends/sdl/text_cache.h"
#include "backends/sdl/video_surfaces.h"
#include "engine/track_cache.h"

namespace vorn::backend {

namespace {

constexpr double kFrameSeconds = 1.0 / 60.0;
constexpr double kCaretHalfPeriod = 0.5;  // on for half a second, off for half a second

// The per-frame input the screens read.
class SdlInput : public platform::Input {
 public:
  bool keyDown(platform::Key key) const override { return keys_.count(key) > 0; }
  bool anyKeyDown() const override { return !keys_.empty(); }
  bool pointerDown() const override { return down_; }
  bool pointerHeld() const override { return held_; }
  platform::Point pointerPosition() const override { return pos_; }

  void key(platform::Key k) { keys_.insert(k); }
  void press(platform::Point p) {
    pos_ = p;
    down_ = true;
    held_ = true;
  }
  void release(platform::Point p) {
    pos_ = p;
    held_ = false;
  }
  void move(platform::Point p) { pos_ = p; }
  bool held() const { return held_; }
  platform::Point position() const { return pos_; }
  void endFrame() {
    keys_.clear();
    down_ = false;
  }

 private:
  std::set<platform::Key> keys_;
  bool down_ = false, held_ = false;
  platform::Point pos_;
};

std::optional<platform::Key> keyOf(const SDL_Keysym& k) {
  switch (k.scancode) {
    case SDL_SCANCODE_ESCAPE:
    case SDL_SCANCODE_AC_BACK:
      return platform::Key::Back;
    case SDL_SCANCODE_TAB:
      return platform::Key::Tab;
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_RETURN2:
    case SDL_SCANCODE_KP_ENTER:
      return platform::Key::Return;
    case SDL_SCANCODE_BACKSPACE:
      return platform::Key::Backspace;
    case SDL_SCANCODE_SPACE:
      return platform::Key::Space;
    case SDL_SCANCODE_LEFT:
      return platform::Key::Left;
    case SDL_SCANCODE_RIGHT:
      return platform::Key::Right;
    case SDL_SCANCODE_M:
      return platform::Key::M;
    case SDL_SCANCODE_F:
      return platform::Key::F;
    default:
      break;
  }
  // Modifier keys alone are not key presses of the app.
  switch (k.sym) {
    case SDLK_LSHIFT: case SDLK_RSHIFT: case SDLK_LCTRL: case SDLK_RCTRL:
    case SDLK_LALT: case SDLK_RALT: case SDLK_LGUI: case SDLK_RGUI: case SDLK_CAPSLOCK:
      return std::nullopt;
    default:
      return platform::Key::Other;
  }
}

// Text input as typed, without control characters (Tab, Return and Backspace arrive
// as keys).
std::string printable(const char* text) {
  std::string out;
  for (const char* p = text; *p; ++p) {
    const auto u = static_cast<unsigned char>(*p);
    if (u >= 0x20 && u != 0x7f) out += *p;
  }
  return out;
}

// True when the renderer draws through OpenGL on a software rasterizer (Mesa's llvmpipe
// and friends, e.g. under Xvfb or in a virtual machine): SDL's own software renderer
// does the app's 2D work with far less CPU there.
bool onSoftwareOpenGl(SDL_Renderer* r) {
  SDL_RendererInfo info{};
  if (SDL_GetRendererInfo(r, &info) != 0 || std::strncmp(info.name, "opengl", 6) != 0) return false;
  using GetString = const unsigned char* (*)(unsigned int);
  auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  if (!getString) return false;
  const auto* name = reinterpret_cast<const char*>(getString(0x1F01 /* GL_RENDERER */));
  if (!name) return false;
  for (const char* soft : {"llvmpipe", "softpipe", "swrast", "Software Rasterizer"})
    if (std::strstr(name, soft)) return true;
  return false;
}

// True where OpenGL could only run on a software rasterizer, found without creating
// anything: the offscreen driver, Mesa told to rasterize in software, or no GPU device
// that this user may open. Loading OpenGL there costs about 90 ms and 70 MiB that stay
// with the process, for drawing that SDL's software renderer does faster.
bool noGpuForOpenGl() {
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0)) return true;
#ifdef __linux__
  if (const char* sw = std::getenv("LIBGL_ALWAYS_SOFTWARE"); sw && *sw && std::strcmp(sw, "0") != 0) return true;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/dev/dri", ec)) {
    const std::string name = e.path().filename().string();
    if ((name.rfind("renderD", 0) == 0 || name.rfind("card", 0) == 0) && access(e.path().c_str(), R_OK | W_OK) == 0)
      return false;
  }
  return true;
#else
  return false;
#endif
}

// The images of the nodes shown, for decoding them all at once before a whole picture.
std::vector<std::string> shownImages(engine::Scene& scene) {
  std::vector<std::string> out;
  std::vector<engine::Node*> stack{&scene.root()};
  while (!stack.empty()) {
    engine::Node* n = stack.back();
    stack.pop_back();
    if (!n->activeSelf()) continue;
    if (!n->image().empty()) out.push_back(n->image());
    for (auto& c : n->children()) stack.push_back(c.get());
  }
  return out;
}

std::filesystem::path basePath() {
  char* base = SDL_GetBasePath();
  if (!base) throw HostError(std::string("cannot find the folder of the program: ") + SDL_GetError());
  std::filesystem::path p(base);
  SDL_free(base);
  return p;
}

}  // namespace

struct SdlHost::Impl {
  HostOptions options;
  StderrLog log;
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  bool softwareRenderer = false;
  bool vsync = false;
  std::filesystem::path resources, assets, layouts, data;
  std::unique_ptr<DirFileStore> files;
  std::unique_ptr<DirFileStore> trackFiles;  // the downloaded-track cache, data/tracks/
  std::unique_ptr<DesktopKeyStore> keys;
  std::unique_ptr<SdlDevice> device;
  std::unique_ptr<SdlScreen> screen;
  std::unique_ptr<CurlTransport> http;
  std::unique_ptr<SdlAudioDevice> audio;
  // mpv's threads wake the sleeping frame loop with one event at a time.
  Uint32 wakeEvent = static_cast<Uint32>(-1);
  std::atomic<bool> wakePending{false};
  std::unique_ptr<MpvVideoDevice> video;
  std::unique_ptr<VideoSurfaces> videoSurfaces;
  SdlInput input;
  std::unique_ptr<Painter> painter;
  std::unique_ptr<TextCache> texts;
  std::unique_ptr<ImageCache> images;
  std::unique_ptr<SceneRenderer> sceneRenderer;
  std::function<bool()> traditional;
  bool closed = false;
  bool shown = false;

  Uint64 startTicks = 0;
  double lastFrameReal = -1;
  // Text input and caret.
  engine::Node* focused = nullptr;
  engine::Scene* focusedScene = nullptr;
  std::string focusedText;
  double caretEpoch = 0;
  std::string composition;
  int compositionCursor = -1;
  SDL_Rect imeRect{0, 0, 0, 0};
  // The last full picture, so that a caret blink redraws one small rectangle.
  SDL_Texture* picture = nullptr;
  int pictureW = 0, pictureH = 0;
  bool pictureValid = false;
  size_t pictureScenes = 0;  // scene loads when the picture was drawn
  // SDL's software renderer draws into the window's own surface, which keeps its pixels
  // from one present to the next: while it holds the last picture (no caret on it), only
  // the regions drawn again need copying. Other renderers' back buffers are undefined
  // after a present and get the whole picture each time.
  bool backHoldsPicture = false;
  SDL_Cursor* arrow = nullptr;
  SDL_Cursor* hand = nullptr;
  SDL_Cursor* ibeam = nullptr;
  SDL_Cursor* currentCursor = nullptr;

  explicit Impl(HostOptions o) : options(std::move(o)) {}
  ~Impl();
  void init();
  double now() const {
    return static_cast<double>(SDL_GetPerformanceCounter() - startTicks) / static_cast<double>(SDL_GetPerformanceFrequency());
  }
  engine::Vec2 canvas() const;
  platform::Point toCanvas(int wx, int wy) const;
  SDL_Point toWindow(engine::Vec2 p) const;
  void handle(const SDL_Event& e, engine::Runtime& rt);
  void pump(engine::Runtime& rt);
  void runFrame(engine::Runtime& rt);
  void draw(engine::Runtime& rt);
  void syncTextInput(engine::Runtime& rt);
  bool caretOn() const { return std::fmod(now() - caretEpoch, 2 * kCaretHalfPeriod) < kCaretHalfPeriod; }
  double nextCaretToggle() const;
  void waitForWork(engine::Runtime& rt);
  void pace(double frameStart);
  // Sleeps until `due` (seconds on now()'s clock), carrying transfers in flight on
  // meanwhile; not with vsync, where presenting waits.
  void waitUntil(double due);
  void updateCursor(engine::Runtime& rt, platform::Point p);
  Uint32 windowId() const { return SDL_GetWindowID(window); }
};

SdlHost::Impl::~Impl() {
  audio.reset();  // closes the mixer before SDL goes
  if (picture) SDL_DestroyTexture(picture);
  sceneRenderer.reset();
  videoSurfaces.reset();
  images.reset();
  texts.reset();
  painter.reset();
  for (SDL_Cursor* c : {arrow, hand, ibeam})
    if (c) SDL_FreeCursor(c);
  if (renderer) SDL_DestroyRenderer(renderer);
  if (window) SDL_DestroyWindow(window);
  if (TTF_WasInit()) TTF_Quit();
  IMG_Quit();
  SDL_Quit();
}

void SdlHost::Impl::init() {
#if defined(__GLIBC__)
  // glibc gives each thread that allocates an arena of its own, up to eight per core, and
  // every arena keeps what was freed in it. A playing clip brings a dozen mpv threads,
  // which allocate a few times per picture; two arenas serve them and the image
  // decoders with about 5 MiB less held.
  mallopt(M_ARENA_MAX, 2);
#endif
  if (!options.logFile.empty() && !log.alsoToFile(options.logFile))
    log.warn("cannot open the log file " + options.logFile.string());

  if (options.headless) {
    // Stronger than SDL's environment variables: headless means headless.
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "offscreen", SDL_HINT_OVERRIDE);
    SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, "dummy", SDL_HINT_OVERRIDE);
    // The software path would otherwise load EGL and Mesa first.
    SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_OVERRIDE);
  }
  // The desktop's own screen saver stays in charge unless a screen asks otherwise.
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  SDL_SetHint(SDL_HINT_IME_SUPPORT_EXTENDED_TEXT, "1");
  SDL_SetHint(SDL_HINT_IME_SHOW_UI, "1");
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) throw HostError(std::string("cannot start SDL video: ") + SDL_GetError());
  if (TTF_Init() != 0) throw HostError(std::string("cannot start the font renderer: ") + TTF_GetError());
  if ((IMG_Init(IMG_INIT_PNG) & IMG_INIT_PNG) == 0)
    throw HostError(std::string("cannot start the PNG loader: ") + IMG_GetError());
  startTicks = SDL_GetPerformanceCounter();

  // Where the app's own files are: beside the program, never a path of the build machine.
  resources = options.resourceDir.empty() ? basePath() : options.resourceDir;
  assets = resources / "assets";
  layouts = resources / "layouts";
  std::error_code ec;
  if (!std::filesystem::is_directory(layouts, ec))
    throw HostError("the layouts folder is missing beside the program: " + layouts.string());
  if (!std::filesystem::is_directory(assets, ec))
    log.warn("the assets folder is missing beside the program (" + assets.string() + "); images are placeholders");

  if (!options.dataDir.empty()) {
    data = options.dataDir;
    if (std::filesystem::create_directories(data, ec))
      std::filesystem::permissions(data, std::filesystem::perms::owner_all, ec);  // private, like SDL's own
    if (ec) throw HostError("cannot create the data folder " + data.string() + ": " + ec.message());
  } else {
    // ~/.local/share/Vorn/CourseApp/ (XDG_DATA_HOME), made 0700 by SDL.
    char* pref = SDL_GetPrefPath("Vorn", "CourseApp");
    if (!pref) throw HostError(std::string("cannot find a folder for the app's data: ") + SDL_GetError());
    data = pref;
    SDL_free(pref);
  }

  std::string why;
  const auto fonts = locateCjkFonts(&why);
  if (!fonts) throw HostError(why);

  int w = std::max(options.windowWidth, 320), h = std::max(options.windowHeight, 180);
  SDL_Rect usable{0, 0, 0, 0};
  if (!options.headless && SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0) {
    // Fit a window that would not fit the screen, keeping its shape.
    const double f = std::min({1.0, 0.95 * usable.w / w, 0.9 * usable.h / h});
    w = static_cast<int>(w * f);
    h = static_cast<int>(h * f);
  }
  window = SDL_CreateWindow(options.windowTitle.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h,
                            SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN);
  if (!window) throw HostError(std::string("cannot open a window: ") + SDL_GetError());
  SDL_SetWindowMinimumSize(window, 320, 180);
  if (!options.headless && noGpuForOpenGl()) {
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
  } else if (!options.headless) {
    // A GPU may be there; Xvfb on a machine with one still gets software OpenGL, seen
    // only once a renderer exists.
    renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
    if (renderer && onSoftwareOpenGl(renderer)) {
      SDL_DestroyRenderer(renderer);
      SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
      renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
      if (!renderer) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
    }
  }
  if (!renderer) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
  if (!renderer) throw HostError(std::string("cannot draw in the window: ") + SDL_GetError());
  SDL_RendererInfo info{};
  SDL_GetRendererInfo(renderer, &info);
  softwareRenderer = (info.flags & SDL_RENDERER_SOFTWARE) != 0;
  vsync = (info.flags & SDL_RENDERER_PRESENTVSYNC) != 0 && !softwareRenderer;
  SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
  log.info(std::string("video: ") + SDL_GetCurrentVideoDriver() + ", renderer " + info.name +
           (vsync ? " with vsync" : ""));

  files = std::make_unique<DirFileStore>(data);
  // A track file is a whole MP3 (a 10-minute lesson at 128 kbps is about 10 MB).
  trackFiles = std::make_unique<DirFileStore>(data / "tracks", engine::TrackCache::kMaxEntryBytes,
                                              DirFileStore::Durability::Replaceable);
  keys = std::make_unique<DesktopKeyStore>(data / "keys", log,
                                           options.secretService ? DesktopKeyStore::Mode::Auto
                                                                 : DesktopKeyStore::Mode::FileOnly);
  device = std::make_unique<SdlDevice>(log, options.urlOpener);
  screen = std::make_unique<SdlScreen>(window, renderer, log, w, h);
  http = std::make_unique<CurlTransport>(log, options.extraCaPem, options.httpLimits);
  audio = std::make_unique<SdlAudioDevice>(log, options.headless);
  wakeEvent = SDL_RegisterEvents(1);
  video = std::make_unique<MpvVideoDevice>(log, MpvSettings{options.extraCaPem, options.httpLimits, !options.headless, options.videoLibrary},
                                           [this] {
                                             if (wakeEvent == static_cast<Uint32>(-1) || wakePending.exchange(true)) return;
                                             SDL_Event ev{};
                                             ev.type = wakeEvent;
                                             SDL_PushEvent(&ev);
                                           });

  painter = std::make_unique<Painter>(renderer);
  painter->setSoftware(softwareRenderer);
  texts = std::make_unique<TextCache>(renderer, *fonts);
  images = std::make_unique<ImageCache>(renderer, assets, log);
  sceneRenderer = std::make_unique<SceneRenderer>(*painter, *texts, *images);
  videoSurfaces = std::make_unique<VideoSurfaces>(renderer);
  sceneRenderer->setVideoSurfaces(videoSurfaces.get());

  arrow = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_ARROW);
  hand = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_HAND);
  ibeam = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_IBEAM);
  // Text input runs only while an input has the focus.
  SDL_StopTextInput();
}

engine::Vec2 SdlHost::Impl::canvas() const {
  int w = 0, h = 0;
  if (SDL_GetRendererOutputSize(renderer, &w, &h) != 0 || w <= 0 || h <= 0) return {1280, 720};
  return {1280.0f, 1280.0f * static_cast<float>(h) / static_cast<float>(w)};
}

platform::Point SdlHost::Impl::toCanvas(int wx, int wy) const {
  int w = 0, h = 0;
  SDL_GetWindowSize(window, &w, &h);
  const engine::Vec2 c = canvas();
  if (w <= 0 || h <= 0) return {0, 0};
  return {static_cast<float>(wx) * c.x / static_cast<float>(w), static_cast<float>(wy) * c.y / static_cast<float>(h)};
}

SDL_Point SdlHost::Impl::toWindow(engine::Vec2 p) const {
  int w = 0, h = 0;
  SDL_GetWindowSize(window, &w, &h);
  const engine::Vec2 c = canvas();
  return {static_cast<int>(std::floor(p.x * static_cast<float>(w) / c.x)),
          static_cast<int>(std::floor(p.y * static_cast<float>(h) / c.y))};
}

void SdlHost::Impl::updateCursor(engine::Runtime& rt, platform::Point p) {
  if (!rt.scene() || !arrow) return;
  SDL_Cursor* want = arrow;
  for (engine::Node* n = engine::hitTest(rt.scene()->root(), canvas(), p.x, p.y); n; n = n->parent()) {
    if (n->kind() == engine::NodeKind::Input && n->interactable()) {
      want = ibeam;
      break;
    }
    if ((n->kind() == engine::NodeKind::Button || n->kind() == engine::NodeKind::Slider) && n->interactable()) {
      want = hand;
      break;
    }
  }
  if (want && want != currentCursor) {
    SDL_SetCursor(want);
    currentCursor = want;
  }
}

void SdlHost::Impl::handle(const SDL_Event& e, engine::Runtime& rt) {
  using K = engine::UiEvent::Kind;
  switch (e.type) {
    case SDL_QUIT:
      closed = true;
      break;
    case SDL_MOUSEBUTTONDOWN:
      if (e.button.button == SDL_BUTTON_LEFT) {
        const auto p = toCanvas(e.button.x, e.button.y);
        input.press(p);
        rt.post({K::PointerDown, p.x, p.y});
      }
      break;
    case SDL_MOUSEBUTTONUP:
      if (e.button.button == SDL_BUTTON_LEFT && input.held()) {
        const auto p = toCanvas(e.button.x, e.button.y);
        input.release(p);
        rt.post({K::PointerUp, p.x, p.y});
      }
      break;
    case SDL_MOUSEMOTION: {
      const auto p = toCanvas(e.motion.x, e.motion.y);
      input.move(p);
      // Only a held pointer drags; plain hovering just picks the cursor shape.
      if (input.held()) rt.post({K::PointerMove, p.x, p.y});
      else updateCursor(rt, p);
      break;
    }
    case SDL_MOUSEWHEEL: {
      float steps = e.wheel.preciseY;
      if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) steps = -steps;
      const auto p = toCanvas(e.wheel.mouseX, e.wheel.mouseY);
      if (steps != 0) rt.post({K::Wheel, p.x, p.y, steps});
      break;
    }
    case SDL_KEYDOWN: {
      const auto k = keyOf(e.key.keysym);
      if (!k) break;
      // Held Backspace repeats; the other keys count once per press.
      if (e.key.repeat && *k != platform::Key::Backspace) break;
      if (!composition.empty()) break;  // while composing, the input method has the keys
      if (e.key.keysym.sym == SDLK_v && (e.key.keysym.mod & (KMOD_CTRL | KMOD_GUI)) && focused) {
        // Paste: the clipboard's text as if typed (one line, no control characters).
        if (char* clip = SDL_GetClipboardText()) {
          std::string t = printable(clip);
          SDL_free(clip);
          if (!t.empty()) {
            engine::UiEvent ev{K::Text};
            ev.text = std::move(t);
            rt.post(ev);
          }
        }
        break;
      }
      if (!e.key.repeat) input.key(*k);
      engine::UiEvent ev{K::Key};
      ev.key = *k;
      rt.post(ev);
      break;
    }
    case SDL_TEXTINPUT: {
      std::string t = printable(e.text.text);
      composition.clear();
      compositionCursor = -1;
      if (!t.empty()) {
        engine::UiEvent ev{K::Text};
        ev.text = std::move(t);
        rt.post(ev);
      }
      break;
    }
    case SDL_TEXTEDITING:
      composition = e.edit.text;
      compositionCursor = e.edit.start;
      caretEpoch = now();
      break;
    case SDL_TEXTEDITING_EXT:
      composition = e.editExt.text ? e.editExt.text : "";
      compositionCursor = e.editExt.start;
      SDL_free(e.editExt.text);
      caretEpoch = now();
      break;
    case SDL_WINDOWEVENT:
      if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
        // Text and corners are rendered for the output size; a new size needs new ones.
        texts->clear();
        painter->dropCaches();
        pictureValid = false;
      }
      break;
    case SDL_RENDER_TARGETS_RESET:
      pictureValid = false;
      break;
    case SDL_RENDER_DEVICE_RESET:
      // Every texture is gone with the device.
      texts->clear();
      images->clear();
      videoSurfaces->clear();
      painter->dropCaches();
      if (picture) SDL_DestroyTexture(picture);
      picture = nullptr;
      break;
    default:
      if (e.type == wakeEvent) wakePending = false;
      break;
  }
}

void SdlHost::Impl::pump(engine::Runtime& rt) {
  SDL_Event e;
  while (SDL_PollEvent(&e)) handle(e, rt);
}

void SdlHost::Impl::syncTextInput(engine::Runtime& rt) {
  engine::Node* f = rt.scene() ? rt.scene()->focused() : nullptr;
  if (f && (f->kind() != engine::NodeKind::Input || !f->activeInHierarchy())) f = nullptr;
  if (f != focused || rt.scene() != focusedScene) {
    focused = f;
    focusedScene = rt.scene();
    composition.clear();
    compositionCursor = -1;
    caretEpoch = now();
    // Restarting text input resets the input method's composition for the new field.
    if (SDL_IsTextInputActive()) SDL_StopTextInput();
    if (f) SDL_StartTextInput();
    imeRect = {0, 0, 0, 0};
  }
  if (f && f->text() != focusedText) caretEpoch = now();  // the caret shows while typing
  focusedText = f ? f->text() : std::string();
}

void SdlHost::Impl::runFrame(engine::Runtime& rt) {
  const double real = now();
  const double dt = lastFrameReal < 0 ? kFrameSeconds : std::max(0.0, real - lastFrameReal);
  lastFrameReal = real;
  rt.frame({dt, real}, input);
  input.endFrame();
  syncTextInput(rt);
}

void SdlHost::Impl::draw(engine::Runtime& rt) {
  engine::Scene* scene = rt.scene();
  int ow = 0, oh = 0;
  SDL_GetRendererOutputSize(renderer, &ow, &oh);
  if (!scene || ow <= 0 || oh <= 0) {
    backHoldsPicture = false;
    SDL_SetRenderDrawColor(renderer, 30, 34, 40, 255);
    SDL_RenderClear(renderer);
    return;
  }
  const engine::Vec2 c = canvas();
  painter->setScale(static_cast<float>(ow) / c.x);
  DrawState state;
  state.script = traditional && traditional() ? Script::Traditional : Script::Simplified;
  state.composition = composition;
  state.compositionCursor = compositionCursor;
  const bool caret = caretOn();

  if (picture && (pictureW != ow || pictureH != oh)) {
    SDL_DestroyTexture(picture);
    picture = nullptr;
  }
  if (!picture && SDL_RenderTargetSupported(renderer)) {
    picture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, ow, oh);
    if (picture) SDL_SetTextureBlendMode(picture, SDL_BLENDMODE_NONE);
    pictureW = ow;
    pictureH = oh;
    pictureValid = false;
  }
  if (!picture) {
    // No render targets: draw everything every time.
    backHoldsPicture = false;
    SDL_SetRenderDrawColor(renderer, 30, 34, 40, 255);
    SDL_RenderClear(renderer);
    state.caretOn = caret;
    sceneRenderer->draw(*scene, c, state);
    videoSurfaces->sweep();
  } else {
    // The picture keeps what was drawn; only what changed since is drawn again, the
    // caret aside, which blinks on top of it.
    state.caretOn = false;
    // A new scene is drawn whole (it may even sit where the old one was in memory).
    if (rt.sceneHistory().size() != pictureScenes) pictureValid = false;
    pictureScenes = rt.sceneHistory().size();
    if (!pictureValid) {
      sceneRenderer->forgetPicture();
      images->prefetch(shownImages(*scene));
    }
    const Damage damage = sceneRenderer->damage(*scene, c, state, {ow, oh});
    videoSurfaces->sweep();  // the pass above touched every video still shown
    if (damage.full || !damage.rects.empty()) {
      SDL_SetRenderTarget(renderer, picture);
      auto drawPart = [&](const SDL_Rect& r, const engine::Node* from, const engine::Node* until) {
        painter->pushClipPx(r);
        if (!from) {
          SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_NONE);
          SDL_SetRenderDrawColor(renderer, 30, 34, 40, 255);
          SDL_RenderFillRect(renderer, &r);
          SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
        }
        sceneRenderer->draw(*scene, c, state, from, until);
        painter->popClip();
      };
      // A full redraw is one region: the whole output (a video in full screen covers it).
      const std::vector<SDL_Rect> whole{SDL_Rect{0, 0, ow, oh}};
      for (const SDL_Rect& r : damage.full ? whole : damage.rects) {
        // A new video picture damages the video's rectangle, which it paints over
        // opaque: the background and frame beneath it are drawn again only around
        // what it surely covers, then the video and all above it over the whole
        // rectangle (a scaled picture is never cut into strips: the software renderer
        // would sample each strip differently).
        SDL_Rect cover;
        const engine::Node* top = sceneRenderer->occluder(r, &cover);
        if (!top) {
          drawPart(r, nullptr, nullptr);
          continue;
        }
        const SDL_Rect edges[] = {
            {r.x, r.y, r.w, cover.y - r.y},                                        // above
            {r.x, cover.y + cover.h, r.w, r.y + r.h - cover.y - cover.h},          // below
            {r.x, cover.y, cover.x - r.x, cover.h},                                // left
            {cover.x + cover.w, cover.y, r.x + r.w - cover.x - cover.w, cover.h},  // right
        };
        for (const SDL_Rect& e : edges)
          if (e.w > 0 && e.h > 0) drawPart(e, nullptr, top);
        drawPart(r, top, nullptr);
      }
      SDL_SetRenderTarget(renderer, nullptr);
      pictureValid = true;
    }
    if (softwareRenderer && backHoldsPicture && !damage.full) {
      for (const SDL_Rect& r : damage.rects) SDL_RenderCopy(renderer, picture, &r, &r);
    } else {
      SDL_RenderCopy(renderer, picture, nullptr, nullptr);
    }
    backHoldsPicture = softwareRenderer;
    if (caret && sceneRenderer->drawCaret()) backHoldsPicture = false;
  }
  sceneRenderer->endFrame();
  if (auto r = sceneRenderer->focusedInputRect()) {
    // Keeps the input method's candidate window next to the field being typed in.
    const SDL_Point a = toWindow({r->x, r->y}), b = toWindow({r->x + r->w, r->y + r->h});
    const SDL_Rect ime{a.x, a.y, b.x - a.x, b.y - a.y};
    if (ime.x != imeRect.x || ime.y != imeRect.y || ime.w != imeRect.w || ime.h != imeRect.h) {
      imeRect = ime;
      SDL_SetTextInputRect(&imeRect);
    }
  }
}

double SdlHost::Impl::nextCaretToggle() const {
  if (!focused) return -1;
  const double t = now() - caretEpoch;
  return caretEpoch + (std::floor(t / kCaretHalfPeriod) + 1) * kCaretHalfPeriod;
}

void SdlHost::Impl::waitForWork(engine::Runtime& rt) {
  double wake = rt.nextDeadline();
  const double caret = nextCaretToggle();
  if (caret >= 0 && (wake < 0 || caret < wake)) wake = caret;
  SDL_Event e;
  int got = 0;
  if (wake < 0) {
    got = SDL_WaitEvent(&e);
  } else {
    const double ms = std::ceil((wake - now()) * 1000.0);
    if (ms <= 0) return;
    got = SDL_WaitEventTimeout(&e, static_cast<int>(std::min(ms, static_cast<double>(INT_MAX))));
  }
  if (got) handle(e, rt);
}

void SdlHost::Impl::waitUntil(double due) {
  if (vsync) return;  // presenting waits for the display
  const double left = due - now();
  if (left <= 0.0005) return;
  // Downloads go on in the rest of the frame instead of waiting for the next one.
  if (http->busy()) http->transferFor(left);
  const double rest = due - now();
  if (rest > 0.0005) SDL_Delay(static_cast<Uint32>(rest * 1000.0));
}

void SdlHost::Impl::pace(double frameStart) { waitUntil(frameStart + kFrameSeconds); }

// ---- SdlHost ----

SdlHost::SdlHost(HostOptions options) : impl_(std::make_unique<Impl>(std::move(options))) { impl_->init(); }

SdlHost::~SdlHost() = default;

engine::Services SdlHost::services() {
  auto& i = *impl_;
  return engine::Services{i.log, *i.http, *i.files, *i.keys, *i.device, *i.screen, *i.audio, *i.video, i.trackFiles.get()};
}

platform::Device& SdlHost::device() { return *impl_->device; }
platform::Log& SdlHost::log() { return impl_->log; }
const std::filesystem::path& SdlHost::layoutDir() const { return impl_->layouts; }
const std::filesystem::path& SdlHost::assetsDir() const { return impl_->assets; }
const std::filesystem::path& SdlHost::dataDir() const { return impl_->data; }
void SdlHost::setTraditionalHook(std::function<bool()> traditional) { impl_->traditional = std::move(traditional); }
bool SdlHost::quitRequested() const { return impl_->closed || impl_->device->quitRequested(); }
engine::Vec2 SdlHost::canvasSize() const { return impl_->canvas(); }
std::string SdlHost::keyStoreBackend() const { return impl_->keys->backendName(); }
bool SdlHost::sleepNever() const { return impl_->screen->sleepNever(); }
std::string SdlHost::orientationRequest() const { return impl_->screen->orientationRequest(); }

void SdlHost::run(engine::Runtime& rt) {
  auto& i = *impl_;
  bool drawn = false;
  // While something moves, pictures are shown on a 60 Hz beat: each frame is worked out
  // first and then shown when its turn comes, so that a frame with more to draw (a new
  // video picture) comes no later than a frame with little. Without the beat the gap
  // between two pictures would grow by what the second costs more than the first.
  double due = -1;
  while (!quitRequested()) {
    const bool busy = rt.wantsNextFrame() || !drawn;
    // Nothing moves: sleep until an event, the next routine or call, or the caret blink.
    if (!busy) {
      i.waitForWork(rt);
      due = -1;
    }
    i.pump(rt);
    if (quitRequested()) break;
    i.runFrame(rt);
    i.draw(rt);
    if (busy && due > 0) i.waitUntil(due);
    SDL_RenderPresent(i.renderer);
    const double shownAt = i.now();
    if (!i.shown) {
      SDL_ShowWindow(i.window);
      i.shown = true;
    }
    if (i.options.framePresented) i.options.framePresented();
    drawn = true;
    // The next turn: one frame time on, on the beat unless this frame came too late for
    // it (then the beat starts again from now).
    due = due > 0 && shownAt - due < kFrameSeconds ? due + kFrameSeconds : shownAt + kFrameSeconds;
  }
}

void SdlHost::step(engine::Runtime& rt) {
  auto& i = *impl_;
  const double start = i.now();
  i.pump(rt);
  i.runFrame(rt);
  i.draw(rt);
  SDL_RenderPresent(i.renderer);
  if (!i.shown) {
    SDL_ShowWindow(i.window);
    i.shown = true;
  }
  if (i.options.framePresented) i.options.framePresented();
  i.pace(start);
}

bool SdlHost::screenshot(engine::Runtime& rt, const std::filesystem::path& png, std::string* error) {
  auto& i = *impl_;
  i.draw(rt);
  int w = 0, h = 0;
  SDL_GetRendererOutputSize(i.renderer, &w, &h);
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
  bool ok = s != nullptr;
  // The back buffer is read before it is presented: afterwards its content is undefined.
  if (ok) ok = SDL_RenderReadPixels(i.renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, s->pixels, s->pitch) == 0;
  if (ok) ok = IMG_SavePNG(s, png.c_str()) == 0;
  if (!ok && error) *error = SDL_GetError();
  if (s) SDL_FreeSurface(s);
  SDL_RenderPresent(i.renderer);
  return ok;
}

void SdlHost::injectPointer(engine::Vec2 at, bool down) {
  const SDL_Point p = impl_->toWindow(at);
  injectPointerMove(at);
  SDL_Event e{};
  e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
  e.button.windowID = impl_->windowId();
  e.button.button = SDL_BUTTON_LEFT;
  e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.button.clicks = 1;
  e.button.x = p.x;
  e.button.y = p.y;
  SDL_PushEvent(&e);
}

void SdlHost::injectPointerMove(engine::Vec2 at) {
  const SDL_Point p = impl_->toWindow(at);
  SDL_Event e{};
  e.type = SDL_MOUSEMOTION;
  e.motion.windowID = impl_->windowId();
  e.motion.x = p.x;
  e.motion.y = p.y;
  SDL_PushEvent(&e);
}

void SdlHost::injectWheel(engine::Vec2 at, float steps) {
  const SDL_Point p = impl_->toWindow(at);
  SDL_Event e{};
  e.type = SDL_MOUSEWHEEL;
  e.wheel.windowID = impl_->windowId();
  e.wheel.y = static_cast<Sint32>(std::lround(steps));
  e.wheel.preciseY = steps;
  e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
  e.wheel.mouseX = p.x;
  e.wheel.mouseY = p.y;
  SDL_PushEvent(&e);
}

void SdlHost::injectText(const std::string& utf8) {
  // One event carries fewer than 32 bytes; split between characters.
  size_t i = 0;
  while (i < utf8.size()) {
    size_t end = i;
    while (end < utf8.size()) {
      size_t len = 1;
      const auto c = static_cast<unsigned char>(utf8[end]);
      if (c >= 0xF0) len = 4;
      else if (c >= 0xE0) len = 3;
      else if (c >= 0xC0) len = 2;
      if (end + len - i >= SDL_TEXTINPUTEVENT_TEXT_SIZE) break;
      end += len;
    }
    if (end == i) break;
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    e.text.windowID = impl_->windowId();
    std::memcpy(e.text.text, utf8.data() + i, std::min(end, utf8.size()) - i);
    SDL_PushEvent(&e);
    i = end;
  }
}

void SdlHost::injectComposition(const std::string& utf8, int cursor) {
  SDL_Event e{};
  e.type = SDL_TEXTEDITING_EXT;
  e.editExt.windowID = impl_->windowId();
  e.editExt.text = SDL_strdup(utf8.c_str());
  e.editExt.start = cursor;
  e.editExt.length = 0;
  if (SDL_PushEvent(&e) != 1) SDL_free(e.editExt.text);
}

void SdlHost::injectKey(platform::Key key) {
  SDL_Scancode sc = SDL_SCANCODE_UNKNOWN;
  switch (key) {
    case platform::Key::Back: sc = SDL_SCANCODE_ESCAPE; break;
    case platform::Key::Tab: sc = SDL_SCANCODE_TAB; break;
    case platform::Key::Return: sc = SDL_SCANCODE_RETURN; break;
    case platform::Key::Backspace: sc = SDL_SCANCODE_BACKSPACE; break;
    case platform::Key::Space: sc = SDL_SCANCODE_SPACE; break;
    case platform::Key::Left: sc = SDL_SCANCODE_LEFT; break;
    case platform::Key::Right: sc = SDL_SCANCODE_RIGHT; break;
    case platform::Key::M: sc = SDL_SCANCODE_M; break;
    case platform::Key::F: sc = SDL_SCANCODE_F; break;
    case platform::Key::Other: sc = SDL_SCANCODE_Z; break;
  }
  for (const bool down : {true, false}) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.windowID = impl_->windowId();
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = sc;
    e.key.keysym.sym = SDL_GetKeyFromScancode(sc);
    SDL_PushEvent(&e);
  }
}

void SdlHost::resizeWindow(int width, int height) {
  SDL_SetWindowSize(impl_->window, std::max(width, 320), std::max(height, 180));
  SDL_PumpEvents();
}

}  // namespace vorn::backend
