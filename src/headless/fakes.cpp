/*
 * Implements the platform interfaces in memory, with no network, disk or sound, so that a caller
 * decides each outcome. HTTP requests are recorded and wait in flight until a scripted or explicit
 * reply is handed out by poll(). Files and keys live in maps with switches that simulate failure.
 * Audio and video time moves only through advance(), and video events queue up until pollEvents()
 * takes them.
 */
#include "headless/fakes.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace vorn::headless {

std::string CapturingLog::all() const {
  std::string s;
  for (auto& l : lines_) {
    s += l.text;
    s += '\n';
  }
  return s;
}

namespace {
std::string lower(std::string_view s) {
  std::string out(s);
  // The cast to unsigned char is needed because std::tolower is undefined for negative values
  // other than EOF.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}
}  // namespace

std::string FakeHttp::Request::header(std::string_view name) const {
  for (auto& h : headers)
    if (lower(h.name) == lower(name)) return h.value;
  return {};
}

// Records the request, then gives it the first scripted reply whose key occurs anywhere in the
// URL. That script entry is used up, so two requests to one address need two entries. Without a
// match the request stays unanswered until reply() is called.
platform::HttpRequestId FakeHttp::start(const std::string& url, const std::vector<platform::HttpHeader>& headers) {
  const auto id = next_++;
  requests_.push_back({id, url, false, false, headers});
  bool conditional = false;
  for (auto& h : headers)
    if (lower(h.name) == "if-none-match" || lower(h.name) == "if-modified-since") conditional = true;
  for (auto it = scripted_.begin(); it != scripted_.end(); ++it) {
    if (url.find(it->first) != std::string::npos) {
      inflight_.push_back({id, std::move(it->second), true, conditional});
      scripted_.erase(it);
      return id;
    }
  }
  inflight_.push_back({id, Reply{}, false, conditional});
  return id;
}

platform::HttpRequestId FakeHttp::startDownload(const std::string& url,
                                               const std::vector<platform::HttpHeader>& headers) {
  const auto id = start(url, headers);
  // start() has just appended this request, so it is the last one.
  requests_.back().download = true;
  return id;
}

void FakeHttp::setProgress(size_t index, platform::HttpProgress p) {
  // The index counts requests in the order they were started, finished ones included, since
  // records stay in requests_ after completion or cancelling.
  if (index >= requests_.size()) return;
  for (auto& f : inflight_)
    if (f.id == requests_[index].id) f.progress = p;
}

std::optional<platform::HttpProgress> FakeHttp::progress(platform::HttpRequestId id) const {
  for (auto& f : inflight_)
    if (f.id == id) return f.progress;
  return std::nullopt;
}

void FakeHttp::reply(size_t index, Reply r) {
  if (index >= requests_.size()) return;
  // A reply already scripted or given is not overwritten, and a request that is no longer in
  // flight is not affected.
  for (auto& f : inflight_)
    if (f.id == requests_[index].id && !f.answered) {
      f.reply = std::move(r);
      f.answered = true;
    }
}

void FakeHttp::cancel(platform::HttpRequestId id) {
  // Once off the list the request gets no completion from poll(); its record stays, marked as
  // cancelled.
  std::erase_if(inflight_, [&](const InFlight& f) { return f.id == id; });
  for (auto& r : requests_)
    if (r.id == id) r.cancelled = true;
}

void FakeHttp::poll(std::vector<platform::HttpCompletion>& out) {
  for (auto it = inflight_.begin(); it != inflight_.end();) {
    // Only answered requests count down. A reply with frames 3 is delivered by the third poll; 0
    // or 1 by the first.
    if (it->answered && --it->reply.frames <= 0) {
      const Reply& r = it->reply;
      // A transport error reports status 0, whatever status the reply holds.
      platform::HttpCompletion c{it->id, r.error, r.error.empty() ? r.status : 0, {}, platform::HttpFailure::None};
      if (!r.error.empty()) {
        c.failure = r.failure == platform::HttpFailure::None ? platform::HttpFailure::Other : r.failure;
      } else if (r.status == 304 && it->conditional) {
        c.headers = r.headers;
      } else if (r.status < 200 || r.status > 299) {
        c.error = "HTTP error " + std::to_string(r.status);
        c.failure = platform::HttpFailure::HttpStatus;
      } else {
        c.body = r.body;
        c.headers = r.headers;
      }
      out.push_back(std::move(c));
      // The record is marked before the erase, while the iterator still gives the id.
      for (auto& r : requests_)
        if (r.id == it->id) r.completed = true;
      it = inflight_.erase(it);
    } else {
      ++it;
    }
  }
}

bool FakeHttp::busy() const { return !inflight_.empty(); }

std::vector<std::string> FakeHttp::urls() const {
  std::vector<std::string> out;
  for (auto& r : requests_) out.push_back(r.url);
  return out;
}

size_t FakeHttp::countContaining(std::string_view part) const {
  return static_cast<size_t>(std::count_if(requests_.begin(), requests_.end(),
                                           [&](const Request& r) { return r.url.find(part) != std::string::npos; }));
}

std::optional<std::string> MemoryFiles::read(std::string_view name, std::string* error) {
  if (failReads) {
    if (error) *error = "unreadable (simulated)";
    return std::nullopt;
  }
  auto it = files_.find(name);
  // A missing file gives nullopt with the error text untouched, unlike a simulated read failure.
  if (it == files_.end()) return std::nullopt;
  return it->second;
}

bool MemoryFiles::write(std::string_view name, std::string_view text, std::string* error) {
  // Counted before the failure check, so failed attempts are included.
  ++writes;
  if (failWrites) {
    if (error) *error = "disk full (simulated)";
    return false;
  }
  files_[std::string(name)] = std::string(text);
  return true;
}

bool MemoryFiles::remove(std::string_view name, std::string* error) {
  if (failRemoves) {
    if (error) *error = "read-only file system (simulated)";
    return false;
  }
  // Removing a name that does not exist also succeeds.
  if (auto it = files_.find(name); it != files_.end()) files_.erase(it);
  return true;
}

std::optional<std::string> FakeKeyStore::load(std::string_view name) {
  if (!available) return std::nullopt;
  auto it = secrets.find(name);
  if (it == secrets.end()) return std::nullopt;
  return it->second;
}

bool FakeKeyStore::store(std::string_view name, std::string_view secret) {
  if (!available) return false;
  secrets[std::string(name)] = std::string(secret);
  return true;
}

int FixedDevice::randomInt(int low, int high) {
  // The range excludes high. An empty range returns low without using up a queued value.
  if (high <= low) return low;
  if (!randoms.empty()) {
    int v = randoms.front();
    randoms.pop_front();
    // Queued values are forced into the range: 9 asked for with low 0 and high 5 becomes 4.
    return std::clamp(v, low, high - 1);
  }
  lcg_ = lcg_ * 1664525u + 1013904223u;
  return low + static_cast<int>(lcg_ % static_cast<std::uint32_t>(high - low));
}

bool FixedDevice::openUrl(const std::string& url) {
  // The comparison is case-sensitive, and a refused address is not recorded.
  if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0) return false;
  openedUrls.push_back(url);
  return true;
}

bool FakeInput::keyDown(platform::Key key) const { return std::find(keys.begin(), keys.end(), key) != keys.end(); }

void FakeAudioSource::play() {
  // Without a clip nothing starts and the play is not counted.
  if (!clip_) return;
  time_ = 0;
  playing_ = true;
  paused_ = false;
  ++plays;
}

void FakeAudioSource::advance(double seconds) {
  if (!playing_ || !clip_) return;
  // At speed 2, half a second of real time moves the clip by one second. Reaching the end stops
  // and rewinds it.
  time_ += seconds * speed_;
  if (time_ >= clip_->length()) {
    time_ = 0;
    playing_ = false;
  }
}

std::shared_ptr<platform::AudioClip> FakeAudioDevice::decodeMp3(std::string bytes, std::string* error) {
  double len = 0;
  if (bytes.rfind("mp3:", 0) == 0) {
    // The text after the prefix is the clip length in seconds: "mp3:2.5" gives a clip of 2.5.
    // Characters after the number are ignored; a length of zero or less is refused.
    auto [p, ec] = std::from_chars(bytes.data() + 4, bytes.data() + bytes.size(), len);
    if (ec == std::errc() && len > 0) return std::make_shared<FakeAudioClip>(len, std::move(bytes));
  }
  if (error) *error = "not an MP3 stream";
  return nullptr;
}

namespace {
// Enters itself in the device's list while it lives, so FakeAudioDevice::advance() reaches it
// although the caller owns it. The destructor uses that list, so the device must outlive its
// sources.
class TrackedSource : public FakeAudioSource {
 public:
  explicit TrackedSource(std::vector<FakeAudioSource*>& reg) : reg_(reg) { reg_.push_back(this); }
  ~TrackedSource() override { std::erase(reg_, static_cast<FakeAudioSource*>(this)); }

 private:
  std::vector<FakeAudioSource*>& reg_;
};
}  // namespace

std::unique_ptr<platform::AudioSource> FakeAudioDevice::createSource() { return std::make_unique<TrackedSource>(sources); }

void FakeAudioDevice::advance(double seconds) {
  for (auto* s : sources) s->advance(seconds);
}

FakeVideoPlayback::~FakeVideoPlayback() { std::erase(registry_, this); }

void FakeVideoPlayback::pollEvents(std::vector<platform::VideoEvent>& out) {
  for (auto& e : events_) out.push_back(std::move(e));
  events_.clear();
}

void FakeVideoPlayback::fail(const std::string& message) {
  failed_ = true;
  prepared_ = playing_ = false;
  emit({platform::VideoEvent::Kind::Error, message});
}

bool FakeVideoPlayback::setLoopSpan(double a, double b) {
  // A negative start clears the span. The span is recorded even when the result is false, which
  // tells the caller that this playback does not loop by itself.
  loopSpan = a < 0 ? std::pair<double, double>{-1, -1} : std::pair<double, double>{a, b};
  return loopsItself;
}

void FakeVideoPlayback::advance(double seconds) {
  if (!playing_) return;
  time_ += seconds * speed_;  // real time, clip time at the speed
  // The overshoot is carried over: with a span from 2 to 5, time 5.5 becomes 2.5.
  if (loopsItself && loopSpan.first >= 0 && time_ >= loopSpan.second) time_ = loopSpan.first + (time_ - loopSpan.second);
}

void FakeVideoPlayback::completePrepare(long frames, double rate) {
  frames_ = frames;
  rate_ = rate;
  // The state is set before the event is queued, so whoever receives it finds the frame count and
  // rate in place.
  prepared_ = true;
  emit({platform::VideoEvent::Kind::Prepared, {}});
}

}  // namespace vorn::headless
