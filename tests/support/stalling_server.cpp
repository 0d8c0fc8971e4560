#include "stalling_server.h"

#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <stdexcept>

namespace vorn::testing {

namespace {

SSL_CTX* serverContext(const PemPair& identity) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  if (!ctx) throw std::runtime_error("cannot make a TLS context");
  BIO* cb = BIO_new_mem_buf(identity.certPem.data(), static_cast<int>(identity.certPem.size()));
  X509* cert = PEM_read_bio_X509(cb, nullptr, nullptr, nullptr);
  BIO_free(cb);
  BIO* kb = BIO_new_mem_buf(identity.keyPem.data(), static_cast<int>(identity.keyPem.size()));
  EVP_PKEY* key = PEM_read_bio_PrivateKey(kb, nullptr, nullptr, nullptr);
  BIO_free(kb);
  // The context takes its own references to the certificate and key, so the local ones are
  // released below whether or not this succeeds; freeing a null one does nothing.
  const bool ok = cert && key && SSL_CTX_use_certificate(ctx, cert) == 1 && SSL_CTX_use_PrivateKey(ctx, key) == 1;
  X509_free(cert);
  EVP_PKEY_free(key);
  if (!ok) {
    SSL_CTX_free(ctx);
    throw std::runtime_error("the stalling server cannot use its certificate");
  }
  return ctx;
}

}  // namespace

StallingServer::StallingServer(const PemPair& identity, Plan plan, std::string body) : plan_(std::move(plan)) {
  // A client that gives up closes its end; writing to it must not end the test process.
  ::signal(SIGPIPE, SIG_IGN);
  reply_ = "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
  // Taken before the body is appended, so it marks where Trickle switches from the head to slow
  // chunks.
  headSize_ = reply_.size();
  reply_ += body;
  ctx_ = serverContext(identity);
  if (::pipe(stopPipe_) != 0) throw std::runtime_error("cannot make a pipe");
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port was left at zero, so the kernel picks a free one and getsockname reads it back into
  // the same struct.
  socklen_t len = sizeof a;
  if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&a), &len) != 0 || ::listen(listenFd_, 16) != 0)
    throw std::runtime_error("the stalling server cannot listen");
  port_ = ntohs(a.sin_port);
  acceptor_ = std::thread([this] { acceptLoop(); });
}

StallingServer::~StallingServer() {
  // Nobody reads this byte, so the pipe stays readable and one write wakes the acceptor and every
  // waiting worker.
  const char c = 'x';
  (void)!::write(stopPipe_[1], &c, 1);
  // The acceptor goes first: once it has ended, no worker can be added while the list is being
  // joined.
  if (acceptor_.joinable()) acceptor_.join();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& t : workers_)
      if (t.joinable()) t.join();
  }
  ::close(listenFd_);
  ::close(stopPipe_[0]);
  ::close(stopPipe_[1]);
  SSL_CTX_free(static_cast<SSL_CTX*>(ctx_));
}

bool StallingServer::stopped(int ms) const {
  pollfd p{stopPipe_[0], POLLIN, 0};
  return ::poll(&p, 1, ms) > 0;
}

void StallingServer::acceptLoop() {
  for (;;) {
    pollfd p[2] = {{listenFd_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
    if (::poll(p, 2, -1) < 0) continue;
    if (p[1].revents) return;
    if (!(p[0].revents & POLLIN)) continue;
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // The plan runs on the acceptor thread alone, one connection at a time, so it needs no locking
    // of its own against other calls from this server.
    const Behaviour b = plan_(connections_++);
    std::lock_guard<std::mutex> lock(mutex_);
    workers_.emplace_back([this, fd, b] { serve(fd, b); });
  }
}

void StallingServer::serve(int fd, Behaviour b) {
  // No read or write of this server may block for ever, whatever the client does.
  timeval tv{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  if (b == Behaviour::AcceptOnly) {
    stopped(-1);
    ::close(fd);
    return;
  }
  if (b == Behaviour::NotTls) {
    (void)!::send(fd, reply_.data(), reply_.size(), MSG_NOSIGNAL);
    stopped(1000);
    ::close(fd);
    return;
  }
  SSL* ssl = SSL_new(static_cast<SSL_CTX*>(ctx_));
  SSL_set_fd(ssl, fd);
  bool ok = SSL_accept(ssl) == 1;
  std::string head;
  char buf[4096];
  // The whole head is searched after each read, so a blank line split between two reads is still
  // found. A failed handshake, a closed connection or a read time-out ends here without counting a
  // request.
  while (ok && head.find("\r\n\r\n") == std::string::npos) {
    const int n = SSL_read(ssl, buf, sizeof buf);
    if (n <= 0) ok = false;
    else head.append(buf, static_cast<size_t>(n));
  }
  if (ok) {
    ++requests_;
    switch (b) {
      case Behaviour::AcceptOnly:
      case Behaviour::NotTls:
      case Behaviour::SilentAfterRequest:
        stopped(-1);
        break;
      case Behaviour::OneByteThenStall:
        SSL_write(ssl, reply_.data(), 1);
        stopped(-1);
        break;
      // With a 20-byte body and the default settings, the head goes out at once, then 8, 8 and 4
      // bytes, each after a 200 ms wait. A server stop during a wait ends the loop early.
      case Behaviour::Trickle:
        // The head at once (a client counts only body bytes as progress), then the body slowly.
        for (size_t at = 0; at < reply_.size() && !stopped(at ? trickleMs : 0);) {
          const size_t n = at ? std::min(reply_.size() - at, static_cast<size_t>(trickleBytes)) : headSize_;
          if (SSL_write(ssl, reply_.data() + at, static_cast<int>(n)) <= 0) break;
          at += n;
        }
        SSL_shutdown(ssl);
        break;
      case Behaviour::Answer:
        SSL_write(ssl, reply_.data(), static_cast<int>(reply_.size()));
        SSL_shutdown(ssl);
        break;
      // Half is counted over head and body together: with the default 4-byte body the reply is 102
      // bytes, so the cut at 51 falls inside the head.
      case Behaviour::HalfThenClose:
        SSL_write(ssl, reply_.data(), static_cast<int>(reply_.size() / 2));
        SSL_shutdown(ssl);
        break;
    }
  }
  ERR_clear_error();
  // SSL_set_fd leaves the descriptor with the caller, so it has to be closed separately.
  SSL_free(ssl);
  ::close(fd);
}

}  // namespace vorn::testing
