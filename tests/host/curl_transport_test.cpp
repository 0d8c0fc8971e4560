// The HTTP transport against loopback servers: trust, refusal, status codes, cancel.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "backends/curl/curl_transport.h"
#include "headless/fakes.h"
#include "tls_fixture.h"

namespace vorn::backend {
namespace {

using platform::HttpCompletion;
using testing::TestCa;
using testing::TestHttpsServer;

// Polls like the frame loop does until `n` completions arrived or time ran out.
std::vector<HttpCompletion> pollFor(CurlTransport& t, size_t n, double seconds = 10) {
  std::vector<HttpCompletion> out;
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  // The wait ends on whichever comes first, the count or the deadline. After a timeout the vector
  // holds fewer than `n` entries, which is why callers assert its size before they index into it.
  while (out.size() < n && std::chrono::steady_clock::now() < end) {
    // The same vector goes into each round, so the completions of earlier rounds count towards
    // `n`.
    t.poll(out);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return out;
}

TestHttpsServer::Handler echo(int status = 200) {
  // The status is captured by value, because the handler runs long after this function has
  // returned. The reply names the path without its query: a request for /ping?x=1 is answered with
  // "echo /ping".
  return [status](const TestHttpsServer::Seen& s) { return TestHttpsServer::Reply{status, "echo " + s.path}; };
}

class CurlTransportTest : public ::testing::Test {
 protected:
  // Each test gets its own folder, CA and log. They belong to the fixture, so they outlive the
  // servers and transports that the test bodies create from them.
  testing::TempFolder dir;
  TestCa trusted{"Vorn Test Root"};
  headless::CapturingLog log;
};

TEST_F(CurlTransportTest, AcceptsAServerSignedByTheExtraCa) {
  TestHttpsServer server(trusted.issueServer("127.0.0.1"), dir.path(), echo());
  CurlTransport http(log, trusted.certPem());
  EXPECT_EQ(http.extraCaCount(), 1u);
  const auto id = http.start(server.url() + "/ping?x=1");
  // The request counts as busy straight after start(), before any poll has run. It stops counting
  // once its completion has been handed over, as the last check of this test shows.
  EXPECT_TRUE(http.busy());
  auto done = pollFor(http, 1);
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0].id, id);
  EXPECT_EQ(done[0].error, "");
  EXPECT_EQ(done[0].status, 200);
  EXPECT_EQ(done[0].body, "echo /ping");
  EXPECT_FALSE(http.busy());
}

TEST_F(CurlTransportTest, RefusesAServerSignedByAnUnknownCa) {
  TestCa stranger("Somebody Else");
  TestHttpsServer server(stranger.issueServer("127.0.0.1"), dir.path(), echo());
  // The first pass adds a CA that did not sign this server, the second adds none at all. Both use
  // the same server, so the check after the loop covers the two attempts together.
  for (const std::string& extra : {trusted.certPem(), std::string()}) {
    CurlTransport http(log, extra);
    http.start(server.url() + "/userLogin");
    auto done = pollFor(http, 1);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_NE(done[0].error.find("SSL certificate problem"), std::string::npos) << done[0].error;
    EXPECT_EQ(done[0].body, "");
  }
  // The handshake fails before any HTTP is sent, so neither the path nor the query of a refused
  // request leaves the client.
  EXPECT_TRUE(server.requests().empty()) << "the request must not reach an untrusted server";
}

TEST_F(CurlTransportTest, RefusesACertificateForAnotherHostName) {
  // The signing CA is trusted here, which leaves the name as the sole reason to refuse: the
  // certificate is for other.test while the URL asks for 127.0.0.1. The error has to mention the
  // host that was asked for.
  TestHttpsServer server(trusted.issueServer("other.test", "DNS:other.test"), dir.path(), echo());
  CurlTransport http(log, trusted.certPem());
  http.start(server.url() + "/x");
  auto done = pollFor(http, 1);
  ASSERT_EQ(done.size(), 1u);
  EXPECT_NE(done[0].error.find("127.0.0.1"), std::string::npos) << done[0].error;
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(CurlTransportTest, ACertificateOutsideItsDatesIsToldApartFromAnUntrustedOne) {
  // Validity bounds are offsets in seconds from now, negative for the past. The expired row runs
  // from -800 * 86400 = -69,120,000 to -730 * 86400 = -63,072,000, so it ended about two years
  // ago.
  constexpr long kDay = 24L * 3600;
  TestCa stranger("Somebody Else");
  struct Case {
    const char* what;
    TestCa* ca;
    testing::CertValidity validity;
    platform::HttpFailure failure;
    const char* curlText;  // part of curl's own error text
  } cases[] = {
      // A device clock two years ahead sees the server's certificate as expired ...
      {"expired", &trusted, {-800 * kDay, -730 * kDay}, platform::HttpFailure::CertificateDate, "expired"},
      // ... and one running behind sees it as not yet valid.
      {"not yet valid", &trusted, {730 * kDay, 800 * kDay}, platform::HttpFailure::CertificateDate, "not yet valid"},
      {"within its dates", &trusted, {}, platform::HttpFailure::None, ""},
      // Not trusted in the first place: its dates do not matter.
      {"expired and from an unknown CA", &stranger, {-800 * kDay, -730 * kDay}, platform::HttpFailure::Certificate,
       "SSL certificate problem"},
  };
  for (const Case& c : cases) {
    TestHttpsServer server(c.ca->issueServer("127.0.0.1", "IP:127.0.0.1,DNS:localhost", c.validity), dir.path(), echo());
    CurlTransport http(log, trusted.certPem());
    http.start(server.url() + "/userLogin");
    auto done = pollFor(http, 1);
    ASSERT_EQ(done.size(), 1u) << c.what;
    EXPECT_EQ(done[0].failure, c.failure) << c.what << ": " << done[0].error;
    EXPECT_NE(done[0].error.find(c.curlText), std::string::npos) << c.what << ": " << done[0].error;
    // This compares two booleans and so checks both directions: a refused certificate means the
    // server saw no request, and the row that expects no failure means it saw one.
    EXPECT_EQ(server.requests().empty(), c.failure != platform::HttpFailure::None) << c.what;
  }
}

TEST_F(CurlTransportTest, AStatusOutside2xxIsATransportErrorWithTheStatus) {
  struct Case {
    int status;
    std::string error;
  };
  // The redirect is not followed: 301 comes back as an error just like 404 or 503. Both 2xx rows
  // count as success, including 204.
  for (const Case& c : {Case{200, ""}, Case{204, ""}, Case{301, "HTTP error 301"}, Case{404, "HTTP error 404"},
                        Case{500, "HTTP error 500"}, Case{503, "HTTP error 503"}}) {
    TestHttpsServer server(trusted.issueServer("127.0.0.1"), dir.path(), echo(c.status));
    CurlTransport http(log, trusted.certPem());
    http.start(server.url() + "/s");
    auto done = pollFor(http, 1);
    ASSERT_EQ(done.size(), 1u) << c.status;
    // The status is filled in for failures as well, so a caller can tell 404 from 503 without
    // parsing the error text.
    EXPECT_EQ(done[0].status, c.status);
    EXPECT_EQ(done[0].error, c.error) << c.status;
    if (!c.error.empty()) {
      EXPECT_EQ(done[0].body, "") << "an error carries no body";
    }
  }
}

TEST_F(CurlTransportTest, AServerThatIsDownGivesCurlsErrorText) {
  CurlTransport http(log, trusted.certPem());
  http.start("https://127.0.0.1:" + std::to_string(testing::closedPort()) + "/x");
  auto done = pollFor(http, 1);
  ASSERT_EQ(done.size(), 1u);
  EXPECT_NE(done[0].error.find("Failed to connect"), std::string::npos) << done[0].error;
  // No HTTP response ever arrived, so there is no status to report. Zero separates this case from
  // a server that answered with an error code.
  EXPECT_EQ(done[0].status, 0);
}

TEST_F(CurlTransportTest, OtherSchemesAndBadUrlsFailWithoutAnyTransfer) {
  CurlTransport http(log, "");
  // A URL that cannot be used does not make start() fail on the spot. Both requests end as
  // ordinary completions with an error text, so callers need just one path for failures.
  http.start("file:///etc/passwd");
  http.start("not a url");
  auto done = pollFor(http, 2);
  ASSERT_EQ(done.size(), 2u);
  for (auto& c : done) {
    EXPECT_FALSE(c.error.empty());
    EXPECT_EQ(c.body, "");
  }
}

TEST_F(CurlTransportTest, ConcurrentRequestsCompleteUnderTheirOwnIds) {
  TestHttpsServer server(trusted.issueServer("127.0.0.1"), dir.path(), echo());
  CurlTransport http(log, trusted.certPem());
  // Keyed by id because the five transfers may finish in any order. The lookup below uses at(),
  // which throws for an id that start() never returned.
  std::map<platform::HttpRequestId, std::string> want;
  for (int i = 0; i < 5; ++i) want[http.start(server.url() + "/r" + std::to_string(i))] = "echo /r" + std::to_string(i);
  auto done = pollFor(http, 5);
  ASSERT_EQ(done.size(), 5u);
  for (auto& c : done) EXPECT_EQ(c.body, want.at(c.id));
}

TEST_F(CurlTransportTest, CancelAbortsTheTransferAndItNeverCompletes) {
  // A plain TCP server that reads the start of the TLS handshake and never answers.
  const int lfd = ::socket(AF_INET, SOCK_STREAM, 0);
  // The port stays zero, so the kernel picks a free one at bind(). getsockname() then writes the
  // chosen port back into `a`, where the URL below reads it.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(lfd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  socklen_t len = sizeof a;
  ::getsockname(lfd, reinterpret_cast<sockaddr*>(&a), &len);
  ::listen(lfd, 4);

  CurlTransport http(log, "");
  const auto id = http.start("https://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/slow");
  std::vector<HttpCompletion> out;
  pollfd p{lfd, POLLIN, 0};
  // The transport makes progress when polled, so the loop has to drive it while waiting. The
  // listening socket turns readable once a connection is pending. With 500 rounds of 2 ms the wait
  // is bounded at roughly a second.
  for (int i = 0; i < 500 && ::poll(&p, 1, 0) == 0; ++i) {
    http.poll(out);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  const int cfd = ::accept(lfd, nullptr, nullptr);
  ASSERT_GE(cfd, 0);
  char buf[2048];
  // The hello has to be read before the cancel. Bytes still lying in the socket would make the
  // later recv() return a positive count instead of the 0 that marks the end of the stream.
  for (int i = 0; i < 500; ++i) {  // until the client hello is out
    http.poll(out);
    pollfd q{cfd, POLLIN, 0};
    if (::poll(&q, 1, 2) > 0 && ::recv(cfd, buf, sizeof buf, MSG_DONTWAIT) > 0) break;
  }
  // The cancel takes effect inside the call: busy() is checked with no poll in between.
  http.cancel(id);
  EXPECT_FALSE(http.busy());
  // The connection is closed at once: the server reads the end of the stream.
  pollfd q{cfd, POLLIN, 0};
  ASSERT_EQ(::poll(&q, 1, 2000), 1);
  EXPECT_EQ(::recv(cfd, buf, sizeof buf, 0), 0);
  // Further polls give a late completion the chance to show up. `out` has also collected since
  // before the cancel, so an earlier one would be caught too.
  for (int i = 0; i < 20; ++i) http.poll(out);
  EXPECT_TRUE(out.empty()) << "a cancelled request never completes";
  ::close(cfd);
  ::close(lfd);
}

TEST_F(CurlTransportTest, UnreadableExtraCertificatesAreReportedAndIgnored) {
  CurlTransport http(log, "-----BEGIN CERTIFICATE-----\nnot base64 at all\n-----END CERTIFICATE-----\n");
  // The text has the PEM frame but no decodable content. Construction still succeeds, with no
  // certificate added and a message in the log.
  EXPECT_EQ(http.extraCaCount(), 0u);
  EXPECT_TRUE(log.contains("could not be read"));
}

TEST_F(CurlTransportTest, NothingItLogsCarriesTheUrl) {
  // Two kinds of failure are provoked, an HTTP error status and a refused connection, since each
  // may log on its own path.
  TestHttpsServer server(trusted.issueServer("127.0.0.1"), dir.path(), echo(404));
  CurlTransport http(log, trusted.certPem());
  http.start(server.url() + "/api?action=userLogin&password=0123456789abcdef0123456789abcdef");
  http.start("https://127.0.0.1:" + std::to_string(testing::closedPort()) + "/api?password=fedcba9876543210");
  // Both requests must have finished before the log is searched, or a message written later would
  // be missed.
  ASSERT_EQ(pollFor(http, 2).size(), 2u);
  EXPECT_FALSE(log.contains("password")) << log.all();
  EXPECT_FALSE(log.contains("/api")) << log.all();
}

TEST_F(CurlTransportTest, TheIdleRestOfAFrameCarriesADownloadThroughAndPollHandsItOver) {
  // 4 MiB: more than one read takes from a loopback socket.
  const std::string big(4u << 20, 'x');
  // The handler refers to `big` instead of copying it, so the string is declared first and
  // outlives the server.
  TestHttpsServer server(trusted.issueServer("127.0.0.1"), dir.path(),
                         [&](const TestHttpsServer::Seen&) { return TestHttpsServer::Reply{200, big}; });
  CurlTransport http(log, trusted.certPem());
  const auto id = http.startDownload(server.url() + "/track.mp3", {});
  std::vector<HttpCompletion> done;
  http.poll(done);
  ASSERT_TRUE(done.empty());
  // One stretch of idle time carries the whole transfer and ends when it is done.
  const auto t0 = std::chrono::steady_clock::now();
  // The 20 seconds are an upper limit. Returning in under 10 shows that the call stops when the
  // transfer is done and does not sit out its budget.
  http.transferFor(20.0);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
  EXPECT_FALSE(http.progress(id)) << "no longer in flight";
  EXPECT_TRUE(done.empty()) << "completions wait for the next poll";
  http.poll(done);
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0].id, id);
  EXPECT_EQ(done[0].error, "");
  EXPECT_EQ(done[0].body.size(), big.size());
  EXPECT_FALSE(http.busy());

  // Nothing in flight: it returns at once.
  const auto t1 = std::chrono::steady_clock::now();
  http.transferFor(1.0);
  EXPECT_LT(std::chrono::steady_clock::now() - t1, std::chrono::milliseconds(100));
}

TEST_F(CurlTransportTest, ARequestCancelledAfterItFinishedInTheIdleTimeIsNeverHandedOver) {
  TestHttpsServer server(trusted.issueServer("127.0.0.1"), dir.path(), echo());
  CurlTransport http(log, trusted.certPem());
  const auto id = http.start(server.url() + "/ping");
  // Slices of 17 ms, about one frame at 60 Hz, carry the request without a single poll(), so its
  // completion cannot be handed over yet.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (http.progress(id) && std::chrono::steady_clock::now() < end) http.transferFor(0.017);
  ASSERT_FALSE(http.progress(id)) << "finished, waiting for a poll";
  // Finished but not delivered is a state of its own: progress() has nothing to report any more,
  // while busy() holds until the completion is fetched or cancelled. cancel() must therefore also
  // drop completions that are waiting.
  EXPECT_TRUE(http.busy());
  http.cancel(id);
  std::vector<HttpCompletion> done;
  http.poll(done);
  EXPECT_TRUE(done.empty());
  EXPECT_FALSE(http.busy());
}

}  // namespace
}  // namespace vorn::backend
