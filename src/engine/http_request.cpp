/*
 * Starts transfers, matches the transport's completions to their requests and ends those no longer
 * wanted. HttpClient holds its requests weakly, so the callers' ownership decides how long one
 * lives; poll fills in the reply, and cancel or the destructor withdraws the request through
 * forget.
 */
#include "engine/http_request.h"

#include <algorithm>
#include <utility>

namespace vorn::engine {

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

std::string HttpRequest::header(std::string_view name) const {
  for (const auto& h : headers_)
    if (h.name == name) return h.value;
  return {};
}

std::optional<platform::HttpProgress> HttpRequest::progress() const {
  if (done_ || !client_) return std::nullopt;
  return client_->transport_.progress(id_);
}

std::shared_ptr<HttpRequest> HttpClient::track(platform::HttpRequestId id, const std::string& url) {
  auto req = std::make_shared<HttpRequest>(this, id, url);
  pending_.emplace_back(id, req);
  return req;
}

std::shared_ptr<HttpRequest> HttpClient::get(const std::string& url) { return track(transport_.start(url), url); }

std::shared_ptr<HttpRequest> HttpClient::download(const std::string& url,
                                                  const std::vector<platform::HttpHeader>& headers) {
  return track(transport_.startDownload(url, headers), url);
}

// Cancels the transfer only while its id is still pending, so the destructor that follows a
// cancel() finds no entry and does nothing.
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
    // Erased before the hook runs, because a hook that starts a request appends to pending_ and
    // could invalidate `it`.
    pending_.erase(it);
    if (!req) continue;
    req->status_ = c.status;
    req->done_ = true;
    req->headers_ = std::move(c.headers);
    if (!c.error.empty()) {
      req->error_ = std::move(c.error);
      // An error without a stated kind becomes Other, so failure() is never None beside an error
      // text.
      req->failure_ = c.failure == platform::HttpFailure::None ? platform::HttpFailure::Other : c.failure;
    } else {
      req->body_ = std::move(c.body);
    }
    // A hook may start further requests; they complete in a later poll.
    if (auto done = std::exchange(req->whenDone_, nullptr)) done(*req);
  }
}

}  // namespace vorn::engine
