// The transport's limits and failure kinds against loopback servers that misbehave on
// purpose: a server that accepts and never answers, one that goes silent after the
// request, one that sends a byte and stalls, one that is slow but alive.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "backends/sdl/curl_transport.h"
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
  ::close(bound);
}

}  // namespace
}  // namespace vorn::backend
