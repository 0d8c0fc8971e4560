#include "http_server.h"

#include <httplib.h>
#include <spdlog/spdlog.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <deque>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "core/request_frame.h"
#include "staff/web.h"
#include "text_checks.h"

namespace vorn::server {
namespace {

constexpr const char* kTextType = "text/plain; charset=utf-8";
// The same list as the front server's ssl_ciphers.
constexpr const char* kTls12Suites = "ECDHE+AESGCM:ECDHE+CHACHA20:!aNULL";

std::optional<Edition> editionOfPath(const std::string& path) {
  if (path == protocol::kPathCN) return Edition::CN;
  if (path == protocol::kPathTW) return Edition::TW;
  return std::nullopt;
}

// Handler patterns are regular expressions; the paths hold dots.
std::string exactPattern(std::string_view path) {
  std::string out;
  for (char c : path) {
    if (std::string_view(".[]{}()*+?^$|\\").find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

// An HTTP date (RFC 9110, IMF-fixdate) of a time in seconds since 1970, without locale.
std::string httpDate(std::time_t t) {
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[tm.tm_wday], tm.tm_mday,
                kMonths[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

// Whether an If-None-Match list names `etag` (or is "*"); weak forms match too.
bool namesEtag(std::string_view list, std::string_view etag) {
  while (!list.empty()) {
    const size_t comma = list.find(',');
    std::string_view one = list.substr(0, comma);
    while (!one.empty() && (one.front() == ' ' || one.front() == '\t')) one.remove_prefix(1);
    while (!one.empty() && (one.back() == ' ' || one.back() == '\t')) one.remove_suffix(1);
    if (one.rfind("W/", 0) == 0) one.remove_prefix(2);
    if (one == "*" || one == etag) return true;
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return false;
}

// Workers for connections: `keep` threads started at once, more started when every one is
// busy, up to `most`; beyond that connections wait their turn. httplib runs one connection
// on a worker from accept to close, kept-alive idle time included, so a fixed pool would let
// a few idle or slow clients keep every new one waiting.
class ConnectionPool : public httplib::TaskQueue {
 public:
  ConnectionPool(size_t keep, size_t most) : most_(std::max(keep, most)) {
    std::lock_guard lock(mutex_);
    for (size_t i = 0; i < keep; ++i) startWorker();
  }
  ~ConnectionPool() override { shutdown(); }

  void enqueue(std::function<void()> fn) override {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(fn));
    if (idle_ < jobs_.size() && threads_.size() < most_) startWorker();
    ready_.notify_one();
  }

  void shutdown() override {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
      stopping_ = true;
    }
    ready_.notify_all();
    for (auto& t : threads_) t.join();
  }

 private:
  // Called with mutex_ held.
  void startWorker() {
    threads_.emplace_back([this] {
      std::unique_lock lock(mutex_);
      for (;;) {
        ++idle_;
        ready_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        --idle_;
        if (jobs_.empty()) return;  // stopping, nothing left to run
        auto fn = std::move(jobs_.front());
        jobs_.pop_front();
        lock.unlock();
        fn();
        lock.lock();
      }
    });
  }

  const size_t most_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> threads_;
  size_t idle_ = 0;
  bool stopping_ = false;
};

const char* contentType(const std::string& path) {
  const auto dot = path.rfind('.');
  const std::string ext = dot == std::string::npos ? "" : path.substr(dot + 1);
  if (ext == "mp4") return "video/mp4";
  if (ext == "mp3") return "audio/mpeg";
  if (ext == "html" || ext == "htm") return "text/html";
  if (ext == "txt") return "text/plain";
  if (ext == "json") return "application/json";
  if (ext == "png") return "image/png";
  if (ext == "jpg" || ext == "jpeg") return "image/jpeg";
  return "application/octet-stream";
}

// Opens a file below `dir` by a path of plain names, following no link on the way (as the
// front server does), or returns -1.
int openBelow(const std::filesystem::path& dir, std::string_view rel) {
  int at = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (at < 0) return -1;
  while (true) {
    const size_t slash = rel.find('/');
    const std::string name(rel.substr(0, slash));
    const bool last = slash == std::string_view::npos;
    if (name.empty() || name == "." || name == ".." || name.find('\0') != std::string::npos) {
      ::close(at);
      return -1;
    }
    const int fd = ::openat(at, name.c_str(),
                            O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | (last ? 0 : O_DIRECTORY));
    ::close(at);
    if (fd < 0 || last) return fd;
    at = fd;
    rel.remove_prefix(slash + 1);
  }
}

}  // namespace

std::optional<RangePlan> planRanges(std::string_view header, uint64_t size) {
  // Anything but a well-formed "bytes=" list is ignored: the whole file (RFC 9110, 14.2).
  RangePlan plan;
  constexpr std::string_view kUnit = "bytes=";
  if (header.size() < kUnit.size()) return std::nullopt;
  for (size_t i = 0; i < kUnit.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(header[i])) != kUnit[i]) return std::nullopt;
  }
  header.remove_prefix(kUnit.size());
  auto trim = [](std::string_view v) {
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
    while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
    return v;
  };
  auto number = [](std::string_view v) -> std::optional<uint64_t> {
    if (v.empty() || v.size() > 18 || v.find_first_not_of("0123456789") != std::string_view::npos)
      return std::nullopt;
    uint64_t n = 0;
    for (char c : v) n = n * 10 + static_cast<uint64_t>(c - '0');
    return n;
  };
  size_t specs = 0;
  while (true) {
    const size_t comma = header.find(',');
    const std::string_view spec = trim(header.substr(0, comma));
    if (!spec.empty()) {
      if (++specs > kMaxRanges) return std::nullopt;  // more than a player asks for
      const size_t dash = spec.find('-');
      if (dash == std::string_view::npos) return std::nullopt;
      const auto first = spec.substr(0, dash), last = spec.substr(dash + 1);
      if (first.empty()) {
        auto n = number(last);
        if (!n) return std::nullopt;
        if (*n > 0 && size > 0) plan.ranges.push_back({*n >= size ? 0 : size - *n, size - 1});
      } else {
        auto a = number(first);
        if (!a) return std::nullopt;
        std::optional<uint64_t> b;
        if (!last.empty()) {
          b = number(last);
          if (!b || *b < *a) return std::nullopt;
        }
        if (*a < size) plan.ranges.push_back({*a, b ? std::min(*b, size - 1) : size - 1});
      }
    }
    if (comma == std::string_view::npos) break;
    header.remove_prefix(comma + 1);
  }
  if (specs == 0) return std::nullopt;
  // Overlapping and adjacent ranges become one, so the parts never add up to more than the file.
  std::sort(plan.ranges.begin(), plan.ranges.end(),
            [](const ByteRange& x, const ByteRange& y) { return x.first < y.first; });
  std::vector<ByteRange> merged;
  for (const auto& r : plan.ranges) {
    if (!merged.empty() && r.first <= merged.back().last + 1) {
      merged.back().last = std::max(merged.back().last, r.last);
    } else {
      merged.push_back(r);
    }
  }
  plan.ranges = std::move(merged);
  return plan;  // empty ranges: none satisfiable (416)
}

namespace {

// A content file: the whole of it, the ranges asked for (bounded, see planRanges), or 304
// when the client's copy is current. Validators as a front server sends them: an ETag of
// the modification time and size, and the Last-Modified date; a request that names the
// current ETag (If-None-Match) or, without one, the date sent (If-Modified-Since) gets 304
// without a body, so the app's track cache keeps its copy.
bool serveContent(const std::filesystem::path& contentDir, const httplib::Request& req, httplib::Response& res,
                  bool honourRange) {
  constexpr std::string_view kMount = "/content/";
  // httplib applies the request's own parsed ranges (unbounded) to whatever is answered; the
  // Request is its non-const local, handed to us as const: clear them, the reply is ours.
  auto& ranges = const_cast<httplib::Request&>(req).ranges;
  ranges.clear();
  if (req.path.compare(0, kMount.size(), kMount) != 0) return false;
  const int fd = openBelow(contentDir, std::string_view(req.path).substr(kMount.size()));
  if (fd < 0) return false;
  auto file = std::shared_ptr<int>(new int(fd), [](int* f) {
    ::close(*f);
    delete f;
  });
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  char tag[48];
  std::snprintf(tag, sizeof tag, "\"%llx-%llx\"", static_cast<unsigned long long>(st.st_mtime),
                static_cast<unsigned long long>(size));
  const std::string lastModified = httpDate(st.st_mtime);
  res.set_header("ETag", tag);
  res.set_header("Last-Modified", lastModified);
  res.set_header("Accept-Ranges", "bytes");
  const bool notModified = req.has_header("If-None-Match")
                               ? namesEtag(req.get_header_value("If-None-Match"), tag)
                               : req.has_header("If-Modified-Since") &&
                                     req.get_header_value("If-Modified-Since") == lastModified;
  if (notModified) {
    res.status = 304;
    return true;
  }
  std::optional<RangePlan> plan;
  if (honourRange && req.has_header("Range")) plan = planRanges(req.get_header_value("Range"), size);
  if (plan && plan->ranges.empty()) {
    res.status = 416;
    res.set_header("Content-Range", "bytes */" + std::to_string(size));
    res.set_content("416\n", kTextType);
    return true;
  }
  // The reply is a sequence of pieces: the file's parts and, for several ranges, the
  // multipart framing between them, streamed from the file as the client reads.
  struct Piece {
    std::string text;
    uint64_t offset = 0, length = 0;  // of the file, when text is empty
  };
  auto pieces = std::make_shared<std::vector<Piece>>();
  std::string type = contentType(req.path);
  if (!plan) {
    res.status = 200;
    pieces->push_back({{}, 0, size});
  } else if (plan->ranges.size() == 1) {
    const auto& r = plan->ranges.front();
    res.status = 206;
    res.set_header("Content-Range", "bytes " + std::to_string(r.first) + "-" + std::to_string(r.last) + "/" +
                                        std::to_string(size));
    pieces->push_back({{}, r.first, r.last - r.first + 1});
  } else {
    res.status = 206;
    unsigned char rnd[12];
    if (RAND_bytes(rnd, sizeof rnd) != 1) return false;
    std::string boundary = "vorn-";
    for (unsigned char c : rnd) boundary += "0123456789abcdef"[c & 15];
    for (const auto& r : plan->ranges) {
      pieces->push_back({"--" + boundary + "\r\nContent-Type: " + type + "\r\nContent-Range: bytes " +
                         std::to_string(r.first) + "-" + std::to_string(r.last) + "/" + std::to_string(size) +
                         "\r\n\r\n"});
      pieces->push_back({{}, r.first, r.last - r.first + 1});
      pieces->push_back({"\r\n"});
    }
    pieces->push_back({"--" + boundary + "--\r\n"});
    type = "multipart/byteranges; boundary=" + boundary;
  }
  uint64_t total = 0;
  for (const auto& p : *pieces) total += p.text.empty() ? p.length : p.text.size();
  if (total == 0) {
    res.set_content("", type);
    return true;
  }
  res.set_content_provider(
      total, type, [file, pieces](size_t offset, size_t length, httplib::DataSink& sink) {
        char buf[64 * 1024];
        uint64_t at = 0;
        for (const auto& p : *pieces) {
          const uint64_t n = p.text.empty() ? p.length : p.text.size();
          if (length == 0) break;
          if (offset >= at + n) {
            at += n;
            continue;
          }
          uint64_t skip = offset - at;
          uint64_t take = std::min<uint64_t>(n - skip, length);
          if (!p.text.empty()) {
            if (!sink.write(p.text.data() + skip, take)) return false;
          } else {
            for (uint64_t done = 0; done < take;) {
              const ssize_t got = ::pread(*file, buf, std::min<uint64_t>(take - done, sizeof buf),
                                          static_cast<off_t>(p.offset + skip + done));
              if (got <= 0) return false;  // the file shrank meanwhile
              if (!sink.write(buf, static_cast<size_t>(got))) return false;
              done += static_cast<uint64_t>(got);
            }
          }
          offset += take;
          length -= take;
          at += n;
        }
        return true;
      });
  return true;
}

// The raw query of the request line, before any decoding (the API decodes it itself).
std::string_view rawQuery(const httplib::Request& req) {
  std::string_view target = req.target;
  size_t q = target.find('?');
  return q == std::string_view::npos ? std::string_view() : target.substr(q + 1);
}

bool isLoopback(std::string_view address) {
  return address.rfind("127.", 0) == 0 || address == "::1" || address == "localhost" || address == "::ffff:127.0.0.1";
}

// httplib listens with a backlog of 5: a burst of new connections beyond that waits for
// the client's SYN to be sent again (a second or more). Linux lets listen() be called again
// on the listening socket to raise it; the socket is found by its address.
void raiseBacklog(const std::string& address, int port) {
  for (int fd = 0; fd < 1024; ++fd) {
    int listening = 0;
    socklen_t n = sizeof listening;
    if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &n) != 0 || !listening) continue;
    sockaddr_storage a{};
    socklen_t len = sizeof a;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) continue;
    char host[INET6_ADDRSTRLEN] = "";
    int got = -1;
    if (a.ss_family == AF_INET) {
      auto* v4 = reinterpret_cast<sockaddr_in*>(&a);
      inet_ntop(AF_INET, &v4->sin_addr, host, sizeof host);
      got = ntohs(v4->sin_port);
    } else if (a.ss_family == AF_INET6) {
      auto* v6 = reinterpret_cast<sockaddr_in6*>(&a);
      inet_ntop(AF_INET6, &v6->sin6_addr, host, sizeof host);
      got = ntohs(v6->sin6_port);
    }
    if (got == port && (address == host || address == "0.0.0.0" || address == "::" || address == "localhost")) {
      if (::listen(fd, SOMAXCONN) != 0) spdlog::warn("cannot raise the listening backlog");
      return;
    }
  }
}

}  // namespace

std::string HttpServer::clientAddress(const httplib::Request& req, bool behindProxy) {
  if (behindProxy && isLoopback(req.remote_addr)) {
    const std::string real = req.get_header_value("X-Real-IP");
    if (!real.empty() && real.size() <= 45 && real.find_first_not_of("0123456789abcdefABCDEF.:") == std::string::npos)
      return real;
  }
  return req.remote_addr;
}

HttpServer::HttpServer(const Settings& settings) : settings_(settings) {
  if (settings_.tls) {
    for (const auto& f : {settings_.certFile, settings_.keyFile}) {
      if (f.empty() || !std::filesystem::exists(f)) {
        throw std::runtime_error("certificate or key file missing: " +
                                 (f.empty() ? std::string("(not set)") : f.string()));
      }
    }
    server_ = std::make_unique<httplib::SSLServer>(settings_.certFile.c_str(), settings_.keyFile.c_str());
    if (!server_->is_valid()) {
      throw std::runtime_error("cannot load the certificate " + settings_.certFile.string() + " with key " +
                               settings_.keyFile.string());
    }
    // TLS 1.2 and 1.3 only, and in 1.2 only suites with forward secrecy and an AEAD cipher
    // (the suites of 1.3 all are): no CBC with SHA-1, no static RSA key exchange.
    SSL_CTX* ctx = static_cast<httplib::SSLServer&>(*server_).ssl_context();
    if (SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION) != 1 ||
        SSL_CTX_set_cipher_list(ctx, kTls12Suites) != 1) {
      throw std::runtime_error("cannot restrict the TLS suites");
    }
  } else {
    // Plain HTTP carries passwords' digests: only a front server on this machine may see it.
    if (!isLoopback(settings_.listenAddress)) {
      throw std::runtime_error("plain HTTP (tls = 0) listens on loopback only, not on " + settings_.listenAddress);
    }
    server_ = std::make_unique<httplib::Server>();
  }
  auto& s = *server_;
  const size_t keep = static_cast<size_t>(settings_.threads), most = static_cast<size_t>(settings_.maxThreads);
  s.new_task_queue = [keep, most] { return new ConnectionPool(keep, most); };
  s.set_tcp_nodelay(true);
  s.set_keep_alive_max_count(100000);
  s.set_keep_alive_timeout(settings_.keepAliveTimeoutSeconds);
  s.set_read_timeout(settings_.readTimeoutSeconds);
  s.set_write_timeout(30);
  // The staff page's uploads are the only bodies of any size; the limit per path is
  // checked before a body is read (below).
  s.set_payload_max_length(kMaxStaffBody);
  const bool behindProxy = settings_.behindProxy;

  s.set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
    // A NUL byte in a decoded path would cut the file name short ("A1P5.mp4%00.txt").
    if (req.path.find('\0') != std::string::npos) {
      res.status = 400;
      res.set_content("400\n", kTextType);
      return httplib::Server::HandlerResponse::Handled;
    }
    // Outside /staff/ no body of more than kMaxApiBody is read, nor one of unknown length.
    if (req.path.rfind("/staff/", 0) != 0) {
      const std::string length = req.get_header_value("Content-Length");
      if (req.has_header("Transfer-Encoding") ||
          (!length.empty() && (length.size() > 9 || std::stoull("0" + length) > kMaxApiBody))) {
        res.status = 413;
        res.set_content("413\n", kTextType);
        return httplib::Server::HandlerResponse::Handled;
      }
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });

  auto apiHandler = [this, behindProxy](Edition edition) {
    return [this, edition, behindProxy](const httplib::Request& req, httplib::Response& res) {
      auto start = std::chrono::steady_clock::now();
      ApiResult r = api_->handle(edition, rawQuery(req), clientAddress(req, behindProxy));
      res.set_header("Cache-Control", "no-store");
      res.set_content(r.body, kTextType);
      auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      // Never the query: userLogin and updateUserPassword carry a password or its digest.
      spdlog::info("api {} {} account=\"{}\" from={} status={} {:.1f}ms", editionCode(edition),
                   r.action.empty() ? "-" : r.action, r.account, clientAddress(req, behindProxy), r.status, ms);
    };
  };
  s.Get(exactPattern(protocol::kPathCN), apiHandler(Edition::CN));
  s.Get(exactPattern(protocol::kPathTW), apiHandler(Edition::TW));
  // Liveness: the process serves requests, whatever the database does.
  auto live = [](const httplib::Request&, httplib::Response& res) {
    res.set_header("Cache-Control", "no-store");
    res.set_content("ok\n", kTextType);
  };
  s.Get("/health", live);
  s.Get("/health/live", live);
  // Readiness: the database answers a read and a write; 503 with the reason when not.
  s.Get("/health/ready", [this](const httplib::Request&, httplib::Response& res) {
    res.set_header("Cache-Control", "no-store");
    if (auto reason = api_->notReady()) {
      res.status = 503;
      res.set_content("not ready: " + *reason + "\n", kTextType);
    } else {
      res.set_content("ready\n", kTextType);
    }
  });

  const std::filesystem::path contentDir = settings_.contentDir;
  if (!contentDir.empty()) {
    if (!std::filesystem::is_directory(contentDir)) {
      spdlog::warn("content folder {} does not exist; /content/ answers 404", contentDir.string());
    }
    s.Get("/content/.*", [contentDir](const httplib::Request& req, httplib::Response& res) {
      if (!serveContent(contentDir, req, res, true)) {
        res.status = 404;
        res.set_content("404\n", kTextType);
      }
    });
  }

  s.set_error_handler(httplib::Server::HandlerWithResponse([contentDir](const httplib::Request& req, httplib::Response& res) {
    // httplib refuses a Range header it cannot parse with 416 before any handler runs; the
    // HTTP rules say to ignore such a header: the whole file.
    if (res.status == 416 && !res.has_header("Content-Range") && !contentDir.empty() &&
        serveContent(contentDir, req, res, false)) {
      return httplib::Server::HandlerResponse::Handled;
    }
    // Requests refused by the HTTP layer itself (URI too long, bad request line) still
    // get a reply line the app can show.
    auto edition = editionOfPath(req.path);
    if (res.status == 414 || (res.status == 400 && edition)) {
      Msg m = res.status == 414 ? Msg::TooLong : Msg::BadRequest;
      res.set_content(Api::refusal(edition.value_or(Edition::TW), m), kTextType);
    } else if (res.body.empty()) {
      res.set_content(std::to_string(res.status) + "\n", kTextType);
    }
    return httplib::Server::HandlerResponse::Handled;
  }));
  s.set_exception_handler([](const httplib::Request& req, httplib::Response& res, std::exception_ptr ep) {
    std::string what = "unknown error";
    try {
      if (ep) std::rethrow_exception(ep);
    } catch (const std::exception& e) {
      what = e.what();
    } catch (...) {
    }
    spdlog::error("request {} failed: {}", forLog(req.path), forLog(what, 300));
    res.status = 500;
    auto edition = editionOfPath(req.path);
    res.set_content(edition ? Api::refusal(*edition, Msg::ServerError) : "500\n", kTextType);
  });
  s.set_logger([behindProxy](const httplib::Request& req, const httplib::Response& res) {
    // API requests are logged by their handler; log the rest by path only.
    if (editionOfPath(req.path)) return;
    if (req.method.empty()) {
      spdlog::info("http (unreadable request) status={}", res.status);
    } else {
      spdlog::info("http {} {} from={} status={}", forLog(req.method, 10), forLog(req.path, 200),
                   clientAddress(req, behindProxy), res.status);
    }
  });
}

HttpServer::~HttpServer() { stop(); }

int HttpServer::bind() {
  if (settings_.port == 0) {
    port_ = server_->bind_to_any_port(settings_.listenAddress);
    if (port_ < 0) throw std::runtime_error("cannot listen on " + settings_.listenAddress);
  } else {
    if (!server_->bind_to_port(settings_.listenAddress, settings_.port)) {
      throw std::runtime_error("cannot listen on " + settings_.listenAddress + ":" + std::to_string(settings_.port));
    }
    port_ = settings_.port;
  }
  raiseBacklog(settings_.listenAddress, port_);
  return port_;
}

void HttpServer::mountStaff(staff::Web& web) { web.mount(*server_); }

bool HttpServer::run(Api& api) {
  api_ = &api;
  return server_->listen_after_bind();
}

void HttpServer::stop() {
  if (server_) server_->stop();
}

bool HttpServer::isRunning() const { return server_ && server_->is_running(); }

}  // namespace vorn::server
