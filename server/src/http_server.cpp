#include "http_server.h"

#include <httplib.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "core/request_frame.h"
#include "text_checks.h"

namespace vorn::server {
namespace {

constexpr const char* kTextType = "text/plain; charset=utf-8";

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

// Validators of a served content file, as a front server sends them: an ETag of its
// modification time and size, and its Last-Modified date. A request that names the
// current ETag (If-None-Match) or, without one, the date sent (If-Modified-Since) gets
// 304 Not Modified without a body, so the app's track cache keeps its copy.
void addValidators(const std::filesystem::path& contentDir, const httplib::Request& req, httplib::Response& res) {
  constexpr std::string_view kMount = "/content/";
  if (req.path.compare(0, kMount.size(), kMount) != 0) return;
  const std::filesystem::path file = contentDir / req.path.substr(kMount.size());
  std::error_code ec;
  const auto size = std::filesystem::file_size(file, ec);
  if (ec) return;
  const auto mtime = std::filesystem::last_write_time(file, ec);
  if (ec) return;
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(
                        std::chrono::file_clock::to_sys(mtime).time_since_epoch())
                        .count();
  char tag[48];
  std::snprintf(tag, sizeof tag, "\"%llx-%llx\"", static_cast<unsigned long long>(secs),
                static_cast<unsigned long long>(size));
  const std::string lastModified = httpDate(static_cast<std::time_t>(secs));
  res.set_header("ETag", tag);
  res.set_header("Last-Modified", lastModified);
  const bool notModified = req.has_header("If-None-Match")
                               ? namesEtag(req.get_header_value("If-None-Match"), tag)
                               : req.has_header("If-Modified-Since") &&
                                     req.get_header_value("If-Modified-Since") == lastModified;
  if (notModified) {
    res.status = 304;
    res.body.clear();
  }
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
  } else {
    // Plain HTTP carries passwords' digests: only a front server on this machine may see it.
    if (!isLoopback(settings_.listenAddress)) {
      throw std::runtime_error("plain HTTP (tls = 0) listens on loopback only, not on " + settings_.listenAddress);
    }
    server_ = std::make_unique<httplib::Server>();
  }
  auto& s = *server_;
  const int threads = settings_.threads;
  s.new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<size_t>(threads)); };
  s.set_tcp_nodelay(true);
  s.set_keep_alive_max_count(100000);
  s.set_keep_alive_timeout(settings_.keepAliveTimeoutSeconds);
  s.set_read_timeout(settings_.readTimeoutSeconds);
  s.set_write_timeout(30);
  s.set_payload_max_length(64 * 1024);
  const bool behindProxy = settings_.behindProxy;

  // A NUL byte in a decoded path would cut the file name short ("A1P5.mp4%00.txt").
  s.set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
    if (req.path.find('\0') == std::string::npos) return httplib::Server::HandlerResponse::Unhandled;
    res.status = 400;
    res.set_content("400\n", kTextType);
    return httplib::Server::HandlerResponse::Handled;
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
  s.Get("/health", [](const httplib::Request&, httplib::Response& res) { res.set_content("ok\n", kTextType); });

  if (!settings_.contentDir.empty()) {
    if (!std::filesystem::is_directory(settings_.contentDir)) {
      spdlog::warn("content folder {} does not exist; /content/ answers 404", settings_.contentDir.string());
    } else if (!s.set_mount_point("/content", settings_.contentDir.string())) {
      throw std::runtime_error("cannot serve " + settings_.contentDir.string());
    }
    s.set_file_request_handler([dir = settings_.contentDir](const httplib::Request& req, httplib::Response& res) {
      addValidators(dir, req, res);
    });
  }
  s.set_file_extension_and_mimetype_mapping("mp3", "audio/mpeg");
  s.set_file_extension_and_mimetype_mapping("mp4", "video/mp4");

  s.set_error_handler([](const httplib::Request& req, httplib::Response& res) {
    // Requests refused by the HTTP layer itself (URI too long, bad request line) still
    // get a reply line the app can show.
    auto edition = editionOfPath(req.path);
    if (res.status == 414 || (res.status == 400 && edition)) {
      Msg m = res.status == 414 ? Msg::TooLong : Msg::BadRequest;
      res.set_content(Api::refusal(edition.value_or(Edition::TW), m), kTextType);
    } else if (res.body.empty()) {
      res.set_content(std::to_string(res.status) + "\n", kTextType);
    }
  });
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
  return port_;
}

bool HttpServer::run(Api& api) {
  api_ = &api;
  return server_->listen_after_bind();
}

void HttpServer::stop() {
  if (server_) server_->stop();
}

bool HttpServer::isRunning() const { return server_ && server_->is_running(); }

}  // namespace vorn::server
