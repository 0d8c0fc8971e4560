// The downloaded-track cache behind audio requests: a second play revalidates instead of
// downloading, a damaged copy is never played, the least recently used tracks go past the
// limit, and a cached track plays when the server cannot be reached.
#include "engine/track_cache.h"

#include <gtest/gtest.h>

#include "engine/http_request.h"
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

class TrackCacheTest : public ::testing::Test {
 protected:
  headless::FakeHttp http;
  headless::FakeAudioDevice audio;
  headless::MemoryFiles files;
  headless::CapturingLog log;

  std::shared_ptr<HttpRequest> fetch(HttpClient& client, const std::string& url = kUrl) {
    auto r = client.getAudioClip(url);
    client.poll();
    EXPECT_TRUE(r->isDone());
    return r;
  }
};

TEST_F(TrackCacheTest, ASecondPlayRevalidatesAndPlaysTheKeptCopy) {
  TrackCache cache(files, log);
  HttpClient client(http, audio, &cache);
  http.script("u9-12", track("mp3:135.9", "\"v1\""));
  auto first = fetch(client);
  ASSERT_NE(first->audioClip(), nullptr) << first->error();
  EXPECT_FALSE(first->fromCache());
  EXPECT_EQ(first->audioClip()->origin(), kUrl);
  EXPECT_DOUBLE_EQ(first->audioClip()->length(), 135.9);
  EXPECT_TRUE(http.requests()[0].headers.empty()) << "nothing cached yet: a plain GET";

  Reply notModified;
  notModified.status = 304;
  http.script("u9-12", notModified);
  auto second = fetch(client);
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
TEST_F(TrackCacheTest, TracksAreFetchedAsDownloadsAndRepliesAreNot) {
  TrackCache cache(files, log);
  HttpClient client(http, audio, &cache);
  http.script("u9-12", track("mp3:135.9", "\"v1\""));
  fetch(client);
  Reply notModified;
  notModified.status = 304;
  http.script("u9-12", notModified);
  fetch(client);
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
TEST_F(TrackCacheTest, ATrackTooLargeIsAnErrorAndIsNotKept) {
  TrackCache cache(files, log);
  HttpClient client(http, audio, &cache);
  http.scriptFailure("u9-12", F::TooLarge, "the reply is larger than 67108864 bytes");
  auto r = fetch(client);
  EXPECT_EQ(r->failure(), F::TooLarge);
  EXPECT_EQ(r->error(), "the reply is larger than 67108864 bytes");
  EXPECT_EQ(r->audioClip(), nullptr);
  EXPECT_EQ(cache.find(kUrl), nullptr);
  EXPECT_TRUE(files.files().empty());
}

TEST_F(TrackCacheTest, AChangedTrackReplacesTheCopy) {
  TrackCache cache(files, log);
  HttpClient client(http, audio, &cache);
  http.script("u9-12", track("mp3:100", "\"v1\""));
  fetch(client);
  http.script("u9-12", track("mp3:120", "\"v2\""));
  auto changed = fetch(client);
  ASSERT_NE(changed->audioClip(), nullptr);
  EXPECT_FALSE(changed->fromCache());
  EXPECT_DOUBLE_EQ(changed->audioClip()->length(), 120);
  ASSERT_NE(cache.find(kUrl), nullptr);
  EXPECT_EQ(cache.find(kUrl)->etag, "\"v2\"");
  EXPECT_EQ(cache.read(kUrl), "mp3:120");
  EXPECT_EQ(cache.entries().size(), 1u);
}

TEST_F(TrackCacheTest, TheCopyPlaysWhenTheServerCannotBeReached) {
  TrackCache cache(files, log);
  HttpClient client(http, audio, &cache);
  http.script("u9-12", track("mp3:60", "\"v1\""));
  fetch(client);
  for (F kind : {F::CannotConnect, F::TimedOut, F::ConnectionLost}) {
    http.scriptFailure("u9-12", kind, "Failed to connect to 127.0.0.1 port 47443");
    auto offline = fetch(client);
    ASSERT_NE(offline->audioClip(), nullptr) << static_cast<int>(kind);
    EXPECT_TRUE(offline->fromCache());
    EXPECT_EQ(offline->error(), "");
  }
  // A server that answers, but without the track, is not "offline".
  http.scriptStatus("u9-12", 404);
  auto gone = fetch(client);
  EXPECT_EQ(gone->audioClip(), nullptr);
  EXPECT_EQ(gone->failure(), F::HttpStatus);
  EXPECT_EQ(gone->status(), 404);
  // Without a copy, unreachable is a failure.
  http.scriptFailure("u1-1", F::CannotConnect, "Failed to connect");
  auto never = fetch(client, "https://content.example.test/advance/B1/u1-1.mp3");
  EXPECT_EQ(never->audioClip(), nullptr);
  EXPECT_EQ(never->failure(), F::CannotConnect);
}

TEST_F(TrackCacheTest, ADamagedCopyIsNeverPlayedAndTheTrackIsFetchedAgain) {
  TrackCache cache(files, log);
  HttpClient client(http, audio, &cache);
  http.script("u9-12", track("mp3:135.9", "\"v1\""));
  fetch(client);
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
    fetch(client);
  }
  // Damaged between revalidation and the 304: the 304 leads to one plain GET.
  files.files()[file] = "mp3:1";
  Reply notModified;
  notModified.status = 304;
  http.script("u9-12", notModified);
  http.script("u9-12", track("mp3:135.9", "\"v1\""));
  auto r = client.getAudioClip(kUrl);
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
  auto offline = fetch(client);
  EXPECT_EQ(offline->audioClip(), nullptr);
  EXPECT_EQ(offline->failure(), F::CannotConnect);
}

TEST_F(TrackCacheTest, AnIncompleteOrUnplayableBodyIsNotKept) {
  TrackCache cache(files, log);
  HttpClient client(http, audio, &cache);
  Reply cut = track("mp3:50", "\"v1\"");
  cut.headers.push_back({"content-length", "4096"});
  http.script("u9-12", cut);
  auto r = fetch(client);
  EXPECT_EQ(r->audioClip(), nullptr);
  EXPECT_EQ(r->failure(), F::ConnectionLost);
  EXPECT_EQ(cache.find(kUrl), nullptr);
  http.script("u9-12", track("<html>not found</html>", "\"v1\""));
  auto junk = fetch(client);
  EXPECT_EQ(junk->audioClip(), nullptr);
  EXPECT_EQ(junk->failure(), F::Other);
  EXPECT_EQ(cache.find(kUrl), nullptr);
  EXPECT_EQ(files.files().count(TrackCache::kIndexFile), 1u);
  EXPECT_EQ(files.files().size(), 1u) << "only the index is left";
}

TEST_F(TrackCacheTest, TheLeastRecentlyUsedTracksGoPastTheLimit) {
  // Bodies of 8 bytes ("mp3:1234"); room for three.
  TrackCache cache(files, log, 24);
  const std::string a = "https://c.test/a.mp3", b = "https://c.test/b.mp3", c = "https://c.test/c.mp3",
                    d = "https://c.test/d.mp3";
  ASSERT_TRUE(cache.store(a, "mp3:1111", "\"a\"", ""));
  ASSERT_TRUE(cache.store(b, "mp3:2222", "\"b\"", ""));
  ASSERT_TRUE(cache.store(c, "mp3:3333", "\"c\"", ""));
  EXPECT_EQ(cache.bytes(), 24u);
  EXPECT_EQ(cache.read(a), "mp3:1111");  // a is now more recent than b
  ASSERT_TRUE(cache.store(d, "mp3:4444", "\"d\"", ""));
  EXPECT_EQ(cache.find(b), nullptr) << "b was the least recently used";
  EXPECT_NE(cache.find(a), nullptr);
  EXPECT_NE(cache.find(c), nullptr);
  EXPECT_NE(cache.find(d), nullptr);
  EXPECT_EQ(cache.bytes(), 24u);
  EXPECT_FALSE(cache.store("https://c.test/huge.mp3", std::string(25, 'x'), "", "")) << "larger than the whole cache";
  EXPECT_EQ(files.files().size(), 4u) << "three tracks and the index";

  // The index outlives the process: a new cache finds the same tracks and recency.
  TrackCache again(files, log, 24);
  EXPECT_EQ(again.entries().size(), 3u);
  EXPECT_EQ(again.read(c), "mp3:3333");
  ASSERT_TRUE(again.store(b, "mp3:2222", "\"b\"", ""));
  EXPECT_EQ(again.find(a), nullptr) << "a was used before c and d";
}

TEST_F(TrackCacheTest, ADamagedIndexStartsEmptyAndNamesOutsideTheCacheAreIgnored) {
  files.files()[TrackCache::kIndexFile] = "{not json";
  TrackCache broken(files, log);
  EXPECT_TRUE(broken.entries().empty());
  EXPECT_TRUE(log.contains("track cache: the index is damaged"));
  files.files()["myPlayer"] = "profile";
  files.files()[TrackCache::kIndexFile] =
      R"({"tracks":[{"url":"https://c.test/x.mp3","file":"myPlayer","size":7,"sha256":"00","used":1}]})";
  TrackCache planted(files, log);
  EXPECT_TRUE(planted.entries().empty());
  planted.drop("https://c.test/x.mp3");
  EXPECT_EQ(files.files()["myPlayer"], "profile");
}

// Validators come from the server's headers and go back into a request and into the
// index, which holds text only: one that is not UTF-8, or carries control characters, is
// not kept. The track still plays and is kept; the next play revalidates with what is
// left, and without any validator a 200 replaces the copy as for a server that sends none.
TEST_F(TrackCacheTest, AValidatorThatIsNotTextIsNotKeptAndTheTrackStillPlays) {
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
    HttpClient client(http, audio, &cache);
    http.script("u9-12", track("mp3:135.9", c.etag, c.lastModified));
    auto first = fetch(client);
    ASSERT_NE(first->audioClip(), nullptr) << first->error();
    EXPECT_DOUBLE_EQ(first->audioClip()->length(), 135.9);
    ASSERT_NE(cache.find(kUrl), nullptr) << "the track is kept";
    EXPECT_EQ(cache.find(kUrl)->etag, c.keptEtag);
    EXPECT_EQ(cache.find(kUrl)->lastModified, c.keptLastModified);

    TrackCache reopened(files, log);
    ASSERT_EQ(reopened.entries().size(), 1u) << "the index was written";
    EXPECT_EQ(reopened.entries()[0].etag, c.keptEtag);

    http.script("u9-12", track("mp3:140", "\"v2\""));
    auto second = fetch(client);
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
TEST_F(TrackCacheTest, ATrackWhoseAddressIsNotTextPlaysAndIsNotKept) {
  TrackCache cache(files, log);
  HttpClient client(http, audio, &cache);
  const std::string url = "https://content.example.test/advance/\xff/u9-12.mp3";
  http.script("u9-12", track("mp3:135.9", "\"v1\""));
  auto r = fetch(client, url);
  ASSERT_NE(r->audioClip(), nullptr) << r->error();
  EXPECT_EQ(cache.find(url), nullptr);
  EXPECT_TRUE(files.files().empty());
}

// The index is read back as the file store holds it, which anyone with the folder can
// change: raw bytes that are not UTF-8 make it damaged; an escaped control character in
// a validator loses that validator, not the track.
TEST_F(TrackCacheTest, APlantedIndexWithBadBytesIsDamagedOrLosesTheBadValidator) {
  const std::string file = "track-0123456789abcdef0123456789abcdef.mp3";
  files.files()[file] = "mp3:60";
  const std::string sha = TrackCache::sha256Hex("mp3:60");
  files.files()[TrackCache::kIndexFile] = R"({"tracks":[{"url":")" + std::string(kUrl) + R"(","file":")" + file +
                                          R"(","size":6,"sha256":")" + sha + R"(","etag":"\"\xff\xfe\"","used":1}]})";
  TrackCache raw(files, log);
  EXPECT_TRUE(raw.entries().empty());
  EXPECT_TRUE(log.contains("track cache: the index is damaged"));

  files.files()[TrackCache::kIndexFile] = R"({"tracks":[{"url":")" + std::string(kUrl) + R"(","file":")" + file +
                                          R"(","size":6,"sha256":")" + sha +
                                          R"(","etag":"\"v1\"\r\nX-Extra: 1","lastModified":"Wed, 21 Oct 2026 07:28:00 GMT","used":1}]})";
  TrackCache escaped(files, log);
  ASSERT_EQ(escaped.entries().size(), 1u);
  EXPECT_EQ(escaped.entries()[0].etag, "");
  HttpClient client(http, audio, &escaped);
  Reply notModified;
  notModified.status = 304;
  http.script("u9-12", notModified);
  auto r = fetch(client);
  ASSERT_EQ(http.requests().size(), 1u);
  EXPECT_EQ(http.requests()[0].header("If-None-Match"), "");
  EXPECT_EQ(http.requests()[0].header("If-Modified-Since"), "Wed, 21 Oct 2026 07:28:00 GMT");
  ASSERT_NE(r->audioClip(), nullptr) << r->error();
  EXPECT_TRUE(r->fromCache());
  EXPECT_DOUBLE_EQ(r->audioClip()->length(), 60);
}

TEST_F(TrackCacheTest, CancelEndsARequestAtOnceAndStopsItsTransfer) {
  HttpClient client(http, audio);
  auto r = client.getAudioClip(kUrl);
  http.setProgress(0, {4096, 65536});
  ASSERT_TRUE(r->progress().has_value());
  EXPECT_EQ(r->progress()->received, 4096u);
  EXPECT_EQ(r->progress()->total, 65536);
  ASSERT_EQ(client.audioDownloads().size(), 1u);
  r->cancel();
  EXPECT_TRUE(r->isDone());
  EXPECT_TRUE(r->cancelled());
  EXPECT_EQ(r->error(), "cancelled");
  EXPECT_TRUE(http.requests()[0].cancelled);
  EXPECT_FALSE(r->progress().has_value());
  EXPECT_TRUE(client.audioDownloads().empty());
}

}  // namespace
}  // namespace vorn::engine
