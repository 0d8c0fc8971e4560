#pragma once
// One GET request of a scene, started through HttpClient and awaited by a routine:
//
//   auto www = http().get(url);
//   co_await *www;
//   if (!www->error().empty()) ... else use www->text();
//
// error() is the transport's own text, for the log; failure() and status() say what kind
// of failure it was, for the text the student reads.
//
// Lifetime: when the last owner drops an unfinished request (its routine was destroyed
// with its scene), the transfer is cancelled and its reply is never handled.

#include <memory>
#include <string>

#include "engine/routine.h"
#include "platform/audio.h"
#include "platform/http.h"

namespace vorn::engine {

class HttpClient;

class HttpRequest : public std::enable_shared_from_this<HttpRequest> {
 public:
  enum class Body { Text, AudioMp3 };
  HttpRequest(HttpClient* client, platform::HttpRequestId id, Body body) : client_(client), id_(id), bodyKind_(body) {}
  ~HttpRequest();
  HttpRequest(const HttpRequest&) = delete;
  HttpRequest& operator=(const HttpRequest&) = delete;

  bool isDone() const { return done_; }
  // Empty on success, otherwise the transport's error text.
  const std::string& error() const { return error_; }
  // None on success; otherwise the kind of failure (a clip that does not decode is Other).
  platform::HttpFailure failure() const { return failure_; }
  int status() const { return status_; }
  const std::string& text() const { return body_; }
  // The decoded clip of an audio request (nullptr unless it succeeded).
  std::shared_ptr<platform::AudioClip> audioClip() const { return clip_; }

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
  Body bodyKind_;
  bool done_ = false;
  std::string error_;
  platform::HttpFailure failure_ = platform::HttpFailure::None;
  int status_ = 0;
  std::string body_;
  std::shared_ptr<platform::AudioClip> clip_;
};

// Starts requests on the platform transport and completes them once a frame.
class HttpClient {
 public:
  HttpClient(platform::HttpTransport& transport, platform::AudioDevice& audio) : transport_(transport), audio_(audio) {}
  std::shared_ptr<HttpRequest> get(const std::string& url);
  // GET whose body is decoded as an MP3 clip; a body that does not decode is an error.
  std::shared_ptr<HttpRequest> getAudioClip(const std::string& url);
  // Drains the transport; called by the runtime at the start of each frame.
  void poll();
  bool busy() const { return transport_.busy(); }

 private:
  friend class HttpRequest;
  void forget(platform::HttpRequestId id, bool cancel);
  std::shared_ptr<HttpRequest> start(const std::string& url, HttpRequest::Body body);
  platform::HttpTransport& transport_;
  platform::AudioDevice& audio_;
  std::vector<std::pair<platform::HttpRequestId, std::weak_ptr<HttpRequest>>> pending_;
  std::vector<platform::HttpCompletion> scratch_;
};

}  // namespace vorn::engine
