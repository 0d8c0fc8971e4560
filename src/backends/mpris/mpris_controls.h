#pragma once
// Implements: platform::MediaControls (platform/media_controls.h).
//
// The desktop's media controls over MPRIS (org.mpris.MediaPlayer2 and
// org.mpris.MediaPlayer2.Player on /org/mpris/MediaPlayer2) on the session bus, with
// GLib's GDBus. While a player screen is open the app owns the bus name
// org.mpris.MediaPlayer2.vorn_app.instance<pid>; it is released when the screen closes.
//
// Threading: D-Bus runs on a thread of its own with its own GMainContext, started when a
// player first opens, so neither start-up nor a frame ever waits for the bus: connecting,
// answering property reads (from the last published state) and emitting
// PropertiesChanged all happen there. Method calls become actions in a queue, and the
// wake function (given by the host) ends the frame loop's sleep so that the next frame
// takes them; a paused player asks for no frames and would otherwise hear nothing. The
// main thread only swaps values under a mutex. Log lines of the D-Bus thread are queued
// too and written by the main thread at its next call, so the log sees one thread.
//
// Without a session bus (no address, or none reachable) nothing is registered, the log
// says so once, and every call is cheap and without effect. No GLib type appears here.
//
// Lifetime: the host's. The destructor stops the thread (the name goes with the
// connection).

#include <functional>
#include <memory>
#include <string>

#include "platform/log.h"
#include "platform/media_controls.h"

namespace vorn::backend {

struct MprisSettings {
  // The session bus (a D-Bus address); empty: there is none.
  std::string busAddress;
  // What the desktop calls the player (Identity), asked when a player opens.
  std::function<std::string()> identity;
  // The desktop entry's name without ".desktop" (DesktopEntry).
  std::string desktopEntry;
};

// The session bus's address as a desktop session gives it: DBUS_SESSION_BUS_ADDRESS,
// else the socket "bus" in XDG_RUNTIME_DIR when it exists; empty: no session bus. (GLib's
// own lookup would fall back to starting a bus through dbus-launch.)
std::string sessionBusAddress(const char* envAddress, const char* runtimeDir);

class MprisControls : public platform::MediaControls {
 public:
  MprisControls(platform::Log& log, MprisSettings settings, std::function<void()> wake);
  ~MprisControls() override;
  MprisControls(const MprisControls&) = delete;
  MprisControls& operator=(const MprisControls&) = delete;

  void open() override;
  void close() override;
  void publish(const platform::MediaState& state) override;
  std::vector<platform::MediaAction> takeActions() override;

  // The bus name the app asks for ("org.mpris.MediaPlayer2.vorn_app.instance<pid>").
  std::string busName() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vorn::backend
