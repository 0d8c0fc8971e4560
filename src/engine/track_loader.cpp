#include "engine/track_loader.h"

#include <algorithm>

namespace vorn::engine {

namespace {

// The server could not be reached or went away: a cached copy may stand in.
bool unreachable(platform::HttpFailure f) {
  return f == platform::HttpFailure::CannotConnect || f == platform::HttpFailure::TimedOut ||
         f == platform::HttpFailure::ConnectionLost;
}

}  // namespace

void TrackRequest::cancel() {
  if (done_) return;
  if (http_) http_->cancel();
  done_ = true;
  cancelled_ = true;
  error_ = "cancelled";
  failure_ = platform::HttpFailure::Other;
  loader_.unlist(*this);
}

std::optional<platform::HttpProgress> TrackRequest::progress() const {
  if (done_ || revalidating_ || !http_) return std::nullopt;
  return http_->progress();
}

std::shared_ptr<TrackRequest> TrackLoader::load(const std::string& url) {
  auto req = std::make_shared<TrackRequest>(*this, url);
  std::vector<platform::HttpHeader> headers;
  if (cache_) {
    if (const TrackCache::Entry* e = cache_->find(url)) {
      if (!e->etag.empty()) headers.push_back({"If-None-Match", e->etag});
      if (!e->lastModified.empty()) headers.push_back({"If-Modified-Since", e->lastModified});
      req->revalidating_ = true;  // without validators a 200 simply replaces the copy
    }
  }
  startDownload(*req, headers);
  return req;
}

std::vector<std::shared_ptr<TrackRequest>> TrackLoader::downloads() const {
  std::vector<std::shared_ptr<TrackRequest>> out;
  for (const auto& w : inFlight_)
    if (auto r = w.lock(); r && !r->isDone()) out.push_back(std::move(r));
  return out;
}

// A track is a whole file and may be far larger than any API reply: always a download,
// revalidations included.
void TrackLoader::startDownload(TrackRequest& req, const std::vector<platform::HttpHeader>& headers) {
  unlist(req);  // a restarted track goes to the back of the list, as a new download would
  inFlight_.push_back(req.weak_from_this());
  req.http_ = http_.download(req.url_, headers);
  req.http_->whenDone([this, weak = req.weak_from_this()](HttpRequest& reply) {
    if (auto r = weak.lock()) complete(*r, reply);
  });
}

void TrackLoader::unlist(TrackRequest& req) {
  std::erase_if(inFlight_, [&](const auto& w) {
    auto r = w.lock();
    return !r || r.get() == &req;
  });
}

void TrackLoader::complete(TrackRequest& req, HttpRequest& reply) {
  if (req.revalidating_ && servedFromCopy(req, reply)) return;  // done, or fetching again
  if (!reply.error().empty()) {
    req.error_ = reply.error();
    req.failure_ = reply.failure();
  } else {
    keepAndDecode(req, reply);
  }
  req.done_ = true;
  unlist(req);
}

bool TrackLoader::servedFromCopy(TrackRequest& req, const HttpRequest& reply) {
  const bool notModified = reply.status() == 304;
  if (!cache_ || !(notModified || (!reply.error().empty() && unreachable(reply.failure())))) return false;
  if (auto bytes = cache_->read(req.url_)) {
    req.fromCache_ = true;
    decodeInto(req, std::move(*bytes));
    req.done_ = true;
    unlist(req);
    return true;
  }
  if (!notModified) return false;
  // The copy is damaged (and now dropped): fetch the track again, unconditionally.
  req.revalidating_ = false;
  startDownload(req, {});
  return true;
}

void TrackLoader::keepAndDecode(TrackRequest& req, HttpRequest& reply) {
  // A body shorter than the length the server announced is never kept or played.
  const std::string length = reply.header("content-length");
  if (!length.empty() && reply.header("content-encoding").empty() && length != std::to_string(reply.text().size())) {
    req.error_ = "the track arrived incomplete";
    req.failure_ = platform::HttpFailure::ConnectionLost;
    return;
  }
  std::string body = reply.takeBody();
  if (!cache_) return decodeInto(req, std::move(body));
  // Written before decoding so the bytes need not be copied; what does not play is
  // dropped again, so only playable tracks are kept.
  const bool kept = cache_->store(req.url_, body, reply.header("etag"), reply.header("last-modified"));
  decodeInto(req, std::move(body));
  if (kept && !req.clip_) cache_->drop(req.url_);
}

void TrackLoader::decodeInto(TrackRequest& req, std::string bytes) {
  std::string why;
  req.clip_ = audio_.decodeMp3(std::move(bytes), &why);
  if (!req.clip_) {
    req.error_ = why.empty() ? "audio could not be decoded" : why;
    req.failure_ = platform::HttpFailure::Other;
    return;
  }
  req.clip_->setOrigin(req.url_, req.fromCache_);
}

}  // namespace vorn::engine
