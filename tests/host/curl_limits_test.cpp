// The transport's limits and failure kinds against loopback servers that misbehave on
// purpose: a server that accepts and never answers, one that goes silent after the
// request, one that sends a byte and stalls, one that is slow but alive, and one whose
// replies never end.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "engine/http_request.h"
#include "engine/track_cache.h"
#include "engine/track_loader.h"

#include "backends/curl/curl_transport.h"
#include "headless/fakes.h"
#include "stalling_server.h"
#include "tls_fixture.h"

namespace vorn::backend {
namespace {

using platform::HttpCompletion;
using platform::HttpFailure;
using platform::HttpLimits;
using testing::StallingServer;
using B = StallingServer::Behaviour;

// Polls like the frame loop does until a completion arrived or time ran out.
std::optional<HttpCompletion> pollOne(CurlTransport& t, double seconds) {
  std::vector<HttpCompletion> out;
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (out.empty() && std::chrono::steady_clock::now() < end) {
    t.poll(out);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (out.empty()) return std::nullopt;
  return out[0];
}

double secondsSince(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

class CurlLimits : public ::testing::Test {
 protected:
  testing::TempFolder dir;
  testing::TestCa ca{"Vorn Limits Root"};
  headless::CapturingLog log;
};

TEST_F(CurlLimits, AServerThatAcceptsAndNeverAnswersEndsInTheConnectTimeOut) {
  StallingServer server(ca.issueServer("127.0.0.1"), [](int) { return B::AcceptOnly; });
  // The low-speed rule is far away: only the connect time-out can end this.
  CurlTransport http(log, ca.certPem(), HttpLimits{.connectTimeoutSeconds = 1, .lowSpeedBytesPerSecond = 1,
                                                   .lowSpeedSeconds = 60});
  http.start(server.url() + "/userLogin");
  const auto done = pollOne(http, 15);
  ASSERT_TRUE(done) << "the request never ended";
  EXPECT_EQ(done->failure, HttpFailure::TimedOut) << done->error;
  EXPECT_FALSE(done->error.empty());
  EXPECT_EQ(done->body, "");
  EXPECT_EQ(server.connections(), 1);
  EXPECT_EQ(server.requests(), 0);
  EXPECT_FALSE(http.busy());
}

TEST_F(CurlLimits, AServerThatStallsAfterTheRequestEndsInTheLowSpeedRule) {
  for (B b : {B::SilentAfterRequest, B::OneByteThenStall}) {
    StallingServer server(ca.issueServer("127.0.0.1"), [b](int) { return b; });
    // The connect time-out is far away: the connection is up, the transfer stalls.
    CurlTransport http(log, ca.certPem(), HttpLimits{.connectTimeoutSeconds = 60, .lowSpeedBytesPerSecond = 1,
                                                     .lowSpeedSeconds = 1});
    http.start(server.url() + "/userLogin");
    const auto done = pollOne(http, 15);
    ASSERT_TRUE(done) << "the request never ended (" << static_cast<int>(b) << ")";
    EXPECT_EQ(done->failure, HttpFailure::TimedOut) << done->error;
    EXPECT_NE(done->error.find("too slow"), std::string::npos) << done->error;
    EXPECT_EQ(done->body, "");
    EXPECT_EQ(server.requests(), 1) << "the request reached the server";
  }
}

TEST_F(CurlLimits, ASlowButLivingTransferIsNeverCutOff) {
  // A body of 192 bytes at 40 bytes a second: more than twice the low-speed time, and
  // always faster than its limit. There is no total time-out to end it. (curl measures the
  // speed once a second, so the low-speed time is 2 s, not 1, to leave the start of the
  // transfer room on a busy machine.)
  const std::string body = "1|" + std::string(190, 'x');
  StallingServer server(ca.issueServer("127.0.0.1"), [](int) { return B::Trickle; }, body);
  CurlTransport http(log, ca.certPem(), HttpLimits{.connectTimeoutSeconds = 2, .lowSpeedBytesPerSecond = 1,
                                                   .lowSpeedSeconds = 2});
  const auto started = std::chrono::steady_clock::now();
  http.start(server.url() + "/track.mp3");
  const auto done = pollOne(http, 30);
  ASSERT_TRUE(done);
  EXPECT_EQ(done->error, "");
  EXPECT_EQ(done->failure, HttpFailure::None);
  EXPECT_EQ(done->status, 200);
  EXPECT_EQ(done->body, body);
  EXPECT_GT(secondsSince(started), 4.0) << "the server did not trickle; the test shows nothing";
}

TEST_F(CurlLimits, EachFailureReportsItsKind) {
  testing::TestCa stranger("Somebody Else");
  // A port that is taken for the whole test and refuses connections (bound, not listening).
  const int bound = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ASSERT_EQ(::bind(bound, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ::getsockname(bound, reinterpret_cast<sockaddr*>(&a), &len);
  const std::string refused = "https://127.0.0.1:" + std::to_string(ntohs(a.sin_port));

  StallingServer good(ca.issueServer("127.0.0.1"), [](int) { return B::Answer; });
  StallingServer untrusted(stranger.issueServer("127.0.0.1"), [](int) { return B::Answer; });
  StallingServer otherName(ca.issueServer("other.test", "DNS:other.test"), [](int) { return B::Answer; });
  StallingServer plain(ca.issueServer("127.0.0.1"), [](int) { return B::NotTls; });
  StallingServer clear(ca.issueServer("127.0.0.1"), [](int) { return B::NotTls; });
  StallingServer cut(ca.issueServer("127.0.0.1"), [](int) { return B::HalfThenClose; }, "1|" + std::string(400, 'y'));
  testing::TestHttpsServer status500(ca.issueServer("127.0.0.1"), dir.path(), [](const testing::TestHttpsServer::Seen&) {
    return testing::TestHttpsServer::Reply{500, "1|ok"};
  });

  struct Case {
    std::string name, url;
    HttpFailure failure;
    int status;
  };
  const Case cases[] = {
      {"answers", good.url() + "/x", HttpFailure::None, 200},
      {"refused", refused + "/x", HttpFailure::CannotConnect, 0},
      {"unknown CA", untrusted.url() + "/x", HttpFailure::Certificate, 0},
      {"other host name", otherName.url() + "/x", HttpFailure::Certificate, 0},
      {"not TLS", plain.url() + "/x", HttpFailure::SecureChannel, 0},
      {"cut off", cut.url() + "/x", HttpFailure::ConnectionLost, 200},
      {"status 500", status500.url() + "/x", HttpFailure::HttpStatus, 500},
      {"bad scheme", "file:///etc/passwd", HttpFailure::Other, 0},
      {"plain http", "http://127.0.0.1:" + std::to_string(clear.port()) + "/x", HttpFailure::Insecure, 0},
      {"plain http, capitals", "HTTP://127.0.0.1:" + std::to_string(clear.port()) + "/x", HttpFailure::Insecure, 0},
  };
  for (const Case& c : cases) {
    CurlTransport http(log, ca.certPem(), HttpLimits{.connectTimeoutSeconds = 5, .lowSpeedBytesPerSecond = 1,
                                                     .lowSpeedSeconds = 5});
    http.start(c.url);
    const auto done = pollOne(http, 15);
    ASSERT_TRUE(done) << c.name;
    EXPECT_EQ(done->failure, c.failure) << c.name << ": " << done->error;
    EXPECT_EQ(done->status, c.status) << c.name;
    EXPECT_EQ(done->error.empty(), c.failure == HttpFailure::None) << c.name << ": " << done->error;
  }
  EXPECT_EQ(untrusted.requests(), 0) << "nothing is sent to an untrusted server";
  EXPECT_EQ(clear.connections(), 0) << "a plain-http address is not even connected to";
  ::close(bound);
}

// An HTTPS server whose /announced/N replies announce N bytes (Content-Length) and
// /chunked/N replies send N bytes without saying how many (chunked). N may be far more
// than anyone should take: the bytes are made as they are sent, and sending stops when the
// client goes. sent() counts the body bytes handed to the connections.
class HugeReplyServer {
 public:
  HugeReplyServer(const testing::PemPair& identity, const testing::TempFolder& tmp) {
    testing::writeFile(tmp / "huge.pem", identity.certPem);
    testing::writeFile(tmp / "huge.key", identity.keyPem);
    server_ = std::make_unique<httplib::SSLServer>((tmp / "huge.pem").c_str(), (tmp / "huge.key").c_str());
    server_->set_tcp_nodelay(true);
    server_->Get(R"(/(announced|chunked)/(\d+)(\.mp3)?)", [this](const httplib::Request& req, httplib::Response& res) {
      const std::uint64_t total = std::stoull(req.matches[2].str());
      auto chunk = std::make_shared<std::string>(64 * 1024, 'z');
      if (req.matches[1] == "announced") {
        res.set_content_provider(total, "application/octet-stream",
                                 [this, chunk](size_t, size_t length, httplib::DataSink& sink) {
                                   const size_t n = std::min(length, chunk->size());
                                   if (!sink.write(chunk->data(), n)) return false;
                                   sent_ += n;
                                   return true;
                                 });
      } else {
        auto left = std::make_shared<std::uint64_t>(total);
        res.set_chunked_content_provider("application/octet-stream",
                                         [this, chunk, left](size_t, httplib::DataSink& sink) {
                                           if (*left == 0) {
                                             sink.done();
                                             return true;
                                           }
                                           const size_t n = static_cast<size_t>(std::min<std::uint64_t>(*left, chunk->size()));
                                           if (!sink.write(chunk->data(), n)) return false;
                                           *left -= n;
                                           sent_ += n;
                                           return true;
                                         });
      }
    });
    port_ = server_->bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });

  }
  ~HugeReplyServer() {
    server_->stop();
    if (thread_.joinable()) thread_.join();
  }
  std::string url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(port_) + path; }
  std::uint64_t sent() const { return sent_; }

 private:
  std::unique_ptr<httplib::SSLServer> server_;
  std::thread thread_;
  int port_ = 0;
  std::atomic<std::uint64_t> sent_{0};
};

constexpr std::uint64_t kMiB = 1024 * 1024;

HttpLimits capped(std::uint64_t reply, std::uint64_t download) {
  return HttpLimits{.connectTimeoutSeconds = 5, .lowSpeedBytesPerSecond = 1, .lowSpeedSeconds = 5,
                    .maxReplyBytes = reply, .maxDownloadBytes = download};
}

TEST_F(CurlLimits, AReplyPastItsCapIsTooLargeWhetherItsSizeIsAnnouncedOrNot) {
  HugeReplyServer server(ca.issueServer("127.0.0.1"), dir);
  struct Case {
    std::string path;
    bool download;
    HttpFailure failure;
    size_t bodySize;
  };
  // Caps: 1 MiB for a reply, 3 MiB for a download.
  const Case cases[] = {
      {"/announced/1048576", false, HttpFailure::None, kMiB},
      {"/chunked/1048576", false, HttpFailure::None, kMiB},
      {"/announced/1048577", false, HttpFailure::TooLarge, 0},
      {"/chunked/1048577", false, HttpFailure::TooLarge, 0},
      // A track may be larger than any reply ...
      {"/announced/2097152", true, HttpFailure::None, 2 * kMiB},
      {"/chunked/2097152", true, HttpFailure::None, 2 * kMiB},
      // ... up to its own cap.
      {"/announced/3145729", true, HttpFailure::TooLarge, 0},
      {"/chunked/3145729", true, HttpFailure::TooLarge, 0},
  };
  for (const Case& c : cases) {
    CurlTransport http(log, ca.certPem(), capped(kMiB, 3 * kMiB));
    if (c.download)
      http.startDownload(server.url(c.path), {});
    else
      http.start(server.url(c.path));
    const auto done = pollOne(http, 20);
    ASSERT_TRUE(done) << c.path;
    EXPECT_EQ(done->failure, c.failure) << c.path << ": " << done->error;
    EXPECT_EQ(done->body.size(), c.bodySize) << c.path;
    if (c.failure == HttpFailure::TooLarge) {
      EXPECT_EQ(done->error, c.download ? "the reply is larger than 3145728 bytes" : "the reply is larger than 1048576 bytes");
    }
  }
}

TEST_F(CurlLimits, AnEndlessReplyIsCutOffAtTheCapNotReadToItsEnd) {
  HugeReplyServer server(ca.issueServer("127.0.0.1"), dir);
  // 100 GB each: announced, the transfer is refused on the head; without a length, once the
  // cap is passed.
  for (const std::string path : {"/announced/100000000000", "/chunked/100000000000"}) {
    const std::uint64_t before = server.sent();
    CurlTransport http(log, ca.certPem(), capped(kMiB, 64 * kMiB));
    http.start(server.url(path));
    const auto done = pollOne(http, 20);
    ASSERT_TRUE(done) << path;
    EXPECT_EQ(done->failure, HttpFailure::TooLarge) << path << ": " << done->error;
    EXPECT_EQ(done->body, "") << path;
    EXPECT_FALSE(http.busy());
    // What the server got out before the client left: the cap and what the socket buffers
    // held, nowhere near the reply.
    EXPECT_LT(server.sent() - before, 32 * kMiB) << path;
  }
}

TEST_F(CurlLimits, ATrackPastTheDownloadCapIsAnErrorAndIsNotCached) {
  HugeReplyServer server(ca.issueServer("127.0.0.1"), dir);
  headless::FakeAudioDevice audio;
  headless::MemoryFiles files;
  engine::TrackCache cache(files, log);
  CurlTransport http(log, ca.certPem(), capped(kMiB, 2 * kMiB));
  engine::HttpClient client(http);
  engine::TrackLoader tracks(client, audio, &cache);
  for (const std::string path : {"/announced/100000000000.mp3", "/chunked/100000000000.mp3"}) {
    auto www = tracks.load(server.url(path));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!www->isDone() && std::chrono::steady_clock::now() < end) {
      client.poll();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(www->isDone()) << path;
    EXPECT_EQ(www->failure(), HttpFailure::TooLarge) << path << ": " << www->error();
    EXPECT_EQ(www->audioClip(), nullptr) << path;
    EXPECT_EQ(cache.find(server.url(path)), nullptr) << path;
  }
  EXPECT_TRUE(cache.entries().empty());
  EXPECT_TRUE(files.files().empty()) << "nothing was written, not even an index";
}

}  // namespace
}  // namespace vorn::backend
