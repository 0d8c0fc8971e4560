// Content addresses as the players derive them from the login reply's video base, served
// with range requests.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "server_fixture.h"

namespace vorn::server::testing {
namespace {

std::string removeAll(std::string s, const std::string& part) {
  for (size_t at; (at = s.find(part)) != std::string::npos;) s.erase(at, part.size());
  return s;
}

class StaticContent : public ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    TestAccount a;
    a.courses = {{"A", dayFromNow(30)}};
    addAccount(a);
    auto f = login(Edition::CN, "student", "secret1", "dev");
    ASSERT_EQ(f.size(), 41u);
    videoUrl_ = f[11];
    origin_ = "https://127.0.0.1:" + std::to_string(port_);
    ASSERT_EQ(videoUrl_.rfind(origin_, 0), 0u) << videoUrl_;
  }

  // Puts a file of `size` patterned bytes at the path the address names under /content/.
  std::string put(const std::string& url, size_t size) {
    std::string p = url.substr(origin_.size());
    EXPECT_EQ(p.rfind("/content/", 0), 0u) << url;
    auto file = settings_.contentDir / p.substr(9);
    std::filesystem::create_directories(file.parent_path());
    std::string data(size, '\0');
    for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>(i * 7 % 251);
    std::ofstream(file, std::ios::binary) << data;
    return p;
  }

  std::string videoUrl_;
  std::string origin_;
};

TEST_F(StaticContent, EveryPlayerAddressIsServedWithRanges) {
  const std::string listBase = removeAll(removeAll(removeAll(videoUrl_, "mp4stream/"), "mp4/"), "720p300k1/");
  const std::string audioBase = removeAll(videoUrl_, "720p300k1/");
  // The build's phonics base of the local set-up: the content root of this server.
  const std::string phonicsBase = origin_ + "/content/";
  struct Case {
    std::string url;
    const char* type;
  } cases[] = {
      {videoUrl_ + "A1P5.mp4", "video/mp4"},
      {audioBase + "advance/B3/u9-12.mp3", "audio/mpeg"},
      {phonicsBase + "phonics/B1/u19-4.mp3", "audio/mpeg"},
      {listBase + "zuppysongs/C12.mp4", "video/mp4"},
      {listBase + "zarozivevodada/612.mp4", "video/mp4"},
  };
  for (const auto& c : cases) {
    const std::string p = put(c.url, 5000);
    auto full = rawGet(p);
    ASSERT_TRUE(full) << p;
    EXPECT_EQ(full->status, 200) << p;
    EXPECT_EQ(full->body.size(), 5000u) << p;
    EXPECT_EQ(full->get_header_value("Content-Type"), c.type) << p;

    auto part = rawGet(p, {{"Range", "bytes=1000-1099"}});
    ASSERT_TRUE(part) << p;
    EXPECT_EQ(part->status, 206) << p;
    EXPECT_EQ(part->get_header_value("Content-Range"), "bytes 1000-1099/5000") << p;
    EXPECT_EQ(part->body, full->body.substr(1000, 100)) << p;

    auto tail = rawGet(p, {{"Range", "bytes=4990-"}});
    ASSERT_TRUE(tail);
    EXPECT_EQ(tail->status, 206);
    EXPECT_EQ(tail->body, full->body.substr(4990));
  }
}

TEST_F(StaticContent, ContentCarriesValidatorsAndAnswersConditionalRequestsWith304) {
  const std::string p = put(removeAll(videoUrl_, "720p300k1/") + "advance/B3/u1-1.mp3", 3000);
  auto first = rawGet(p);
  ASSERT_TRUE(first);
  ASSERT_EQ(first->status, 200);
  const std::string etag = first->get_header_value("ETag");
  const std::string date = first->get_header_value("Last-Modified");
  EXPECT_THAT(etag, ::testing::MatchesRegex("\"[0-9a-f]+-bb8\"")) << "3000 bytes";
  EXPECT_THAT(date, ::testing::MatchesRegex("[A-Z][a-z][a-z], [0-9][0-9] [A-Z][a-z][a-z] 20[0-9][0-9] [0-9:]+ GMT"));

  struct Case {
    httplib::Headers headers;
    int status;
  } cases[] = {
      {{{"If-None-Match", etag}}, 304},
      {{{"If-None-Match", "\"other\", W/" + etag}}, 304},
      {{{"If-None-Match", "\"other\""}}, 200},
      {{{"If-Modified-Since", date}}, 304},
      {{{"If-Modified-Since", "Mon, 01 Jan 2001 00:00:00 GMT"}}, 200},
      // A stale tag wins over a matching date.
      {{{"If-None-Match", "\"other\""}, {"If-Modified-Since", date}}, 200},
  };
  for (const auto& c : cases) {
    auto r = rawGet(p, c.headers);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, c.status) << c.headers.begin()->second;
    EXPECT_EQ(r->body.size(), c.status == 304 ? 0u : 3000u);
    EXPECT_EQ(r->get_header_value("ETag"), etag);
  }

  // A changed file has a new tag: the old one gets the whole new file.
  put(removeAll(videoUrl_, "720p300k1/") + "advance/B3/u1-1.mp3", 3001);
  auto changed = rawGet(p, {{"If-None-Match", etag}});
  ASSERT_TRUE(changed);
  EXPECT_EQ(changed->status, 200);
  EXPECT_EQ(changed->body.size(), 3001u);
  EXPECT_NE(changed->get_header_value("ETag"), etag);
}

TEST_F(StaticContent, MissingFilesAndPathsOutsideTheContentFolderAreNotServed) {
  std::ofstream(settings_.contentDir.parent_path() / "outside.txt") << "private";
  for (const char* p : {"/content/mp4/Z9P9.mp4", "/content/../outside.txt", "/content/%2e%2e/outside.txt",
                        "/content/..%2Foutside.txt", "/content/mp4/../../outside.txt"}) {
    auto r = rawGet(p);
    ASSERT_TRUE(r) << p;
    EXPECT_THAT(r->status, ::testing::AnyOf(400, 404)) << p;
    EXPECT_THAT(r->body, ::testing::Not(::testing::HasSubstr("private"))) << p;
  }
}

}  // namespace
}  // namespace vorn::server::testing
