#pragma once
// HTTP layer of the school server: the two edition endpoints and the static content
// under /content/ (with range requests, so players can seek). HTTPS by itself, or plain
// HTTP on loopback behind a front server (nginx) that terminates TLS and serves the
// content itself.
//
// Threading: run() blocks and serves on a pool of `threads` workers; stop() may be
// called from any thread. Lifetime: the Api given to run() outlives the serving.

#include <memory>
#include <string>

#include "api.h"
#include "settings.h"

namespace httplib {
class Server;
struct Request;
}

namespace vorn::server {

class HttpServer {
 public:
  // Throws std::runtime_error when the certificate or key cannot be loaded.
  explicit HttpServer(const Settings& settings);
  ~HttpServer();

  // Binds the listening socket; returns the port (useful with port 0, as the API's
  // addresses depend on it).
  int bind();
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
