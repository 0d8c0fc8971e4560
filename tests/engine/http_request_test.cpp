// Requests of a scene: what a completion hands to the routine that waits for it.
#include "engine/http_request.h"

#include <gtest/gtest.h>

#include "headless/fakes.h"

namespace vorn::engine {
namespace {

using F = platform::HttpFailure;

TEST(HttpRequest, AFailureCarriesItsKindTheStatusAndTheTransportsText) {
  headless::FakeHttp http;
  headless::FakeAudioDevice audio;
  HttpClient client(http, audio);
  http.scriptFailure("/slow", F::TimedOut, "Operation too slow. Less than 1 bytes/sec transferred the last 20 seconds");
  http.scriptStatus("/broken", 500, "1|not for the app");
  http.scriptStatus("/empty", 204);
  http.scriptBody("/good", "1|ok");
  http.scriptError("/unknown", "something went wrong");
  http.scriptBody("/clip", "not an mp3");
  auto slow = client.get("https://x/slow");
  auto broken = client.get("https://x/broken");
  auto empty = client.get("https://x/empty");
  auto good = client.get("https://x/good");
  auto unknown = client.get("https://x/unknown");
  auto clip = client.getAudioClip("https://x/clip");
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
  // A transport error of no particular kind, and a clip that does not decode.
  EXPECT_EQ(unknown->failure(), F::Other);
  EXPECT_EQ(unknown->error(), "something went wrong");
  EXPECT_EQ(clip->failure(), F::Other);
  EXPECT_FALSE(clip->error().empty());
  EXPECT_EQ(clip->audioClip(), nullptr);
}

}  // namespace
}  // namespace vorn::engine
