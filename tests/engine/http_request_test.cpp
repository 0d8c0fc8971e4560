// Requests of a scene: what a completion hands to the routine that waits for it.
#include "engine/http_request.h"

#include <gtest/gtest.h>

#include "headless/fakes.h"

namespace vorn::engine {
namespace {

using F = platform::HttpFailure;

TEST(HttpRequest, AFailureCarriesItsKindTheStatusAndTheTransportsText) {
  headless::FakeHttp http;
  HttpClient client(http);
  http.scriptFailure("/slow", F::TimedOut, "Operation too slow. Less than 1 bytes/sec transferred the last 20 seconds");
  http.scriptStatus("/broken", 500, "1|not for the app");
  http.scriptStatus("/empty", 204);
  http.scriptBody("/good", "1|ok");
  http.scriptError("/unknown", "something went wrong");
  auto slow = client.get("https://x/slow");
  auto broken = client.get("https://x/broken");
  auto empty = client.get("https://x/empty");
  auto good = client.get("https://x/good");
  auto unknown = client.get("https://x/unknown");
  client.poll();

  EXPECT_TRUE(slow->isDone());
  EXPECT_EQ(slow->failure(), F::TimedOut);
  EXPECT_EQ(slow->error(), "Operation too slow. Less than 1 bytes/sec transferred the last 20 seconds");
  // A status outside 2xx is a transport error, as the real transport makes it.
  EXPECT_EQ(broken->failure(), F::HttpStatus);
  EXPECT_EQ(broken->status(), 500);
  EXPECT_EQ(broken->error(), "HTTP error 500");
  EXPECT_EQ(broken->text(), "");
  EXPECT_EQ(empty->failure(), F::None);
  EXPECT_EQ(empty->status(), 204);
  EXPECT_EQ(empty->error(), "");
  EXPECT_EQ(good->failure(), F::None);
  EXPECT_EQ(good->error(), "");
  EXPECT_EQ(good->text(), "1|ok");
  // A transport error of no particular kind.
  EXPECT_EQ(unknown->failure(), F::Other);
  EXPECT_EQ(unknown->error(), "something went wrong");
}

// A download carries the request's headers out and the reply's bytes and headers back,
// whatever the bytes are.
TEST(HttpRequest, ADownloadCarriesItsHeadersAndTheReplysBytesAndHeaders) {
  headless::FakeHttp http;
  HttpClient client(http);
  headless::FakeHttp::Reply reply{std::string("ID3\0\xff\xfb", 6)};
  reply.headers = {{"etag", "\"v1\""}, {"content-length", "6"}};
  http.script("/u1-1.mp3", reply);
  auto www = client.download("https://x/u1-1.mp3", {{"If-None-Match", "\"v0\""}});
  client.poll();
  ASSERT_TRUE(www->isDone());
  ASSERT_EQ(http.requests().size(), 1u);
  EXPECT_TRUE(http.requests()[0].download);
  EXPECT_EQ(http.requests()[0].header("If-None-Match"), "\"v0\"");
  EXPECT_EQ(www->error(), "");
  EXPECT_EQ(www->text(), std::string("ID3\0\xff\xfb", 6));
  EXPECT_EQ(www->header("etag"), "\"v1\"");
  EXPECT_EQ(www->header("content-length"), "6");
  EXPECT_EQ(www->header("last-modified"), "");
  EXPECT_EQ(www->takeBody(), std::string("ID3\0\xff\xfb", 6));
  EXPECT_EQ(www->text(), "");
}

}  // namespace
}  // namespace vorn::engine
