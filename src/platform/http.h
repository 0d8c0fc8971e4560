#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace vorn::platform {

using HttpRequestId = std::uint64_t;

// What became of one GET request.
struct HttpCompletion {
  HttpRequestId id = 0;
  std::string error;   // empty on success; otherwise the platform's error text (transport error)
  int status = 0;      // HTTP status when a reply arrived
  std::string body;    // reply body (bytes) when error is empty
};

// HTTP GET transport. The engine starts requests, and drains completions once a frame.
// Threading: every call on the main thread; a backend may work on other threads inside.
// Lifetime: a cancelled request never completes; ids are never reused.
class HttpTransport {
 public:
  virtual ~HttpTransport() = default;
  virtual HttpRequestId start(const std::string& url) = 0;
  virtual void cancel(HttpRequestId id) = 0;
  // Moves the completions since the last call into `out` (appending).
  virtual void poll(std::vector<HttpCompletion>& out) = 0;
  // True while any request is in flight (the frame loop keeps polling).
  virtual bool busy() const = 0;
};

}  // namespace vorn::platform
