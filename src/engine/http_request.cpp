#include "engine/http_request.h"

#include <algorithm>

namespace vorn::engine {

HttpRequest::~HttpRequest() {
  if (client_) client_->forget(id_, !done_);
}

std::shared_ptr<HttpRequest> HttpClient::start(const std::string& url, HttpRequest::Body body) {
  const auto id = transport_.start(url);
  auto req = std::make_shared<HttpRequest>(this, id, body);
  pending_.emplace_back(id, req);
  return req;
}

std::shared_ptr<HttpRequest> HttpClient::get(const std::string& url) { return start(url, HttpRequest::Body::Text); }

std::shared_ptr<HttpRequest> HttpClient::getAudioClip(const std::string& url) {
  return start(url, HttpRequest::Body::AudioMp3);
}

void HttpClient::forget(platform::HttpRequestId id, bool cancel) {
  auto it = std::find_if(pending_.begin(), pending_.end(), [&](auto& p) { return p.first == id; });
  if (it != pending_.end()) {
    pending_.erase(it);
    if (cancel) transport_.cancel(id);
  }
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
    req->done_ = true;
    req->status_ = c.status;
    if (!c.error.empty()) {
      req->error_ = std::move(c.error);
      req->failure_ = c.failure == platform::HttpFailure::None ? platform::HttpFailure::Other : c.failure;
    } else if (req->bodyKind_ == HttpRequest::Body::AudioMp3) {
      std::string why;
      req->clip_ = audio_.decodeMp3(std::move(c.body), &why);
      if (!req->clip_) {
        req->error_ = why.empty() ? "audio could not be decoded" : why;
        req->failure_ = platform::HttpFailure::Other;
      }
    } else {
      req->body_ = std::move(c.body);
    }
  }
}

}  // namespace vorn::engine
