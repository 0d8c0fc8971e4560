/*
 * Describes the scene, its media and the shared state as JSON values, which dumpText turns into
 * text. dumpNode walks the node tree recursively, while the other functions each cover one list or
 * record. Passwords are kept out at two places: dumpNode masks password inputs, and dumpPlayer
 * leaves the field out. The json type used here sorts object keys by name, so the order of the
 * assignments does not show in the output.
 */
#include "driver/dump.h"

#include <charconv>

namespace vorn::driver {

using nlohmann::json;

namespace {

// The switch has no default, so that a compiler can warn when a new kind lacks a name; "?" is left
// for a value outside the enum.
const char* kindName(engine::NodeKind k) {
  switch (k) {
    case engine::NodeKind::Panel: return "panel";
    case engine::NodeKind::Image: return "image";
    case engine::NodeKind::Text: return "text";
    case engine::NodeKind::Button: return "button";
    case engine::NodeKind::Input: return "input";
    case engine::NodeKind::Slider: return "slider";
    case engine::NodeKind::Scroll: return "scroll";
    case engine::NodeKind::Video: return "video";
  }
  return "?";
}

// Counts code points by skipping continuation bytes, whose top bits are 10: "é" is the bytes C3
// A9, and only C3 is counted.
size_t utf8Count(const std::string& s) {
  size_t n = 0;
  for (char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

// A float as the layout wrote it (0.1, not 0.10000000149011612): the shortest text that
// reads back as the same float, taken as a double.
json floatValue(float v) {
  char buf[32];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  if (ec != std::errc()) return static_cast<double>(v);
  return std::stod(std::string(buf, end));
}

}  // namespace

bool isControl(const engine::Node& n) {
  return n.kind() == engine::NodeKind::Button || n.kind() == engine::NodeKind::Input ||
         n.kind() == engine::NodeKind::Slider || n.kind() == engine::NodeKind::Scroll;
}

// "arg" is written only when the handler holds an int, a float or a string; otherwise the key is
// absent.
json dumpBinding(const engine::HandlerRef& h) {
  if (h.empty()) return nullptr;
  json j = json::object();
  j["call"] = h.call;
  if (const auto* i = std::get_if<int>(&h.arg)) j["arg"] = *i;
  else if (const auto* f = std::get_if<float>(&h.arg)) j["arg"] = floatValue(*f);
  else if (const auto* s = std::get_if<std::string>(&h.arg)) j["arg"] = *s;
  return j;
}

json dumpNode(engine::Node& n, engine::Vec2 canvas) {
  json j;
  j["name"] = n.name();
  j["kind"] = kindName(n.kind());
  if (!n.tag().empty()) j["tag"] = n.tag();
  j["active"] = n.activeSelf();
  // Can be false while "active" is true, when a parent is inactive.
  j["visible"] = n.activeInHierarchy();
  const engine::Rect r = engine::worldRect(n, canvas);
  j["rect"] = {r.x, r.y, r.w, r.h};
  // This branch must come before the general one, which would write the text as typed.
  if (n.kind() == engine::NodeKind::Input && n.password()) {
    // What the screen shows, not the password.
    std::string masked;
    // One dot for each code point, not each byte: "aé1" is four bytes long but shows three dots,
    // and textLength is 3.
    for (size_t i = 0, c = utf8Count(n.text()); i < c; ++i) masked += "\u25CF";
    j["text"] = masked;
    j["password"] = true;
    j["textLength"] = utf8Count(n.text());
  } else if (!n.text().empty() || n.kind() == engine::NodeKind::Text || n.kind() == engine::NodeKind::Input) {
    // Text and Input nodes come here even when empty, so their "text" key is present either way;
    // other kinds have it only when there is something to show.
    j["text"] = n.text();
  }
  if (!n.image().empty()) j["image"] = n.image();
  if (isControl(n)) j["interactable"] = n.interactable();
  if (n.kind() == engine::NodeKind::Slider) j["value"] = n.value();
  if (n.kind() == engine::NodeKind::Scroll) j["scroll"] = n.normalizedPosition().y;
  if (n.scale() != engine::Vec3{}) j["scale"] = {n.scale().x, n.scale().y, n.scale().z};
  if (n.rotation() != 0) j["rotation"] = n.rotation();
  // The pairs hold pointers to the node's own handlers, so none is copied. Empty handlers get no
  // key.
  for (const auto& [key, h] : {std::pair{"onClick", &n.onClick}, std::pair{"onValueChanged", &n.onValueChanged},
                               std::pair{"onPointerDown", &n.onPointerDown}, std::pair{"onPointerUp", &n.onPointerUp}})
    if (!h->empty()) j[key] = dumpBinding(*h);
  json kids = json::array();
  // Inactive children are dumped too, in their order under the parent, and measured against the
  // same canvas.
  for (auto& c : n.children()) kids.push_back(dumpNode(*c, canvas));
  if (!kids.empty()) j["children"] = std::move(kids);
  return j;
}

// Field by field, so that a name in the dump is the name in core/state.h.
#define VORN_FIELD(rec, f) out[#f] = rec.f

json dumpVideos(engine::Scene& scene) {
  json out = json::array();
  for (auto& slot : scene.videos()) {
    const platform::VideoPlayback& v = *slot.playback;
    // A braced list whose items are all pairs starting with a string becomes a JSON object. Both
    // arms of "output" are wrapped in json to give them one type, with null for a missing output.
    out.push_back({{"url", v.url()},
                   {"prepared", v.isPrepared()},
                   {"playing", v.isPlaying()},
                   {"buffering", v.isBuffering()},
                   {"time", v.time()},
                   {"length", v.length()},
                   {"lastError", slot.lastError},
                   {"output", slot.output ? json(slot.output->path()) : json(nullptr)},
                   {"pictures", v.picture().serial},
                   {"speed", v.speed()}});
  }
  return out;
}

json dumpAudios(engine::Scene& scene) {
  json out = json::array();
  for (const auto& a : scene.audios()) {
    // An audio source may have no clip: it is still listed, with an empty name, fromCache false
    // and length 0.
    const auto clip = a->clip();
    out.push_back({{"clip", clip ? clip->origin() : std::string()},
                   {"fromCache", clip && clip->fromCache()},
                   {"playing", a->isPlaying()},
                   {"paused", a->isPaused()},
                   {"time", a->time()},
                   {"length", clip ? clip->length() : 0.0},
                   {"volume", a->volume()},
                   {"mute", a->mute()},
                   {"speed", a->speed()}});
  }
  return out;
}

json dumpAudioDownloads(const engine::TrackLoader& tracks) {
  json out = json::array();
  for (const auto& d : tracks.downloads()) {
    // Read once, so that both numbers come from the same reading. Without progress, received is 0
    // and total is -1, which can't be mistaken for an empty file.
    const auto p = d->progress();
    out.push_back({{"url", d->url()},
                   {"received", p ? p->received : 0},
                   {"total", p ? p->total : -1}});
  }
  return out;
}

namespace {

// A field added to AppData does not appear by itself; it needs its own line here. The same goes
// for the other records below.
json dumpApp(const AppData& a) {
  json out;
  VORN_FIELD(a, version);
  VORN_FIELD(a, versionName);
  VORN_FIELD(a, versionNowName);
  VORN_FIELD(a, language);
  VORN_FIELD(a, deviceOs);
  VORN_FIELD(a, deviceId);
  VORN_FIELD(a, deviceOsVer);
  VORN_FIELD(a, isError);
  VORN_FIELD(a, isErrorMsg);
  VORN_FIELD(a, isRemember);
  VORN_FIELD(a, urlCN);
  VORN_FIELD(a, urlTW);
  VORN_FIELD(a, checkTime);
  VORN_FIELD(a, isCardCover);
  VORN_FIELD(a, isFullScreen);
  VORN_FIELD(a, screenWidth);
  VORN_FIELD(a, screenHeight);
  VORN_FIELD(a, screenWinWidth);
  VORN_FIELD(a, screenWinHeight);
  return out;
}

// No `pwd`: the dump goes into test logs and files; the password stays in the app.
json dumpPlayer(const PlayerData& p) {
  json out;
  VORN_FIELD(p, uid);
  VORN_FIELD(p, name);
  VORN_FIELD(p, expiry);
  VORN_FIELD(p, type);
  return out;
}

// Values keep their types: the default bookA comes out as the string "0", the default bookPno as
// the number 0.
json dumpBooks(const BooksData& b) {
  json out;
  VORN_FIELD(b, bookselect);
  VORN_FIELD(b, bookno);
  VORN_FIELD(b, bookpage);
  VORN_FIELD(b, cancelpage);
  VORN_FIELD(b, playPage);
  VORN_FIELD(b, playVideo);
  VORN_FIELD(b, videoUrl);
  VORN_FIELD(b, updateUrl);
  VORN_FIELD(b, bookA);
  VORN_FIELD(b, bookB);
  VORN_FIELD(b, bookC);
  VORN_FIELD(b, bookD);
  VORN_FIELD(b, bookE);
  VORN_FIELD(b, bookF);
  VORN_FIELD(b, bookPA);
  VORN_FIELD(b, bookAA);
  VORN_FIELD(b, bookPno);
  VORN_FIELD(b, bookAno);
  VORN_FIELD(b, bookTSno);
  VORN_FIELD(b, bookEFLno);
  VORN_FIELD(b, tsVideoUrl);
  VORN_FIELD(b, tsVideoName);
  VORN_FIELD(b, eflTypeName);
  VORN_FIELD(b, eflType1Num);
  VORN_FIELD(b, eflType2Num);
  VORN_FIELD(b, eflType3Num);
  VORN_FIELD(b, eflType4Num);
  VORN_FIELD(b, eflType5Num);
  VORN_FIELD(b, eflType6Num);
  VORN_FIELD(b, eflType1Name);
  VORN_FIELD(b, eflType2Name);
  VORN_FIELD(b, eflType3Name);
  VORN_FIELD(b, eflType4Name);
  VORN_FIELD(b, eflType5Name);
  VORN_FIELD(b, eflType6Name);
  return out;
}

json dumpCalendars(const CalendarsData& c) {
  json out;
  VORN_FIELD(c, year);
  VORN_FIELD(c, month);
  VORN_FIELD(c, day);
  VORN_FIELD(c, nowYear);
  VORN_FIELD(c, nowMonth);
  VORN_FIELD(c, nowDay);
  return out;
}

}  // namespace

// An unset loop end shows as -1 and an empty watched list as [], so the keys are present in every
// dump.
json dumpProgress(const ProgressData& p) {
  json out;
  VORN_FIELD(p, clip);
  VORN_FIELD(p, abLoopA);
  VORN_FIELD(p, abLoopB);
  VORN_FIELD(p, resumeFrom);
  VORN_FIELD(p, watched);
  return out;
}

// The progress record is not part of this object; dumpProgress gives it separately.
json dumpState(const SharedState& s) {
  return json{{"app", dumpApp(s.app)},
              {"player", dumpPlayer(s.player)},
              {"books", dumpBooks(s.books)},
              {"calendars", dumpCalendars(s.calendars)}};
}

#undef VORN_FIELD

// Indents by two spaces. Invalid UTF-8 in a name or text is replaced, where the default handler
// would throw and lose the whole dump.
std::string dumpText(const json& dump) { return dump.dump(2, ' ', false, json::error_handler_t::replace) + "\n"; }

}  // namespace vorn::driver
