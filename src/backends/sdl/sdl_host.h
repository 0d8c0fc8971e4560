#pragma once
// Implements: platform::Input (the host's per-frame input), platform::Screen
// (sdl_screen.h), platform::Device (sdl_device.h), platform::AudioDevice (sdl_audio.h),
// HostControl (sdl_host_control.h: synthetic input, screenshots, frame marks); and puts
// them together with the other backends' seams (the media controls of mpris/ among them)
// into engine::Services.
//
// The host in parts: renderer_choice (which renderer), sdl_events (event translation),
// text_input (focus, composition, caret), cursors, picture_drawer (damage drawing),
// frame_pacer (60 Hz pacing); this file keeps the set-up and the run loop.
//
// The real host: an SDL window with its renderer and input, and the real backends of
// every platform seam (curl HTTP, files and key store in the per-user data directory,
// desktop device services). It runs the runtime's frames: at display rate while
// something moves, otherwise asleep until the next event, deadline or caret blink.
//
// No SDL, curl or libsecret type appears here, so the app and the driver need none.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "backends/sdl/host_control.h"
#include "engine/runtime.h"
#include "engine/services.h"
#include "platform/http.h"
#include "platform/input.h"

namespace vorn::backend {

class HostError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct HostOptions {
  std::string extraCaPem;              // CA certificates trusted besides the system's (PEM)
  platform::HttpLimits httpLimits;     // connect time-out, low-speed rule and reply caps of every request
  std::filesystem::path dataDir;       // empty: the per-user data directory of the app
  std::filesystem::path resourceDir;   // empty: the installed share/<name>/ of the program's prefix,
                                       // else the program's folder (assets/, layouts/)
  // Downloaded tracks. Empty: data/tracks/ when dataDir is given, else the user's cache
  // folder, ~/.cache/Vorn/CourseApp/tracks/ (an old data/tracks/ is moved there once).
  std::filesystem::path trackCacheDir;
  int windowWidth = 1280;              // window size in screen points
  int windowHeight = 720;
  std::string windowTitle = "Vorn";    // until the title hook names the app
  bool headless = false;               // offscreen video, software rendering, no sound device
  bool secretService = true;           // false: keys only in files of the data directory
  std::filesystem::path logFile;       // empty: stderr only
  std::string videoLibrary;            // libmpv to open; empty: the system's libmpv.so.2
  // The session bus of the desktop's media controls (MPRIS), a D-Bus address; nullopt: the
  // environment's (DBUS_SESSION_BUS_ADDRESS, else $XDG_RUNTIME_DIR/bus); "": none.
  std::optional<std::string> sessionBus;
  // Hands a checked http(s) URL to the browser; empty: the desktop's browser (SDL_OpenURL).
  std::function<bool(const std::string& url)> urlOpener;
};

class SdlHost {
 public:
  explicit SdlHost(HostOptions options);  // throws HostError
  ~SdlHost();
  SdlHost(const SdlHost&) = delete;
  SdlHost& operator=(const SdlHost&) = delete;

  engine::Services services();
  platform::Device& device();
  platform::Log& log();
  const std::filesystem::path& layoutDir() const;
  const std::filesystem::path& assetsDir() const;
  const std::filesystem::path& dataDir() const;
  const std::filesystem::path& trackCacheDir() const;
  // Which font face to draw with: true for the Traditional one. Asked at every draw.
  void setTraditionalHook(std::function<bool()> traditional);
  // The window's title, asked before every draw (the edition's name of the app).
  void setTitleHook(std::function<std::string()> title);

  // Shows the window and runs frames until the app quits or the window is closed.
  void run(engine::Runtime& runtime);
  // The same loop for `seconds` of real time (or until the app quits), for the driver's
  // `run`: frames only when the app asks for them, as the app itself runs.
  void runFor(engine::Runtime& runtime, double seconds);

  // ---- stepping, for the driver ----
  // Handles queued events, runs one frame and draws it, paced to about 60 frames a second.
  void step(engine::Runtime& runtime);
  bool quitRequested() const;
  // Synthetic input, screenshots and frame marks (host_control.h).
  HostControl& control();
  // The canvas as the window's current size makes it.
  engine::Vec2 canvasSize() const;
  // "secret-service" or "file" once the key store was used, else "".
  std::string keyStoreBackend() const;
  // The screen's sleep setting and orientation request (SdlScreen::orientationRequest).
  bool sleepNever() const;
  std::string orientationRequest() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vorn::backend
