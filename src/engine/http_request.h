#pragma once
// One GET request of a scene, started through HttpClient and awaited by a routine:
//
//   auto www = http().get(url);
//   co_await *www;
//   if (!www->error().empty()) ... else use www->text();
//
// error() is the transport's own text, for the log; failure() and status() say what kind
// of failure it was, for the text the student reads. A request carries bytes: what they
// are (an API reply, an MP3 track) is its user's business (audio tracks: track_loader.h).
//
// Lifetime: when the last owner drops an unfinished request (its routine was destroyed
// with its scene), the transfer is cancelled and its reply is never handled. cancel()
// ends it at once: it is done, with the error "cancelled".

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/routine.h"
#include "platform/http.h"

namespace vorn::engine {

class HttpClient;

class HttpRequest : public std::enable_shared_from_this<HttpRequest> {
 public:
  HttpRequest(HttpClient* client, platform::HttpRequestId id, std::string url)
      : client_(client), id_(id), url_(std::move(url)) {}
  ~HttpRequest();
  HttpRequest(const HttpRequest&) = delete;
  HttpRequest& operator=(const HttpRequest&) = delete;

  bool isDone() const { return done_; }
  // Empty on success, otherwise the transport's error text.
  const std::string& error() const { return error_; }
  // None on success; otherwise the kind of failure.
  platform::HttpFailure failure() const { return failure_; }
  int status() const { return status_; }
  // The reply's body (empty after a failure).
  const std::string& text() const { return body_; }
  // Hands the body over, leaving text() empty: a large download need not be copied.
  std::string takeBody() { return std::move(body_); }
  // A header of the reply by its lower-case name; empty when it did not come.
  std::string header(std::string_view name) const;
  // Ends the request now: the transfer stops and the waiting routine resumes with the
  // error "cancelled". Nothing happens to a request that is done.
  void cancel();
  bool cancelled() const { return cancelled_; }
  // How far the reply has come while in flight; nullopt when it is not in flight.
  std::optional<platform::HttpProgress> progress() const;
  const std::string& url() const { return url_; }
  // Called once, from HttpClient::poll, when the reply has been handled (not after
  // cancel()), before any routine waiting for the request resumes.
  void whenDone(std::function<void(HttpRequest&)> done) { whenDone_ = std::move(done); }

  // co_await *request
  auto operator co_await() {
    struct Awaiter {
      std::shared_ptr<HttpRequest> req;
      bool await_ready() const noexcept { return req->isDone(); }
      void await_suspend(Routine::Handle h) { h.promise().wait = WaitRequest{req}; }
      void await_resume() const noexcept {}
    };
    return Awaiter{shared_from_this()};
  }

 private:
  friend class HttpClient;
  HttpClient* client_;
  platform::HttpRequestId id_;
  std::string url_;
  bool cancelled_ = false;
  bool done_ = false;
  std::string error_;
  platform::HttpFailure failure_ = platform::HttpFailure::None;
  int status_ = 0;
  std::string body_;
  std::vector<platform::HttpHeader> headers_;
  std::function<void(HttpRequest&)> whenDone_;
};

// Starts requests on the platform transport and completes them once a frame.
class HttpClient {
 public:
  explicit HttpClient(platform::HttpTransport& transport) : transport_(transport) {}
  // An API request (the transport's reply cap).
  std::shared_ptr<HttpRequest> get(const std::string& url);
  // A whole file, which may be far larger than any API reply (the transport's download
  // cap), with extra request headers.
  std::shared_ptr<HttpRequest> download(const std::string& url, const std::vector<platform::HttpHeader>& headers = {});
  // Drains the transport; called by the runtime at the start of each frame.
  void poll();
  bool busy() const { return transport_.busy(); }

 private:
  friend class HttpRequest;
  void forget(platform::HttpRequestId id, bool cancel);
  std::shared_ptr<HttpRequest> track(platform::HttpRequestId id, const std::string& url);
  platform::HttpTransport& transport_;
  std::vector<std::pair<platform::HttpRequestId, std::weak_ptr<HttpRequest>>> pending_;
  std::vector<platform::HttpCompletion> scratch_;
};

}  // namespace vorn::engine
