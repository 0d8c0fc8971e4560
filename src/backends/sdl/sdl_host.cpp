#include "backends/sdl/sdl_host.h"

#include <SDL.h>
#include <SDL_image.h>
#include <SDL_ttf.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "backends/curl/curl_transport.h"
#include "backends/files/app_folders.h"
#include "backends/files/dir_file_store.h"
#include "backends/log/host_log.h"
#include "backends/mpris/mpris_controls.h"
#include "backends/mpv/mpv_video.h"
#include "backends/sdl/canvas_geometry.h"
#include "backends/sdl/cursors.h"
#include "backends/sdl/font_locator.h"
#include "backends/sdl/frame_pacer.h"
#include "backends/sdl/image_cache.h"
#include "backends/sdl/painter.h"
#include "backends/sdl/picture_drawer.h"
#include "backends/sdl/renderer_choice.h"
#include "backends/sdl/scene_renderer.h"
#include "backends/sdl/sdl_audio.h"
#include "backends/sdl/sdl_device.h"
#include "backends/sdl/sdl_events.h"
#include "backends/sdl/sdl_host_control.h"
#include "backends/sdl/sdl_screen.h"
#include "backends/sdl/text_cache.h"
#include "backends/sdl/text_input.h"
#include "backends/sdl/video_surfaces.h"
#include "backends/secret/key_stores.h"
#include "engine/track_cache.h"

namespace vorn::backend {

namespace {

// The app's folders below the user's data, state and cache homes: Vorn/CourseApp/.
constexpr const char* kOrganisation = "Vorn";
constexpr const char* kAppName = "CourseApp";

std::filesystem::path basePath() {
  char* base = SDL_GetBasePath();
  if (!base) throw HostError(std::string("cannot find the folder of the program: ") + SDL_GetError());
  std::filesystem::path p(base);
  SDL_free(base);
  return p;
}

// Makes `dir` and its missing parents private to the user (0700), as SDL does for the data folder.
void makePrivateDirs(const std::filesystem::path& dir, std::error_code& ec) {
  std::filesystem::path made;
  for (const auto& part : dir) {
    made /= part;
    if (std::filesystem::create_directory(made, ec))
      std::filesystem::permissions(made, std::filesystem::perms::owner_all, ec);
    if (ec) return;
  }
}

}  // namespace

struct SdlHost::Impl {
  HostOptions options;
  HostLog log;
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  bool softwareRenderer = false;
  bool vsync = false;
  std::filesystem::path resources, assets, layouts, data, tracks;
  std::unique_ptr<DirFileStore> files;
  std::unique_ptr<DirFileStore> trackFiles;  // the downloaded-track cache (tracks)
  std::unique_ptr<DesktopKeyStore> keys;
  std::unique_ptr<SdlDevice> device;
  std::unique_ptr<SdlScreen> screen;
  std::unique_ptr<CurlTransport> http;
  std::unique_ptr<SdlAudioDevice> audio;
  // mpv's threads and the media controls' D-Bus thread wake the sleeping frame loop with
  // one event at a time (wake()).
  Uint32 wakeEvent = static_cast<Uint32>(-1);
  std::atomic<bool> wakePending{false};
  // SDL waits for events without polling only on drivers with a wait of their own (X11,
  // Wayland, Windows, macOS); on the others (offscreen, dummy) SDL_WaitEventTimeout looks
  // every millisecond, a thousand wake-ups a second while a clip plays. There the loop
  // sleeps on this semaphore, which wake() posts, since the only events come from here.
  SDL_sem* wakeSem = nullptr;
  bool nativeWait = true;
  std::unique_ptr<MpvVideoDevice> video;
  std::unique_ptr<MprisControls> media;
  std::unique_ptr<VideoSurfaces> videoSurfaces;
  std::unique_ptr<Painter> painter;
  std::unique_ptr<TextCache> texts;
  std::unique_ptr<ImageCache> images;
  std::unique_ptr<SceneRenderer> sceneRenderer;
  std::unique_ptr<PictureDrawer> drawer;
  CanvasGeometry geometry;
  TextInput textInput;
  std::unique_ptr<Cursors> cursors;
  std::unique_ptr<EventTranslator> events;
  std::unique_ptr<FramePacer> pacer;
  std::unique_ptr<SdlHostControl> control;
  std::function<bool()> traditional;
  std::function<std::string()> title;
  std::string shownTitle;
  bool closed = false;
  bool shown = false;
  HostClock clock;
  double lastFrameReal = -1;

  explicit Impl(HostOptions o) : options(std::move(o)) {}
  ~Impl();
  void init();
  void startSdl();
  void openLogFile();
  void findFolders();
  void findTrackCache();
  void setIcon();
  SDL_Point openWindow();  // the window's size in points
  void makeBackends(SDL_Point windowSize);
  void makeDrawing(const CjkFonts& fonts);
  double now() const { return clock.now(); }
  void wake();  // from any thread: the frame loop's sleep ends
  void makeMediaControls();
  void handle(const SDL_Event& e, engine::Runtime& rt);
  void pump(engine::Runtime& rt);
  void runFrame(engine::Runtime& rt);
  void draw(engine::Runtime& rt);
  double present();  // shows the window the first time; returns when it presented
  void showBackBuffer();
  // Sleeps until an event, a deadline of the app or `until` (host clock; < 0 none).
  void waitForWork(engine::Runtime& rt, double until = -1);
  void loop(engine::Runtime& rt, double until);
};

SdlHost::Impl::~Impl() {
  media.reset();  // its D-Bus thread stops before the wake event goes with SDL
  audio.reset();  // closes the mixer before SDL goes
  control.reset();
  drawer.reset();
  sceneRenderer.reset();
  videoSurfaces.reset();
  images.reset();
  texts.reset();
  painter.reset();
  events.reset();
  cursors.reset();
  if (renderer) SDL_DestroyRenderer(renderer);
  if (window) SDL_DestroyWindow(window);
  if (wakeSem) SDL_DestroySemaphore(wakeSem);
  if (TTF_WasInit()) TTF_Quit();
  IMG_Quit();
  SDL_Quit();
}

void SdlHost::Impl::init() {
  startSdl();
  findFolders();
  std::string why;
  const auto fonts = locateCjkFonts(&why);
  if (!fonts) throw HostError(why);
  const SDL_Point size = openWindow();
  makeBackends(size);
  makeDrawing(*fonts);
}

void SdlHost::Impl::startSdl() {
#if defined(__GLIBC__)
  // glibc gives each thread that allocates an arena of its own, up to eight per core, and
  // every arena keeps what was freed in it. A playing clip brings a dozen mpv threads,
  // which allocate a few times per picture; two arenas serve them and the image
  // decoders with about 5 MiB less held.
  mallopt(M_ARENA_MAX, 2);
  // Blocks of 128 KiB and more (decoded pictures, the decoders' frame pools, the demuxer's
  // packets) come from their own mappings and go back when freed. glibc would otherwise
  // raise that limit to the largest block freed so far, after which every clip's
  // pictures are carved out of the arenas and what a clip leaves there, scattered, is
  // held on through the next: about 20 MiB more over a unit's clips played in a row.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
  openLogFile();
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
  clock.reset();
}

// The log file a school's IT person can send: bounded in size, private, in the user's
// state folder (~/.local/state/Vorn/CourseApp/vorn.log) beside the data folder SDL
// picks below the data home; where the data folder is given (the driver, tests,
// benchmarks), in that folder, so that they never write into the real home.
void SdlHost::Impl::openLogFile() {
  RotatingLogFile file = RotatingLogFile::forApp(kOrganisation, kAppName);
  if (!options.dataDir.empty()) {
    file.home = options.dataDir;
    file.folder.clear();
  }
  std::string why;
  if (!log.alsoToRotatingFile(file, &why))
    log.warn("cannot open the log file " + file.path().string() + " (" + why + "); the log goes to stderr only");
}

void SdlHost::Impl::findFolders() {
  // The app's own files come from its own prefix (bin/../share/<name>) or, in the build
  // tree, from beside the program: never from a path of the build machine.
  resources = options.resourceDir.empty() ? findResourceDir(basePath(), VORN_DATA_FROM_PROGRAM) : options.resourceDir;
  assets = resources / "assets";
  layouts = resources / "layouts";
  std::error_code ec;
  if (!std::filesystem::is_directory(layouts, ec))
    throw HostError("the app's layouts folder is missing: " + layouts.string());
  if (!std::filesystem::is_directory(assets, ec))
    log.warn("the app's assets folder is missing (" + assets.string() + "); images are placeholders");

  if (!options.dataDir.empty()) {
    data = options.dataDir;
    if (std::filesystem::create_directories(data, ec))
      std::filesystem::permissions(data, std::filesystem::perms::owner_all, ec);  // private, like SDL's own
    if (ec) throw HostError("cannot create the data folder " + data.string() + ": " + ec.message());
  } else {
    // ~/.local/share/Vorn/CourseApp/ (XDG_DATA_HOME), made 0700 by SDL.
    char* pref = SDL_GetPrefPath(kOrganisation, kAppName);
    if (!pref) throw HostError(std::string("cannot find a folder for the app's data: ") + SDL_GetError());
    data = pref;
    SDL_free(pref);
  }
  findTrackCache();
}

void SdlHost::Impl::findTrackCache() {
  // A data folder given by the caller (the driver, tests) keeps its cache inside it.
  if (!options.trackCacheDir.empty() || !options.dataDir.empty()) {
    tracks = options.trackCacheDir.empty() ? data / "tracks" : options.trackCacheDir;
    return;
  }
  // ~/.cache/Vorn/CourseApp/tracks (XDG_CACHE_HOME): what a desktop may clear or leave out
  // of a backup. Versions before kept it in the data folder; that one is moved here once.
  const std::filesystem::path home = userCacheHome(std::getenv("XDG_CACHE_HOME"), std::getenv("HOME"));
  std::error_code ec;
  if (!home.empty()) makePrivateDirs(home / kOrganisation / kAppName, ec);
  if (home.empty() || ec) {
    log.warn("no cache folder for the downloaded tracks" + (ec ? " (" + ec.message() + ")" : std::string()) +
             "; they stay in the data folder");
    tracks = data / "tracks";
    return;
  }
  tracks = home / kOrganisation / kAppName / "tracks";
  switch (adoptOldCache(data / "tracks", tracks)) {
    case OldCache::None: break;
    case OldCache::Moved: log.info("the track cache moved to " + tracks.string()); break;
    case OldCache::Dropped: log.info("the old track cache in the data folder was removed"); break;
    case OldCache::Left: log.warn("the old track cache in the data folder could not be removed"); break;
  }
}

void SdlHost::Impl::setIcon() {
  // The packaged application icon; without it the desktop shows its default one.
  const std::filesystem::path icon = assets / "app" / "icon_128.png";
  SDL_Surface* surface = IMG_Load(icon.string().c_str());
  if (!surface) {
    log.warn("no window icon (" + icon.string() + "): " + IMG_GetError());
    return;
  }
  SDL_SetWindowIcon(window, surface);
  SDL_FreeSurface(surface);
}

SDL_Point SdlHost::Impl::openWindow() {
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
  shownTitle = options.windowTitle;
  setIcon();
  const RendererChoice choice = chooseRenderer(window, options.headless);
  renderer = choice.renderer;
  if (!renderer) throw HostError(std::string("cannot draw in the window: ") + SDL_GetError());
  softwareRenderer = choice.software;
  vsync = choice.vsync;
  SDL_RendererInfo info{};
  SDL_GetRendererInfo(renderer, &info);
  SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
  log.info(std::string("video: ") + SDL_GetCurrentVideoDriver() + ", renderer " + info.name +
           (vsync ? " with vsync" : ""));
  geometry = {window, renderer};
  return {w, h};
}

void SdlHost::Impl::makeBackends(SDL_Point size) {
  files = std::make_unique<DirFileStore>(data);
  // A track file is a whole MP3 (a 10-minute lesson at 128 kbps is about 10 MB).
  trackFiles = std::make_unique<DirFileStore>(tracks, engine::TrackCache::kMaxEntryBytes,
                                              DirFileStore::Durability::Replaceable);
  keys = std::make_unique<DesktopKeyStore>(data / "keys", log,
                                           options.secretService ? DesktopKeyStore::Mode::Auto
                                                                 : DesktopKeyStore::Mode::FileOnly);
  device = std::make_unique<SdlDevice>(log, options.urlOpener);
  screen = std::make_unique<SdlScreen>(window, renderer, log, size.x, size.y);
  http = std::make_unique<CurlTransport>(log, options.extraCaPem, options.httpLimits);
  audio = std::make_unique<SdlAudioDevice>(log, options.headless);
  wakeEvent = SDL_RegisterEvents(1);
  const std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
  nativeWait = driver == "x11" || driver == "wayland" || driver == "windows" || driver == "cocoa";
  if (!nativeWait) wakeSem = SDL_CreateSemaphore(0);
  video = std::make_unique<MpvVideoDevice>(log, MpvSettings{options.extraCaPem, options.httpLimits, !options.headless, options.videoLibrary},
                                           [this] { wake(); });
  makeMediaControls();
}

void SdlHost::Impl::wake() {
  if (wakeEvent == static_cast<Uint32>(-1) || wakePending.exchange(true)) return;
  SDL_Event ev{};
  ev.type = wakeEvent;
  SDL_PushEvent(&ev);
  if (wakeSem) SDL_SemPost(wakeSem);
}

// The desktop's media controls. Nothing touches the bus before a player opens, and then
// only its own thread does, so start-up does not wait for it.
void SdlHost::Impl::makeMediaControls() {
  MprisSettings s;
  s.busAddress = options.sessionBus ? *options.sessionBus
                                    : sessionBusAddress(std::getenv("DBUS_SESSION_BUS_ADDRESS"), std::getenv("XDG_RUNTIME_DIR"));
  s.identity = [this] { return title ? title() : options.windowTitle; };
  s.desktopEntry = VORN_DESKTOP_ENTRY;
  media = std::make_unique<MprisControls>(log, std::move(s), [this] { wake(); });
}

void SdlHost::Impl::makeDrawing(const CjkFonts& fonts) {
  painter = std::make_unique<Painter>(renderer);
  painter->setSoftware(softwareRenderer);
  texts = std::make_unique<TextCache>(renderer, fonts);
  images = std::make_unique<ImageCache>(renderer, assets, log);
  sceneRenderer = std::make_unique<SceneRenderer>(*painter, *texts, *images);
  videoSurfaces = std::make_unique<VideoSurfaces>(renderer);
  sceneRenderer->setVideoSurfaces(videoSurfaces.get());
  drawer = std::make_unique<PictureDrawer>(renderer, softwareRenderer, *painter, *images, *sceneRenderer, *videoSurfaces);
  pacer = std::make_unique<FramePacer>(clock, vsync, *http);
  control = std::make_unique<SdlHostControl>(geometry, [this](engine::Runtime& rt) { draw(rt); });

  cursors = std::make_unique<Cursors>();
  events = std::make_unique<EventTranslator>(geometry, textInput, *cursors);
  // Text input runs only while an input has the focus.
  SDL_StopTextInput();
}

void SdlHost::Impl::handle(const SDL_Event& e, engine::Runtime& rt) {
  if (events->translate(e, rt, now())) return;
  switch (e.type) {
    case SDL_QUIT:
      closed = true;
      break;
    case SDL_WINDOWEVENT:
      if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
        // Text and corners are rendered for the output size; a new size needs new ones.
        texts->clear();
        painter->dropCaches();
        drawer->invalidate();
      }
      break;
    case SDL_RENDER_TARGETS_RESET:
      drawer->invalidate();
      break;
    case SDL_RENDER_DEVICE_RESET:
      // Every texture is gone with the device.
      texts->clear();
      images->clear();
      videoSurfaces->clear();
      painter->dropCaches();
      drawer->dropTexture();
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

void SdlHost::Impl::runFrame(engine::Runtime& rt) {
  const double real = now();
  const double dt = lastFrameReal < 0 ? FramePacer::kFrameSeconds : std::max(0.0, real - lastFrameReal);
  lastFrameReal = real;
  rt.frame({dt, real}, events->input());
  events->input().endFrame();
  textInput.sync(rt, now());
}

void SdlHost::Impl::draw(engine::Runtime& rt) {
  if (title) {
    std::string wanted = title();
    if (wanted != shownTitle) {
      SDL_SetWindowTitle(window, wanted.c_str());
      shownTitle = std::move(wanted);
    }
  }
  DrawState state;
  state.script = traditional && traditional() ? Script::Traditional : Script::Simplified;
  state.composition = textInput.composition();
  state.compositionCursor = textInput.compositionCursor();
  if (drawer->draw(rt, geometry.canvas(), state, textInput.caretOn(now())))
    textInput.placeCandidateWindow(sceneRenderer->focusedInputRect(), geometry);
}

// Hands the back buffer to the window system. On SDL's software renderer the back buffer
// is the window's surface, which keeps its pixels from one present to the next: only the
// rectangles the drawer changed go to the window system (none when nothing changed),
// instead of the whole window each time.
void SdlHost::Impl::showBackBuffer() {
  const std::vector<SDL_Rect>* rects = shown && softwareRenderer ? drawer->changedRects() : nullptr;
  if (!rects) {
    SDL_RenderPresent(renderer);
    return;
  }
  SDL_RenderFlush(renderer);
  if (!rects->empty() && SDL_UpdateWindowSurfaceRects(window, rects->data(), static_cast<int>(rects->size())) != 0)
    SDL_RenderPresent(renderer);
}

double SdlHost::Impl::present() {
  showBackBuffer();
  const double shownAt = now();
  if (!shown) {
    SDL_ShowWindow(window);
    shown = true;
  }
  control->framePresented();
  return shownAt;
}

void SdlHost::Impl::waitForWork(engine::Runtime& rt, double until) {
  double wake = rt.nextDeadline();
  const double caret = textInput.nextCaretToggle(now());
  if (caret >= 0 && (wake < 0 || caret < wake)) wake = caret;
  if (until >= 0 && (wake < 0 || until < wake)) wake = until;
  SDL_Event e;
  int got = 0;
  if (wakeSem) {
    for (;;) {
      // Also a signal's quit (SDL's SIGINT handler), which shows only at a pump: the
      // sleep looks again every quarter of a second.
      if (SDL_PollEvent(&e)) return handle(e, rt);
      constexpr double kLongestMs = 250;
      const double ms = wake < 0 ? kLongestMs : std::min(kLongestMs, std::ceil((wake - now()) * 1000.0));
      if (ms <= 0 || SDL_SemWaitTimeout(wakeSem, static_cast<Uint32>(ms)) == 0) return;
    }
  }
  if (wake < 0) {
    got = SDL_WaitEvent(&e);
  } else {
    const double ms = std::ceil((wake - now()) * 1000.0);
    if (ms <= 0) return;
    got = SDL_WaitEventTimeout(&e, static_cast<int>(std::min(ms, static_cast<double>(INT_MAX))));
  }
  if (got) handle(e, rt);
}

// ---- SdlHost ----

SdlHost::SdlHost(HostOptions options) : impl_(std::make_unique<Impl>(std::move(options))) { impl_->init(); }

SdlHost::~SdlHost() = default;

engine::Services SdlHost::services() {
  auto& i = *impl_;
  return engine::Services{i.log,    *i.http,  *i.files, *i.keys, *i.device, *i.screen,
                          *i.audio, *i.video, i.trackFiles.get(), i.media.get()};
}

platform::Device& SdlHost::device() { return *impl_->device; }
platform::Log& SdlHost::log() { return impl_->log; }
HostControl& SdlHost::control() { return *impl_->control; }
const std::filesystem::path& SdlHost::layoutDir() const { return impl_->layouts; }
const std::filesystem::path& SdlHost::assetsDir() const { return impl_->assets; }
const std::filesystem::path& SdlHost::dataDir() const { return impl_->data; }
const std::filesystem::path& SdlHost::trackCacheDir() const { return impl_->tracks; }
void SdlHost::setTitleHook(std::function<std::string()> title) { impl_->title = std::move(title); }
void SdlHost::setTraditionalHook(std::function<bool()> traditional) { impl_->traditional = std::move(traditional); }
bool SdlHost::quitRequested() const { return impl_->closed || impl_->device->quitRequested(); }
engine::Vec2 SdlHost::canvasSize() const { return impl_->geometry.canvas(); }
std::string SdlHost::keyStoreBackend() const { return impl_->keys->backendName(); }
bool SdlHost::sleepNever() const { return impl_->screen->sleepNever(); }
std::string SdlHost::orientationRequest() const { return impl_->screen->orientationRequest(); }

void SdlHost::run(engine::Runtime& rt) { impl_->loop(rt, -1); }

void SdlHost::runFor(engine::Runtime& rt, double seconds) { impl_->loop(rt, impl_->now() + std::max(0.0, seconds)); }

void SdlHost::Impl::loop(engine::Runtime& rt, double until) {
  auto& i = *this;
  bool drawn = false;
  // While something moves, pictures are shown on a 60 Hz beat: each frame is worked out
  // first and then shown when its turn comes, so that a frame with more to draw (a new
  // video picture) comes no later than a frame with little. Without the beat the gap
  // between two pictures would grow by what the second costs more than the first.
  double due = -1;
  auto quit = [&] { return closed || device->quitRequested(); };
  while (!quit() && (until < 0 || now() < until)) {
    const bool busy = rt.frameDueNow() || !drawn;
    // Nothing moves: sleep until an event, the next routine, call or paced frame, or the
    // caret blink.
    if (!busy) {
      i.waitForWork(rt, until);
      due = -1;
      if (until >= 0 && now() >= until) break;
    }
    i.pump(rt);
    if (quit()) break;
    i.runFrame(rt);
    i.draw(rt);
    if (busy && due > 0) i.pacer->waitUntil(due);
    const double shownAt = i.present();
    drawn = true;
    due = FramePacer::nextTurn(due, shownAt);
  }
}

void SdlHost::step(engine::Runtime& rt) {
  auto& i = *impl_;
  const double start = i.now();
  i.pump(rt);
  i.runFrame(rt);
  i.draw(rt);
  i.present();
  i.pacer->pace(start);
}

}  // namespace vorn::backend
