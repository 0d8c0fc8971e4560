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
// with its scene), the transfer is cancelled and its reply is never handled. cancel()
// ends it at once: it is done, with the error "cancelled".
//
// Audio requests (getAudioClip) go through the track cache when the host has one: a
// cached track is revalidated with a conditional request (If-None-Match, If-Modified-
// Since); 304 plays the cached copy, 200 replaces it, and when the server cannot be
// reached (no connection, time-out, connection lost) the cached copy plays as well.

#include <memory>
#include <string>

#include "engine/routine.h"
#include "engine/track_cache.h"
#include "platform/audio.h"
#include "platform/http.h"

namespace vorn::engine {

class HttpClient;

class HttpRequest : public std::enable_shared_from_this<HttpRequest> {
 public:
  enum class Body { Text, AudioMp3 };
  HttpRequest(HttpClient* client, platform::HttpRequestId id, Body body, std::string url)
      : client_(client), id_(id), bodyKind_(body), url_(std::move(url)) {}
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
  // An audio request whose clip came from the track cache (revalidated, or offline).
  bool fromCache() const { return fromCache_; }
  // Ends the request now: the transfer stops and the waiting routine resumes with the
  // error "cancelled". Nothing happens to a request that is done.
  void cancel();
  bool cancelled() const { return cancelled_; }
  // How far the reply has come while in flight (a cached track being revalidated reports
  // nothing); nullopt when it is not in flight.
  std::optional<platform::HttpProgress> progress() const;
  const std::string& url() const { return url_; }
  bool isAudio() const { return bodyKind_ == Body::AudioMp3; }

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
  std::string url_;
  bool revalidating_ = false;  // a conditional request for a cached track
  bool fromCache_ = false;
  bool cancelled_ = false;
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
  // `cache`: the track cache for audio requests; nullptr for none.
  HttpClient(platform::HttpTransport& transport, platform::AudioDevice& audio, TrackCache* cache = nullptr)
      : transport_(transport), audio_(audio), cache_(cache) {}
  std::shared_ptr<HttpRequest> get(const std::string& url);
  // GET whose body is decoded as an MP3 clip; a body that does not decode is an error.
  std::shared_ptr<HttpRequest> getAudioClip(const std::string& url);
  // Drains the transport; called by the runtime at the start of each frame.
  void poll();
  bool busy() const { return transport_.busy(); }
  // Audio requests in flight, oldest first (for diagnostics: the driver's dump).
  std::vector<std::shared_ptr<HttpRequest>> audioDownloads() const;
  TrackCache* trackCache() const { return cache_; }

 private:
  friend class HttpRequest;
  void forget(platform::HttpRequestId id, bool cancel);
  std::shared_ptr<HttpRequest> start(const std::string& url, HttpRequest::Body body);
  // Completes an audio request; false when it was restarted and stays pending.
  bool completeAudio(HttpRequest& req, platform::HttpCompletion& c);
  void decodeInto(HttpRequest& req, std::string bytes);
  platform::HttpTransport& transport_;
  platform::AudioDevice& audio_;
  TrackCache* cache_;
  std::vector<std::pair<platform::HttpRequestId, std::weak_ptr<HttpRequest>>> pending_;
  std::vector<platform::HttpCompletion> scratch_;
};

}  // namespace vorn::engine
