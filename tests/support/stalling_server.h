#pragma once
// A loopback TLS server that answers badly on purpose, for the time-out tests: it accepts
// and says nothing, or reads the request and goes silent, or sends one byte and stalls,
// or trickles a whole reply slowly. Each connection gets the behaviour that the plan
// gives for its number (0 for the first connection, 1 for the next, ...).

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tls_fixture.h"

namespace vorn::testing {

class StallingServer {
 public:
  enum class Behaviour {
    AcceptOnly,          // accepts the TCP connection and never says a word (no TLS handshake)
    SilentAfterRequest,  // completes the TLS handshake, reads the request, never answers
    OneByteThenStall,    // ... then sends the first byte of the reply and stalls
    Trickle,             // ... then sends the reply's head, then its body `trickleBytes` every `trickleMs`
    Answer,              // ... then sends the whole reply at once and closes
    HalfThenClose,       // ... then sends half of the reply and closes the connection
    NotTls,              // accepts and answers in plain text, without TLS
  };
  using Plan = std::function<Behaviour(int connection)>;

  // `body`: the body of the 200 reply that Trickle and Answer send.
  StallingServer(const PemPair& identity, Plan plan, std::string body = "1|ok");
  ~StallingServer();
  StallingServer(const StallingServer&) = delete;
  StallingServer& operator=(const StallingServer&) = delete;

  int port() const { return port_; }
  std::string url() const { return "https://127.0.0.1:" + std::to_string(port_); }
  int connections() const { return connections_; }
  // Request heads read in full so far.
  int requests() const { return requests_; }

  int trickleBytes = 8;
  int trickleMs = 200;

 private:
  void acceptLoop();
  void serve(int fd, Behaviour b);
  // Waits up to `ms` (< 0: for ever) for the server to stop; true when it stops.
  bool stopped(int ms) const;

  void* ctx_ = nullptr;  // SSL_CTX
  Plan plan_;
  std::string reply_;
  size_t headSize_ = 0;  // bytes of reply_ before the body
  int listenFd_ = -1;
  int stopPipe_[2] = {-1, -1};
  int port_ = 0;
  std::atomic<int> connections_{0};
  std::atomic<int> requests_{0};
  std::thread acceptor_;
  std::mutex mutex_;
  std::vector<std::thread> workers_;
};

}  // namespace vorn::testing
