#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vorn::platform {

using HttpRequestId = std::uint64_t;

// Why a request failed, in the few kinds the app tells the student apart.
enum class HttpFailure {
  None,            // no failure: the reply arrived with a status in 200..299
  CannotConnect,   // the host name did not resolve, or the host refused or could not be reached
  TimedOut,        // no connection within the connect time-out, or the low-speed rule aborted
  Certificate,     // the server's certificate is not trusted, or not for this host name
  CertificateDate, // the certificate is not yet valid or has expired: often the device's clock is wrong
  SecureChannel,   // the TLS handshake failed for another reason (not a TLS server, ...)
  ConnectionLost,  // the connection broke before the reply was complete (or nothing came)
  HttpStatus,      // a reply with a status outside 200..299; `status` holds it
  TooLarge,        // the reply was larger than its cap (HttpLimits); nothing of it is kept
  Insecure,        // a plain-http address: only https is fetched
  Other,           // anything else (malformed URL, unsupported scheme, out of resources)
};

// One header line of a request or a reply. Reply header names arrive in lower case.
struct HttpHeader {
  std::string name;
  std::string value;
};

// How far a reply body has come: bytes received so far, and the length the server
// announced (-1 while unknown).
struct HttpProgress {
  std::uint64_t received = 0;
  std::int64_t total = -1;
};

// What became of one GET request.
struct HttpCompletion {
  HttpRequestId id = 0;
  std::string error;   // empty on success; otherwise the platform's error text (for the log)
  int status = 0;      // HTTP status when a reply arrived
  std::string body;    // reply body (bytes) when error is empty
  HttpFailure failure = HttpFailure::None;  // not None exactly when error is not empty
  std::vector<HttpHeader> headers;  // reply headers (lower-case names) when error is empty
};

// Limits every request runs under. There is no limit on the total time on purpose: a long
// download on a slow but living line must complete. The app passes the build's values
// (cmake/BuildSettings.cmake); these defaults are the same.
struct HttpLimits {
  int connectTimeoutSeconds = 15;   // name resolution, TCP connect and TLS handshake together
  int lowSpeedBytesPerSecond = 1;   // a transfer slower than this ...
  int lowSpeedSeconds = 20;         // ... for this many seconds in a row is aborted (TimedOut)
  // The largest reply body taken (TooLarge past it, announced or not): an API reply is a
  // line of a few KB, an audio track a whole MP3 file.
  std::uint64_t maxReplyBytes = 1ull << 20;      // = 1 MiB, every request but downloads
  std::uint64_t maxDownloadBytes = 64ull << 20;  // = 64 MiB, startDownload()
};

// HTTP GET transport. The engine starts requests, and drains completions once a frame.
// Threading: every call on the main thread; a backend may work on other threads inside.
// Lifetime: a cancelled request never completes; ids are never reused.
class HttpTransport {
 public:
  virtual ~HttpTransport() = default;
  virtual HttpRequestId start(const std::string& url) = 0;
  // A GET with extra request headers. A conditional request (If-None-Match or
  // If-Modified-Since among them) that the server answers 304 Not Modified completes
  // without an error, with status 304 and an empty body.
  virtual HttpRequestId start(const std::string& url, const std::vector<HttpHeader>& headers) = 0;
  // The same GET for a file (an audio track): its body may be as large as
  // HttpLimits::maxDownloadBytes instead of maxReplyBytes.
  virtual HttpRequestId startDownload(const std::string& url, const std::vector<HttpHeader>& headers) = 0;
  // Progress of a request in flight; nullopt when it is not (or no longer) in flight.
  virtual std::optional<HttpProgress> progress(HttpRequestId id) const = 0;
  virtual void cancel(HttpRequestId id) = 0;
  // Moves the completions since the last call into `out` (appending).
  virtual void poll(std::vector<HttpCompletion>& out) = 0;
  // True while any request is in flight (the frame loop keeps polling).
  virtual bool busy() const = 0;
};

}  // namespace vorn::platform
