#include "engine/track_cache.h"

#include <openssl/evp.h>

#include <algorithm>
#include <nlohmann/json.hpp>

namespace vorn::engine {

namespace {

std::string hex(const unsigned char* p, size_t n) {
  static const char* d = "0123456789abcdef";
  std::string s;
  s.reserve(n * 2);
  for (size_t i = 0; i < n; ++i) {
    s += d[p[i] >> 4];
    s += d[p[i] & 15];
  }
  return s;
}

// Only names this cache makes are ever read or removed.
bool isTrackFile(const std::string& name) {
  if (name.size() != 6 + 32 + 4 || name.rfind("track-", 0) != 0 || name.compare(38, 4, ".mp3") != 0) return false;
  return name.find_first_not_of("0123456789abcdef", 6) == 38;
}

// Whether `s` can be written into the index: nlohmann's writer refuses exactly the
// strings that are not UTF-8.
bool isUtf8(const std::string& s) {
  try {
    (void)nlohmann::json(s).dump();
    return true;
  } catch (const nlohmann::json::type_error&) {
    return false;
  }
}

// A validator goes back to the server in a request header and into the index. One that
// is not UTF-8 or holds control characters is not kept at all: replacing its bytes would
// give a validator the server never sent, which could never match, and a line break would
// end the header it is sent in.
std::string keptValidator(const std::string& v) {
  const bool control = std::any_of(v.begin(), v.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7f;
  });
  return control || !isUtf8(v) ? std::string() : v;
}

}  // namespace

std::string TrackCache::sha256Hex(const std::string& bytes) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), md, &len, EVP_sha256(), nullptr);
  return hex(md, len);
}

TrackCache::TrackCache(platform::FileStore& files, platform::Log& log, std::uint64_t limitBytes)
    : files_(files), log_(log), limit_(limitBytes) {
  load();
}

void TrackCache::load() {
  auto text = files_.read(kIndexFile);
  if (!text) return;
  try {
    const auto j = nlohmann::json::parse(*text);
    for (const auto& e : j.at("tracks")) {
      Entry x;
      x.url = e.at("url").get<std::string>();
      x.file = e.at("file").get<std::string>();
      x.size = e.at("size").get<std::uint64_t>();
      x.sha256 = e.at("sha256").get<std::string>();
      x.etag = keptValidator(e.value("etag", ""));
      x.lastModified = keptValidator(e.value("lastModified", ""));
      x.used = e.value("used", std::uint64_t{0});
      if (!isTrackFile(x.file) || x.url.empty()) continue;
      clock_ = std::max(clock_, x.used);
      entries_.push_back(std::move(x));
    }
  } catch (const std::exception&) {
    // A damaged index loses the cache, never a track's correctness: files no longer listed
    // are replaced when their URL is downloaded again.
    log_.warn("track cache: the index is damaged and starts empty");
    entries_.clear();
  }
}

bool TrackCache::saveIndex() {
  nlohmann::json tracks = nlohmann::json::array();
  for (const auto& e : entries_)
    tracks.push_back({{"url", e.url}, {"file", e.file}, {"size", e.size}, {"sha256", e.sha256}, {"etag", e.etag},
                      {"lastModified", e.lastModified}, {"used", e.used}});
  // Every string was checked on its way in; should one slip through anyway it is written
  // with U+FFFD rather than throw out of a download's completion.
  const std::string text = nlohmann::json{{"tracks", tracks}}.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  std::string why;
  if (!files_.write(kIndexFile, text, &why)) {
    log_.warn("track cache: cannot write the index: " + why);
    return false;
  }
  return true;
}

const TrackCache::Entry* TrackCache::find(const std::string& url) const {
  for (const auto& e : entries_)
    if (e.url == url) return &e;
  return nullptr;
}

std::optional<std::string> TrackCache::read(const std::string& url) {
  auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.url == url; });
  if (it == entries_.end()) return std::nullopt;
  auto bytes = files_.read(it->file);
  if (!bytes || bytes->size() != it->size || sha256Hex(*bytes) != it->sha256) {
    log_.warn("track cache: a cached track is damaged and is dropped");
    drop(url);
    return std::nullopt;
  }
  it->used = ++clock_;
  saveIndex();
  return bytes;
}

bool TrackCache::store(const std::string& url, const std::string& bytes, const std::string& etag,
                       const std::string& lastModified) {
  if (bytes.size() > limit_ || bytes.size() > kMaxEntryBytes) return false;
  if (!isUtf8(url)) {
    // The index could not name it; the track plays all the same.
    log_.warn("track cache: a track whose address is not UTF-8 is not kept");
    return false;
  }
  Entry e;
  e.url = url;
  e.file = "track-" + sha256Hex(url).substr(0, 32) + ".mp3";
  e.size = bytes.size();
  e.sha256 = sha256Hex(bytes);
  e.etag = keptValidator(etag);
  e.lastModified = keptValidator(lastModified);
  e.used = ++clock_;
  std::string why;
  if (!files_.write(e.file, bytes, &why)) {
    log_.warn("track cache: cannot keep a track: " + why);
    return false;
  }
  std::erase_if(entries_, [&](const Entry& x) { return x.url == url; });
  entries_.push_back(std::move(e));
  evict();
  return saveIndex();
}

void TrackCache::drop(const std::string& url) {
  auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.url == url; });
  if (it == entries_.end()) return;
  files_.remove(it->file);
  entries_.erase(it);
  saveIndex();
}

std::uint64_t TrackCache::bytes() const {
  std::uint64_t n = 0;
  for (const auto& e : entries_) n += e.size;
  return n;
}

void TrackCache::evict() {
  while (bytes() > limit_ && !entries_.empty()) {
    auto oldest = std::min_element(entries_.begin(), entries_.end(),
                                   [](const Entry& a, const Entry& b) { return a.used < b.used; });
    files_.remove(oldest->file);
    entries_.erase(oldest);
  }
}

}  // namespace vorn::engine
