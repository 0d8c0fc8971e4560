#pragma once
// Audio tracks for the players: fetched as downloads over the HttpClient, kept in the
// track cache when the host has one, and decoded into a clip for an AudioSource.
//
//   auto track = trackLoader().load(url);
//   co_await *track;
//   if (!track->error().empty()) ... else source.setClip(track->audioClip());
//
// A cached track is revalidated with a conditional request (If-None-Match, If-Modified-
// Since); 304 plays the cached copy, 200 replaces it, and when the server cannot be
// reached (no connection, time-out, connection lost) the cached copy plays as well. A
// copy found damaged on a 304 is dropped and the track fetched again, unconditionally.
// A body shorter than its announced length, or one that does not decode, is an error and
// is not kept.
//
// Threading: main thread only. Lifetime: when the last owner drops an unfinished track
// request, its download is cancelled; cancel() ends it at once with the error "cancelled".

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/http_request.h"
#include "engine/routine.h"
#include "engine/track_cache.h"
#include "platform/audio.h"
#include "platform/http.h"

namespace vorn::engine {

class TrackLoader;

class TrackRequest : public std::enable_shared_from_this<TrackRequest> {
 public:
  TrackRequest(TrackLoader& loader, std::string url) : loader_(loader), url_(std::move(url)) {}
  TrackRequest(const TrackRequest&) = delete;
  TrackRequest& operator=(const TrackRequest&) = delete;

  bool isDone() const { return done_; }
  // Empty on success, otherwise the transport's error text (or why the body does not play).
  const std::string& error() const { return error_; }
  // None on success; otherwise the kind of failure (a body that does not decode is Other).
  platform::HttpFailure failure() const { return failure_; }
  int status() const { return http_ ? http_->status() : 0; }
  // The decoded clip (nullptr unless the request succeeded).
  std::shared_ptr<platform::AudioClip> audioClip() const { return clip_; }
  // The clip came from the track cache (revalidated, or offline).
  bool fromCache() const { return fromCache_; }
  // Ends the request now: the download stops and the waiting routine resumes with the
  // error "cancelled". Nothing happens to a request that is done.
  void cancel();
  bool cancelled() const { return cancelled_; }
  // How far the download has come; nullopt when it is not in flight and while a cached
  // track is being revalidated.
  std::optional<platform::HttpProgress> progress() const;
  const std::string& url() const { return url_; }

  // co_await *track
  auto operator co_await() {
    struct Awaiter {
      std::shared_ptr<TrackRequest> req;
      bool await_ready() const noexcept { return req->isDone(); }
      void await_suspend(Routine::Handle h) { h.promise().wait = WaitTrack{req}; }
      void await_resume() const noexcept {}
    };
    return Awaiter{shared_from_this()};
  }

 private:
  friend class TrackLoader;
  TrackLoader& loader_;
  std::string url_;
  std::shared_ptr<HttpRequest> http_;  // the download in flight, or the last one
  bool revalidating_ = false;          // a conditional request for a cached track
  bool fromCache_ = false;
  bool cancelled_ = false;
  bool done_ = false;
  std::string error_;
  platform::HttpFailure failure_ = platform::HttpFailure::None;
  std::shared_ptr<platform::AudioClip> clip_;
};

class TrackLoader {
 public:
  // `cache`: the track cache; nullptr for none.
  TrackLoader(HttpClient& http, platform::AudioDevice& audio, TrackCache* cache = nullptr)
      : http_(http), audio_(audio), cache_(cache) {}
  std::shared_ptr<TrackRequest> load(const std::string& url);
  // Track requests in flight, oldest first (for diagnostics: the driver's dump).
  std::vector<std::shared_ptr<TrackRequest>> downloads() const;
  TrackCache* cache() const { return cache_; }

 private:
  friend class TrackRequest;
  void startDownload(TrackRequest& req, const std::vector<platform::HttpHeader>& headers);
  void complete(TrackRequest& req, HttpRequest& reply);
  // A revalidation's reply that the cached copy answers: the copy plays, or, found
  // damaged on a 304, the track is fetched again. False when the reply stands alone.
  bool servedFromCopy(TrackRequest& req, const HttpRequest& reply);
  void keepAndDecode(TrackRequest& req, HttpRequest& reply);
  void decodeInto(TrackRequest& req, std::string bytes);
  // Takes `req` (and any request no longer owned) off the list of downloads in flight.
  void unlist(TrackRequest& req);
  HttpClient& http_;
  platform::AudioDevice& audio_;
  TrackCache* cache_;
  std::vector<std::weak_ptr<TrackRequest>> inFlight_;
};

}  // namespace vorn::engine
