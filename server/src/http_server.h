#pragma once
// HTTP layer of the school server: the two edition endpoints and the static content
// under /content/ (with range requests, so players can seek). HTTPS by itself, or plain
// HTTP on loopback behind a front server (nginx) that terminates TLS and serves the
// content itself.
//
// Threading: run() blocks and serves on a pool of `threads` workers; stop() may be
// called from any thread. Lifetime: the Api given to run() outlives the serving.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api.h"
#include "settings.h"

namespace httplib {
class Server;
struct Request;
}

namespace vorn::server {

namespace staff {
class Web;
}

// Largest request body: the staff page's uploads (a CSV file of pupils) may take this,
// everything else at most kMaxApiBody (the app sends no body at all).
inline constexpr size_t kMaxStaffBody = 2 * 1024 * 1024 + 64 * 1024;
inline constexpr size_t kMaxApiBody = 64 * 1024;

// The parts of a content file a Range header asks for, as served: at most kMaxRanges
// ranges, overlapping and adjacent ones merged, none beyond the file. nullopt: the header
// is to be ignored (not a well-formed byte-range list, or more ranges than that) and the
// whole file sent; no ranges: none is satisfiable (416).
inline constexpr size_t kMaxRanges = 4;
struct ByteRange {
  uint64_t first = 0, last = 0;  // inclusive
  bool operator==(const ByteRange&) const = default;
};
struct RangePlan {
  std::vector<ByteRange> ranges;
};
std::optional<RangePlan> planRanges(std::string_view header, uint64_t size);

class HttpServer {
 public:
  // Throws std::runtime_error when the certificate or key cannot be loaded.
  explicit HttpServer(const Settings& settings);
  ~HttpServer();

  // Binds the listening socket; returns the port (useful with port 0, as the API's
  // addresses depend on it).
  int bind();
  // Adds the staff's web page under /staff/ (before run()).
  void mountStaff(staff::Web& web);
  // Serves with `api` until stop(). Returns false when the socket failed.
  bool run(Api& api);
  void stop();
  bool isRunning() const;

  // The client's address: the peer, or behind a front server the X-Real-IP it set.
  static std::string clientAddress(const httplib::Request& req, bool behindProxy);

 private:
  Settings settings_;
  Api* api_ = nullptr;
  std::unique_ptr<httplib::Server> server_;  // an SSLServer unless settings.tls is off
  int port_ = 0;
};

}  // namespace vorn::server
