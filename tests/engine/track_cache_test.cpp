// The downloaded-track cache itself: the least recently used tracks go past the limit,
// the index outlives the process, and an index that is damaged or planted names nothing
// outside the cache and sends no header the server did not send.
#include "engine/track_cache.h"

#include <gtest/gtest.h>

#include "engine/track_loader.h"
#include "headless/fakes.h"

namespace vorn::engine {
namespace {

constexpr const char* kUrl = "https://content.example.test/advance/B3/u9-12.mp3";

class TrackCacheTest : public ::testing::Test {
 protected:
  headless::FakeHttp http;
  headless::FakeAudioDevice audio;
  headless::MemoryFiles files;
  headless::CapturingLog log;
};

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
  HttpClient client(http);
  TrackLoader tracks(client, audio, &escaped);
  headless::FakeHttp::Reply notModified;
  notModified.status = 304;
  http.script("u9-12", notModified);
  auto r = tracks.load(kUrl);
  client.poll();
  ASSERT_TRUE(r->isDone());
  ASSERT_EQ(http.requests().size(), 1u);
  EXPECT_EQ(http.requests()[0].header("If-None-Match"), "");
  EXPECT_EQ(http.requests()[0].header("If-Modified-Since"), "Wed, 21 Oct 2026 07:28:00 GMT");
  ASSERT_NE(r->audioClip(), nullptr) << r->error();
  EXPECT_TRUE(r->fromCache());
  EXPECT_DOUBLE_EQ(r->audioClip()->length(), 60);
}

}  // namespace
}  // namespace vorn::engine
