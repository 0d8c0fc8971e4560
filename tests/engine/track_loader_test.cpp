// Audio tracks through the loader and its cache: a second play revalidates instead of
// downloading, a damaged copy is never played, a cached track plays when the server cannot
// be reached, and what does not arrive whole or does not play is not kept.
#include "engine/track_loader.h"

#include <gtest/gtest.h>

#include "headless/fakes.h"

namespace vorn::engine {
namespace {

using F = platform::HttpFailure;
using Reply = headless::FakeHttp::Reply;

constexpr const char* kUrl = "https://content.example.test/advance/B3/u9-12.mp3";

Reply track(std::string body, std::string etag, std::string lastModified = "Wed, 21 Oct 2026 07:28:00 GMT") {
  Reply r;
  r.body = std::move(body);
  r.headers = {{"etag", std::move(etag)}, {"last-modified", std::move(lastModified)}};
  return r;
}

class TrackLoaderTest : public ::testing::Test {
 protected:
  headless::FakeHttp http;
  headless::FakeAudioDevice audio;
  headless::MemoryFiles files;
  headless::CapturingLog log;

  std::shared_ptr<TrackRequest> fetch(HttpClient& client, TrackLoader& tracks, const std::string& url = kUrl) {
    auto r = tracks.load(url);
    client.poll();
    EXPECT_TRUE(r->isDone());
    return r;
  }
};

TEST_F(TrackLoaderTest, ASecondPlayRevalidatesAndPlaysTheKeptCopy) {
  TrackCache cache(files, log);
  HttpClient client(http);
  TrackLoader tracks(client, audio, &cache);
  http.script("u9-12", track("mp3:135.9", "\"v1\""));
  auto first = fetch(client, tracks);
  ASSERT_NE(first->audioClip(), nullptr) << first->error();
  EXPECT_FALSE(first->fromCache());
  EXPECT_EQ(first->audioClip()->origin(), kUrl);
  EXPECT_DOUBLE_EQ(first->audioClip()->length(), 135.9);
  EXPECT_TRUE(http.requests()[0].headers.empty()) << "nothing cached yet: a plain GET";

  Reply notModified;
  notModified.status = 304;
  http.script("u9-12", notModified);
  auto second = fetch(client, tracks);
  ASSERT_EQ(http.requests().size(), 2u);
  EXPECT_EQ(http.requests()[1].header("If-None-Match"), "\"v1\"");
  EXPECT_EQ(http.requests()[1].header("If-Modified-Since"), "Wed, 21 Oct 2026 07:28:00 GMT");
  ASSERT_NE(second->audioClip(), nullptr) << second->error();
  EXPECT_TRUE(second->fromCache());
  EXPECT_DOUBLE_EQ(second->audioClip()->length(), 135.9);
  EXPECT_EQ(second->error(), "");
}

// A track may be far larger than an API reply: it goes out as a download (the transport's
// larger cap), revalidations included; every other request does not.
TEST_F(TrackLoaderTest, TracksAreFetchedAsDownloadsAndRepliesAreNot) {
  TrackCache cache(files, log);
  HttpClient client(http);
  TrackLoader tracks(client, audio, &cache);
  http.script("u9-12", track("mp3:135.9", "\"v1\""));
  fetch(client, tracks);
  Reply notModified;
  notModified.status = 304;
  http.script("u9-12", notModified);
  fetch(client, tracks);
  http.scriptBody("saveRecord", "1|ok");
  auto reply = client.get("https://api.example.test/api?action=saveRecord");
  client.poll();
  EXPECT_TRUE(reply->isDone());
  ASSERT_EQ(http.requests().size(), 3u);
  EXPECT_TRUE(http.requests()[0].download);
  EXPECT_TRUE(http.requests()[1].download);
  EXPECT_FALSE(http.requests()[2].download);
}

// A track past its cap is an error of its own kind and nothing of it is kept.
TEST_F(TrackLoaderTest, ATrackTooLargeIsAnErrorAndIsNotKept) {
  TrackCache cache(files, log);
  HttpClient client(http);
  TrackLoader tracks(client, audio, &cache);
  http.scriptFailure("u9-12", F::TooLarge, "the reply is larger than 67108864 bytes");
  auto r = fetch(client, tracks);
  EXPECT_EQ(r->failure(), F::TooLarge);
  EXPECT_EQ(r->error(), "the reply is larger than 67108864 bytes");
  EXPECT_EQ(r->audioClip(), nullptr);
  EXPECT_EQ(cache.find(kUrl), nullptr);
  EXPECT_TRUE(files.files().empty());
}

TEST_F(TrackLoaderTest, AChangedTrackReplacesTheCopy) {
  TrackCache cache(files, log);
  HttpClient client(http);
  TrackLoader tracks(client, audio, &cache);
  http.script("u9-12", track("mp3:100", "\"v1\""));
  fetch(client, tracks);
  http.script("u9-12", track("mp3:120", "\"v2\""));
  auto changed = fetch(client, tracks);
  ASSERT_NE(changed->audioClip(), nullptr);
  EXPECT_FALSE(changed->fromCache());
  EXPECT_DOUBLE_EQ(changed->audioClip()->length(), 120);
  ASSERT_NE(cache.find(kUrl), nullptr);
  EXPECT_EQ(cache.find(kUrl)->etag, "\"v2\"");
  EXPECT_EQ(cache.read(kUrl), "mp3:120");
  EXPECT_EQ(cache.entries().size(), 1u);
}

TEST_F(TrackLoaderTest, TheCopyPlaysWhenTheServerCannotBeReached) {
  TrackCache cache(files, log);
  HttpClient client(http);
  TrackLoader tracks(client, audio, &cache);
  http.script("u9-12", track("mp3:60", "\"v1\""));
  fetch(client, tracks);
  for (F kind : {F::CannotConnect, F::TimedOut, F::ConnectionLost}) {
    http.scriptFailure("u9-12", kind, "Failed to connect to 127.0.0.1 port 47443");
    auto offline = fetch(client, tracks);
    ASSERT_NE(offline->audioClip(), nullptr) << static_cast<int>(kind);
    EXPECT_TRUE(offline->fromCache());
    EXPECT_EQ(offline->error(), "");
  }
  // A server that answers, but without the track, is not "offline".
  http.scriptStatus("u9-12", 404);
  auto gone = fetch(client, tracks);
  EXPECT_EQ(gone->audioClip(), nullptr);
  EXPECT_EQ(gone->failure(), F::HttpStatus);
  EXPECT_EQ(gone->status(), 404);
  // Without a copy, unreachable is a failure.
  http.scriptFailure("u1-1", F::CannotConnect, "Failed to connect");
  auto never = fetch(client, tracks, "https://content.example.test/advance/B1/u1-1.mp3");
  EXPECT_EQ(never->audioClip(), nullptr);
  EXPECT_EQ(never->failure(), F::CannotConnect);
}

TEST_F(TrackLoaderTest, ADamagedCopyIsNeverPlayedAndTheTrackIsFetchedAgain) {
  TrackCache cache(files, log);
  HttpClient client(http);
  TrackLoader tracks(client, audio, &cache);
  http.script("u9-12", track("mp3:135.9", "\"v1\""));
  fetch(client, tracks);
  const std::string file = cache.find(kUrl)->file;
  struct Damage {
    const char* what;
    std::string content;
  };
  for (const Damage& d : {Damage{"cut short", "mp3:13"}, Damage{"same length, other bytes", "mp3:999.9"}}) {
    files.files()[file] = d.content;
    EXPECT_EQ(cache.read(kUrl), std::nullopt) << d.what;
    EXPECT_EQ(cache.find(kUrl), nullptr) << d.what << ": the entry is dropped";
    EXPECT_FALSE(files.exists(file)) << d.what;
    http.script("u9-12", track("mp3:135.9", "\"v1\""));
    fetch(client, tracks);
  }
  // Damaged between revalidation and the 304: the 304 leads to one plain GET.
  files.files()[file] = "mp3:1";
  Reply notModified;
  notModified.status = 304;
  http.script("u9-12", notModified);
  http.script("u9-12", track("mp3:135.9", "\"v1\""));
  auto r = tracks.load(kUrl);
  client.poll();
  EXPECT_FALSE(r->isDone()) << "fetching again";
  client.poll();
  ASSERT_TRUE(r->isDone());
  ASSERT_NE(r->audioClip(), nullptr) << r->error();
  EXPECT_DOUBLE_EQ(r->audioClip()->length(), 135.9);
  EXPECT_FALSE(r->fromCache());
  EXPECT_TRUE(http.requests().back().headers.empty());
  // Offline with a damaged copy: the failure, not the damaged bytes.
  files.files()[file] = "mp3:1";
  http.scriptFailure("u9-12", F::CannotConnect, "Failed to connect");
  auto offline = fetch(client, tracks);
  EXPECT_EQ(offline->audioClip(), nullptr);
  EXPECT_EQ(offline->failure(), F::CannotConnect);
}

TEST_F(TrackLoaderTest, AnIncompleteOrUnplayableBodyIsNotKept) {
  TrackCache cache(files, log);
  HttpClient client(http);
  TrackLoader tracks(client, audio, &cache);
  Reply cut = track("mp3:50", "\"v1\"");
  cut.headers.push_back({"content-length", "4096"});
  http.script("u9-12", cut);
  auto r = fetch(client, tracks);
  EXPECT_EQ(r->audioClip(), nullptr);
  EXPECT_EQ(r->failure(), F::ConnectionLost);
  EXPECT_EQ(cache.find(kUrl), nullptr);
  http.script("u9-12", track("<html>not found</html>", "\"v1\""));
  auto junk = fetch(client, tracks);
  EXPECT_EQ(junk->audioClip(), nullptr);
  EXPECT_EQ(junk->failure(), F::Other);
  EXPECT_EQ(cache.find(kUrl), nullptr);
  EXPECT_EQ(files.files().count(TrackCache::kIndexFile), 1u);
  EXPECT_EQ(files.files().size(), 1u) << "only the index is left";
}

// Validators come from the server's headers and go back into a request and into the
// index, which holds text only: one that is not UTF-8, or carries control characters, is
// not kept. The track still plays and is kept; the next play revalidates with what is
// left, and without any validator a 200 replaces the copy as for a server that sends none.
TEST_F(TrackLoaderTest, AValidatorThatIsNotTextIsNotKeptAndTheTrackStillPlays) {
  constexpr const char* kDate = "Wed, 21 Oct 2026 07:28:00 GMT";
  struct Case {
    const char* what;
    std::string etag, lastModified;
    std::string keptEtag, keptLastModified;
  };
  const Case cases[] = {
      {"etag of bytes that are not UTF-8", "\"\xff\xfe\"", kDate, "", kDate},
      {"only validator not UTF-8", "\"\xff\xfe\"", "", "", ""},
      {"date not UTF-8", "\"v1\"", "Wed, 21 Oct 2026 07:28:00 \xc3", "\"v1\"", ""},
      {"etag with a line break", "\"v1\"\r\nX-Extra: 1", kDate, "", kDate},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    headless::FakeHttp http;
    headless::MemoryFiles files;
    TrackCache cache(files, log);
    HttpClient client(http);
  TrackLoader tracks(client, audio, &cache);
    http.script("u9-12", track("mp3:135.9", c.etag, c.lastModified));
    auto first = fetch(client, tracks);
    ASSERT_NE(first->audioClip(), nullptr) << first->error();
    EXPECT_DOUBLE_EQ(first->audioClip()->length(), 135.9);
    ASSERT_NE(cache.find(kUrl), nullptr) << "the track is kept";
    EXPECT_EQ(cache.find(kUrl)->etag, c.keptEtag);
    EXPECT_EQ(cache.find(kUrl)->lastModified, c.keptLastModified);

    TrackCache reopened(files, log);
    ASSERT_EQ(reopened.entries().size(), 1u) << "the index was written";
    EXPECT_EQ(reopened.entries()[0].etag, c.keptEtag);

    http.script("u9-12", track("mp3:140", "\"v2\""));
    auto second = fetch(client, tracks);
    ASSERT_EQ(http.requests().size(), 2u);
    EXPECT_EQ(http.requests()[1].header("If-None-Match"), c.keptEtag);
    EXPECT_EQ(http.requests()[1].header("If-Modified-Since"), c.keptLastModified);
    ASSERT_NE(second->audioClip(), nullptr) << second->error();
    EXPECT_FALSE(second->fromCache());
    EXPECT_DOUBLE_EQ(second->audioClip()->length(), 140);
    EXPECT_EQ(cache.find(kUrl)->etag, "\"v2\"");
  }
}

// A track whose address is not UTF-8 (the address base comes from the login reply) plays
// but is not kept: the index could not name it.
TEST_F(TrackLoaderTest, ATrackWhoseAddressIsNotTextPlaysAndIsNotKept) {
  TrackCache cache(files, log);
  HttpClient client(http);
  TrackLoader tracks(client, audio, &cache);
  const std::string url = "https://content.example.test/advance/\xff/u9-12.mp3";
  http.script("u9-12", track("mp3:135.9", "\"v1\""));
  auto r = fetch(client, tracks, url);
  ASSERT_NE(r->audioClip(), nullptr) << r->error();
  EXPECT_EQ(cache.find(url), nullptr);
  EXPECT_TRUE(files.files().empty());
}

// A reply that arrived whole but is no MP3 is a failure of no transport kind, without a
// clip, and without a cache nothing is written anywhere.
TEST_F(TrackLoaderTest, ABodyThatDoesNotDecodeIsAnErrorWithoutAClip) {
  HttpClient client(http);
  TrackLoader tracks(client, audio);
  http.scriptBody("/clip", "not an mp3");
  auto clip = fetch(client, tracks, "https://x/clip");
  EXPECT_EQ(clip->failure(), F::Other);
  EXPECT_EQ(clip->status(), 200);
  EXPECT_FALSE(clip->error().empty());
  EXPECT_EQ(clip->audioClip(), nullptr);
  EXPECT_TRUE(files.files().empty());
}

TEST_F(TrackLoaderTest, CancelEndsARequestAtOnceAndStopsItsTransfer) {
  HttpClient client(http);
  TrackLoader tracks(client, audio);
  auto r = tracks.load(kUrl);
  http.setProgress(0, {4096, 65536});
  ASSERT_TRUE(r->progress().has_value());
  EXPECT_EQ(r->progress()->received, 4096u);
  EXPECT_EQ(r->progress()->total, 65536);
  ASSERT_EQ(tracks.downloads().size(), 1u);
  r->cancel();
  EXPECT_TRUE(r->isDone());
  EXPECT_TRUE(r->cancelled());
  EXPECT_EQ(r->error(), "cancelled");
  EXPECT_TRUE(http.requests()[0].cancelled);
  EXPECT_FALSE(r->progress().has_value());
  EXPECT_TRUE(tracks.downloads().empty());
}

}  // namespace
}  // namespace vorn::engine
