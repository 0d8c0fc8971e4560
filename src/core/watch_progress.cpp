/*
 * Keeps a list of entries, one for each account and clip, and turns it into JSON text and back.
 * left and finished change the list and end each change with tidy; resumeAt and watched only look.
 * The caller passes in the clock as `now`, and ages are judged against it. WatchProgressStore ties
 * this to the file, so a change lasts only once a caller hands the progress to write.
 */
#include "core/watch_progress.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <nlohmann/json.hpp>

namespace vorn {

namespace {

using nlohmann::ordered_json;

constexpr int kVersion = 1;
// A device clock set back a little (a correction, another time server) leaves a position
// a bit in the future; one set back by more than a day makes it unknown.
constexpr std::int64_t kFutureSlack = 24LL * 60 * 60 * 1000;
// No clip of the school is ten hours long: a larger position is no position.
constexpr double kMaxPosition = 36000;

// Counts bytes, not characters: a limit of 64 leaves room for 21 three-byte UTF-8 characters.
bool soundName(const std::string& s, std::size_t max) { return !s.empty() && s.size() <= max; }

}  // namespace

// The pointer leads into entries_, so it goes stale once entry adds an element or tidy sorts and
// erases.
const WatchEntry* WatchProgress::find(std::string_view account, std::string_view clip) const {
  for (const auto& e : entries_)
    if (e.account == account && e.clip == clip) return &e;
  return nullptr;
}

WatchEntry* WatchProgress::find(std::string_view account, std::string_view clip) {
  // as_const picks the const overload; without it this would call itself without end.
  return const_cast<WatchEntry*>(std::as_const(*this).find(account, clip));
}

WatchEntry& WatchProgress::entry(std::string_view account, std::string_view clip) {
  if (WatchEntry* e = find(account, clip)) return *e;
  // As added, the entry is one that tidy erases (unwatched, at 0), so callers set its fields
  // before they call tidy.
  entries_.push_back({std::string(account), std::string(clip), 0, false, 0});
  return entries_.back();
}

double WatchProgress::resumeAt(std::string_view account, std::string_view clip, std::int64_t now) const {
  const WatchEntry* e = find(account, clip);
  if (!e || e->position < kMinPosition) return 0;
  const std::int64_t age = now - e->updated;
  // The age is negative when the entry is stamped ahead of `now`: one hour ahead still resumes, 25
  // hours ahead gives 0. Exactly 14 days old still resumes.
  if (age > kKeepMillis || age < -kFutureSlack) return 0;
  return e->position;
}

bool WatchProgress::watched(std::string_view account, std::string_view clip) const {
  const WatchEntry* e = find(account, clip);
  return e && e->watched;
}

bool WatchProgress::left(std::string_view account, std::string_view clip, double position, double length,
                         std::int64_t now) {
  if (!soundName(std::string(account), kMaxAccount) || !soundName(std::string(clip), kMaxClip)) return false;
  if (!std::isfinite(position) || position < 0) return false;
  // The last seconds count as the end, but not the first ones of a clip that short.
  if (length > 0 && position >= length - kEndMargin && position >= kMinPosition) return finished(account, clip, now);
  // A clip of 8 seconds left at 4 lands here: 4 is past 8 - 5 = 3 but under kMinPosition, so it
  // was not taken as finished. A position above kMaxPosition also clears the old one.
  if (position < kMinPosition || position > kMaxPosition) {
    // Left at the start: nothing to pick up. A watched mark stays.
    WatchEntry* e = find(account, clip);
    // No entry is made just to record an early exit.
    if (!e || e->position == 0) return false;
    e->position = 0;
    e->updated = now;
    tidy(now);
    return true;
  }
  WatchEntry& e = entry(account, clip);
  e.position = position;
  e.updated = now;
  // Has to follow the assignments, and `e` may not be used after it, since tidy moves elements.
  tidy(now);
  return true;
}

bool WatchProgress::finished(std::string_view account, std::string_view clip, std::int64_t now) {
  if (!soundName(std::string(account), kMaxAccount) || !soundName(std::string(clip), kMaxClip)) return false;
  WatchEntry& e = entry(account, clip);
  // Taken before the fields are overwritten. Playing an already watched clip to its end again
  // renews `updated` but returns false.
  const bool changed = !e.watched || e.position != 0;
  e.watched = true;
  e.position = 0;
  e.updated = now;
  tidy(now);
  return changed;
}

// The order matters: expiring a position first lets the erase below also remove an unwatched entry
// that has just lost it, and sorting before the cut makes the oldest entries the ones that go,
// watched marks included.
void WatchProgress::tidy(std::int64_t now) {
  for (auto& e : entries_)
    if (e.position > 0 && now - e.updated > kKeepMillis) e.position = 0;
  std::erase_if(entries_, [](const WatchEntry& e) { return !e.watched && e.position == 0; });
  std::stable_sort(entries_.begin(), entries_.end(),
                   [](const WatchEntry& a, const WatchEntry& b) { return a.updated > b.updated; });
  if (entries_.size() > kMaxEntries) entries_.resize(kMaxEntries);
}

std::string WatchProgress::serialize() const {
  // Made an array from the start, so that an empty list is written as [] and not as null, which
  // parse would refuse.
  ordered_json list = ordered_json::array();
  for (const auto& e : entries_) {
    ordered_json j = ordered_json::object();
    j["account"] = e.account;
    j["clip"] = e.clip;
    j["position"] = e.position;
    j["watched"] = e.watched;
    j["updated"] = e.updated;
    list.push_back(std::move(j));
  }
  ordered_json doc = ordered_json::object();
  doc["version"] = kVersion;
  doc["entries"] = std::move(list);
  // With the default handler dump throws on invalid UTF-8; here such bytes become the replacement
  // character.
  return doc.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

WatchProgress WatchProgress::parse(std::string_view text, std::string* problem) {
  WatchProgress out;
  auto fail = [&](const char* why) {
    if (problem) *problem = why;
    return WatchProgress{};
  };
  if (problem) problem->clear();
  if (text.empty()) return out;
  // With exceptions turned off, broken JSON comes back as a discarded value.
  const auto doc = ordered_json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return fail("not a JSON object");
  const auto version = doc.find("version");
  if (version == doc.end() || !version->is_number_integer() || version->get<long long>() != kVersion)
    return fail("not a version 1 progress file");
  const auto list = doc.find("entries");
  if (list == doc.end() || !list->is_array()) return fail("no list of entries");

  std::size_t dropped = 0;
  for (const auto& j : *list) {
    if (!j.is_object()) {
      ++dropped;
      continue;
    }
    const auto account = j.find("account"), clip = j.find("clip"), position = j.find("position"),
               watched = j.find("watched"), updated = j.find("updated");
    // The kinds are checked before the get calls below, which throw on a wrong one.
    if (account == j.end() || !account->is_string() || clip == j.end() || !clip->is_string() ||
        position == j.end() || !position->is_number() || watched == j.end() || !watched->is_boolean() ||
        updated == j.end() || !updated->is_number_integer()) {
      ++dropped;
      continue;
    }
    WatchEntry e;
    e.account = account->get<std::string>();
    e.clip = clip->get<std::string>();
    e.position = position->get<double>();
    e.watched = watched->get<bool>();
    // An unsigned number above INT64_MAX would wrap in the conversion; -1 makes the check below
    // drop the entry.
    e.updated = updated->is_number_unsigned() && updated->get<std::uint64_t>() > INT64_MAX
                    ? -1
                    : updated->get<std::int64_t>();
    // Between 0 and kMinPosition is unsound because left never stores such a position.
    const bool soundPosition = std::isfinite(e.position) && e.position >= 0 && e.position <= kMaxPosition &&
                               (e.position == 0 || e.position >= kMinPosition);
    if (!soundName(e.account, kMaxAccount) || !soundName(e.clip, kMaxClip) || !soundPosition || e.updated < 0 ||
        (!e.watched && e.position == 0)) {
      ++dropped;
      continue;
    }
    out.entries_.push_back(std::move(e));
  }
  // Sorted before the duplicates are sought, because the first one met is kept: of two entries
  // updated at 100 and 200, the one at 200 stays. At equal times the earlier one in the file wins.
  std::stable_sort(out.entries_.begin(), out.entries_.end(),
                   [](const WatchEntry& a, const WatchEntry& b) { return a.updated > b.updated; });
  // The newest entry of a clip counts.
  std::vector<WatchEntry> unique;
  for (auto& e : out.entries_) {
    const bool seen = std::any_of(unique.begin(), unique.end(),
                                  [&](const WatchEntry& u) { return u.account == e.account && u.clip == e.clip; });
    if (seen) ++dropped;
    else unique.push_back(std::move(e));
  }
  // Entries cut here are not counted as dropped. Old positions stay in, as there is no clock here;
  // resumeAt checks the age itself.
  if (unique.size() > kMaxEntries) unique.resize(kMaxEntries);
  out.entries_ = std::move(unique);
  if (dropped > 0 && problem) *problem = std::to_string(dropped) + " unsound entries left out";
  return out;
}

std::string mediaCode(std::string_view url, int segments) {
  // The query goes first, so that a "://" inside it is not taken for the scheme.
  std::string_view path = url.substr(0, url.find_first_of("?#"));
  if (const auto scheme = path.find("://"); scheme != std::string_view::npos) {
    path.remove_prefix(scheme + 3);
    const auto slash = path.find('/');
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash);
  }
  std::vector<std::string_view> parts;
  while (!path.empty()) {
    const auto slash = path.find('/');
    const std::string_view part = path.substr(0, slash);
    if (!part.empty()) parts.push_back(part);
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  if (parts.empty() || segments < 1) return "";
  // With 3 parts and 2 segments this starts at index 1; with fewer parts than asked for, all are
  // used. The check above keeps a negative count away from the cast.
  const std::size_t from = parts.size() > static_cast<std::size_t>(segments) ? parts.size() - segments : 0;
  std::string code;
  for (std::size_t i = from; i < parts.size(); ++i) {
    // Only the last dot of the last part counts: "a.b.mp4" gives "a.b", and a name that merely
    // starts with a dot stays whole.
    std::string_view part = parts[i];
    if (i + 1 == parts.size())
      if (const auto dot = part.rfind('.'); dot != std::string_view::npos && dot > 0) part = part.substr(0, dot);
    if (!code.empty()) code += '/';
    code += part;
  }
  return code;
}

WatchProgress WatchProgressStore::read() {
  std::string why;
  const auto text = files_.read(kProgressFile, &why);
  if (!text) {
    // No text and no reason is not worth a warning: the progress is simply empty.
    if (!why.empty()) log_.warn("viewing progress read as empty: " + why);
    return {};
  }
  std::string problem;
  WatchProgress p = WatchProgress::parse(*text, &problem);
  if (!problem.empty()) log_.warn(std::string("viewing progress ") + (p.entries().empty() ? "read as empty: " : "kept in part: ") + problem);
  return p;
}

bool WatchProgressStore::write(const WatchProgress& progress) {
  std::string why;
  if (!files_.write(kProgressFile, progress.serialize(), &why)) {
    log_.warn("viewing progress not saved: " + why);
    return false;
  }
  return true;
}

}  // namespace vorn
