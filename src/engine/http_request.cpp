#include "engine/http_request.h"

#include <algorithm>

namespace vorn::engine {

namespace {

std::string headerOf(const std::vector<platform::HttpHeader>& headers, const char* name) {
  for (const auto& h : headers)
    if (h.name == name) return h.value;
  return {};
}

// The server could not be reached or went away: a cached copy may stand in.
bool unreachable(platform::HttpFailure f) {
  return f == platform::HttpFailure::CannotConnect || f == platform::HttpFailure::TimedOut ||
         f == platform::HttpFailure::ConnectionLost;
}

}  // namespace

HttpRequest::~HttpRequest() {
  if (client_) client_->forget(id_, !done_);
}

void HttpRequest::cancel() {
  if (done_) return;
  if (client_) client_->forget(id_, true);
  done_ = true;
  cancelled_ = true;
  error_ = "cancelled";
  failure_ = platform::HttpFailure::Other;
}

std::optional<platform::HttpProgress> HttpRequest::progress() const {
  if (done_ || !client_ || revalidating_) return std::nullopt;
  return client_->transport_.progress(id_);
}

std::shared_ptr<HttpRequest> HttpClient::start(const std::string& url, HttpRequest::Body body) {
  std::vector<platform::HttpHeader> headers;
  bool revalidate = false;
  if (body == HttpRequest::Body::AudioMp3 && cache_) {
    if (const TrackCache::Entry* e = cache_->find(url)) {
      if (!e->etag.empty()) headers.push_back({"If-None-Match", e->etag});
      if (!e->lastModified.empty()) headers.push_back({"If-Modified-Since", e->lastModified});
      revalidate = true;  // without validators a 200 simply replaces the copy
    }
  }
  // A track is a whole file and may be far larger than any API reply.
  const auto id = body == HttpRequest::Body::AudioMp3 ? transport_.startDownload(url, headers)
                  : headers.empty()                    ? transport_.start(url)
                                                       : transport_.start(url, headers);
  auto req = std::make_shared<HttpRequest>(this, id, body, url);
  req->revalidating_ = revalidate;
  pending_.emplace_back(id, req);
  return req;
}

std::shared_ptr<HttpRequest> HttpClient::get(const std::string& url) { return start(url, HttpRequest::Body::Text); }

std::shared_ptr<HttpRequest> HttpClient::getAudioClip(const std::string& url) {
  return start(url, HttpRequest::Body::AudioMp3);
}

std::vector<std::shared_ptr<HttpRequest>> HttpClient::audioDownloads() const {
  std::vector<std::shared_ptr<HttpRequest>> out;
  for (const auto& [id, w] : pending_)
    if (auto r = w.lock(); r && r->isAudio()) out.push_back(std::move(r));
  return out;
}

void HttpClient::forget(platform::HttpRequestId id, bool cancel) {
  auto it = std::find_if(pending_.begin(), pending_.end(), [&](auto& p) { return p.first == id; });
  if (it != pending_.end()) {
    pending_.erase(it);
    if (cancel) transport_.cancel(id);
  }
}

void HttpClient::decodeInto(HttpRequest& req, std::string bytes) {
  std::string why;
  req.clip_ = audio_.decodeMp3(std::move(bytes), &why);
  if (!req.clip_) {
    req.error_ = why.empty() ? "audio could not be decoded" : why;
    req.failure_ = platform::HttpFailure::Other;
    return;
  }
  req.clip_->setOrigin(req.url_, req.fromCache_);
}

bool HttpClient::completeAudio(HttpRequest& req, platform::HttpCompletion& c) {
  const bool hadCopy = req.revalidating_;
  if (cache_ && hadCopy && (c.status == 304 || (!c.error.empty() && unreachable(c.failure)))) {
    if (auto bytes = cache_->read(req.url_)) {
      req.fromCache_ = true;
      req.error_.clear();
      req.failure_ = platform::HttpFailure::None;
      decodeInto(req, std::move(*bytes));
      return true;
    }
    if (c.status == 304) {
      // The copy is damaged (and now dropped): fetch the track again, unconditionally.
      req.revalidating_ = false;
      req.id_ = transport_.startDownload(req.url_, {});
      pending_.emplace_back(req.id_, req.weak_from_this());
      return false;
    }
  }
  if (!c.error.empty()) {
    req.error_ = std::move(c.error);
    req.failure_ = c.failure == platform::HttpFailure::None ? platform::HttpFailure::Other : c.failure;
    return true;
  }
  // A body shorter than the length the server announced is never kept or played.
  const std::string length = headerOf(c.headers, "content-length");
  if (!length.empty() && headerOf(c.headers, "content-encoding").empty() && length != std::to_string(c.body.size())) {
    req.error_ = "the track arrived incomplete";
    req.failure_ = platform::HttpFailure::ConnectionLost;
    return true;
  }
  if (cache_) {
    // Written before decoding so the bytes need not be copied; what does not play is
    // dropped again, so only playable tracks are kept.
    const bool kept = cache_->store(req.url_, c.body, headerOf(c.headers, "etag"), headerOf(c.headers, "last-modified"));
    decodeInto(req, std::move(c.body));
    if (kept && !req.clip_) cache_->drop(req.url_);
    return true;
  }
  decodeInto(req, std::move(c.body));
  return true;
}

void HttpClient::poll() {
  scratch_.clear();
  transport_.poll(scratch_);
  for (auto& c : scratch_) {
    auto it = std::find_if(pending_.begin(), pending_.end(), [&](auto& p) { return p.first == c.id; });
    if (it == pending_.end()) continue;
    auto req = it->second.lock();
    pending_.erase(it);
    if (!req) continue;
    req->status_ = c.status;
    if (req->bodyKind_ == HttpRequest::Body::AudioMp3) {
      if (!completeAudio(*req, c)) continue;
      req->done_ = true;
      continue;
    }
    req->done_ = true;
    if (!c.error.empty()) {
      req->error_ = std::move(c.error);
      req->failure_ = c.failure == platform::HttpFailure::None ? platform::HttpFailure::Other : c.failure;
    } else {
      req->body_ = std::move(c.body);
    }
  }
}

}  // namespace vorn::engine
