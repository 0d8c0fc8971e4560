#pragma once
// What the driver's `dump` command writes: the scene's object tree with each object's
// bindings, and the app-wide state records, as JSON. See README.md for the format.

#include <nlohmann/json.hpp>

#include "core/state.h"
#include "engine/track_loader.h"
#include "engine/node.h"
#include "engine/scene.h"

namespace vorn::driver {

// Buttons, inputs, sliders and scroll views: the objects that take the pointer.
bool isControl(const engine::Node& n);

// {"call": name} or {"call": name, "arg": value} with the argument in its own kind (int,
// float or string); null for no binding.
nlohmann::json dumpBinding(const engine::HandlerRef& h);

// The object and everything below it; `canvas` is the canvas size for the rectangles.
nlohmann::json dumpNode(engine::Node& n, engine::Vec2 canvas);

// The scene's playback components in creation order: per component `url`, `prepared`,
// `playing`, `buffering`, `time`, `length` (seconds), `lastError` (text of its last
// error, "" when none since it last prepared), `output` (path of the video object that
// shows its pictures, null when none) and `pictures` (how many it has decoded so far, so
// a test can see frames advance).
nlohmann::json dumpVideos(engine::Scene& scene);

// The scene's audio outputs in creation order: per output `clip` (download address of its
// clip, "" when none), `fromCache` (its bytes were the track cache's copy), `playing`, `paused`, `time` and `length` (seconds), `volume`, `mute`.
nlohmann::json dumpAudios(engine::Scene& scene);

// Audio downloads in flight, oldest first: per download `url`, `received` (bytes so far)
// and `total` (the announced length, -1 while unknown).
nlohmann::json dumpAudioDownloads(const engine::TrackLoader& tracks);

// {"app": {...}, "player": {...}, "books": {...}, "calendars": {...}}: every field under
// its name in core/state.h, except the password `player.pwd`, which is never dumped.
nlohmann::json dumpState(const SharedState& s);

// What the screen on show makes of the viewing progress (ProgressData), field by field:
// `clip`, `abLoopA`, `abLoopB`, `resumeFrom`, `watched`.
nlohmann::json dumpProgress(const ProgressData& p);

// A dump as the file holds it: indented by two, non-ASCII text as UTF-8. Text that is not
// UTF-8 (a server may send any bytes) is written with U+FFFD for each bad sequence rather
// than ending the script.
std::string dumpText(const nlohmann::json& dump);

}  // namespace vorn::driver
