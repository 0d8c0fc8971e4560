// Content addresses as the players derive them from the login reply's video base, served
// with range requests.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>

#include "server_fixture.h"
#include "test_tls.h"

namespace vorn::server::testing {
namespace {

// Searches again from the start after each erase, so a match formed by joining the two sides of a
// cut is removed too. Text without the part comes back unchanged. The part must not be empty: find
// would return 0 every time and the loop would not end.
std::string removeAll(std::string s, const std::string& part) {
  for (size_t at; (at = s.find(part)) != std::string::npos;) s.erase(at, part.size());
  return s;
}

// Logs in afresh for each test and keeps the video base from the reply. Tests build addresses from
// that base, create the file behind one with put, then request the path that put returns.
class StaticContent : public ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    TestAccount a;
    a.courses = {{"A", dayFromNow(30)}};
    addAccount(a);
    auto f = login(Edition::CN, "student", "secret1", "dev");
    // Guards the index below; a fatal failure in SetUp also keeps the test body from running.
    ASSERT_EQ(f.size(), 41u);
    videoUrl_ = f[11];
    origin_ = "https://127.0.0.1:" + std::to_string(port_);
    // A prefix check: rfind with position 0 can match only at the start. put relies on it, since
    // it cuts origin_.size() characters off an address without looking at them.
    ASSERT_EQ(videoUrl_.rfind(origin_, 0), 0u) << videoUrl_;
  }

  // Puts a file of `size` patterned bytes at the path the address names under /content/.
  std::string put(const std::string& url, size_t size) {
    std::string p = url.substr(origin_.size());
    EXPECT_EQ(p.rfind("/content/", 0), 0u) << url;
    // 9 is the length of "/content/", so the rest is relative to the content folder.
    auto file = settings_.contentDir / p.substr(9);
    std::filesystem::create_directories(file.parent_path());
    std::string data(size, '\0');
    // The pattern repeats only after 251 bytes, because 7 and 251 share no factor. A slice served
    // from a slightly wrong offset therefore differs from the expected one: byte 0 is 0, while
    // byte 1000 is 7000 % 251 = 223.
    for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>(i * 7 % 251);
    // The temporary stream closes at the end of this statement, so the file is complete before any
    // request. An existing file is replaced.
    std::ofstream(file, std::ios::binary) << data;
    return p;
  }

  std::string videoUrl_;
  // Scheme, host and port without a trailing slash, so the remainder of an address begins with the
  // slash of its path.
  std::string origin_;
};

TEST_F(StaticContent, EveryPlayerAddressIsServedWithRanges) {
  // Each call drops one folder name if it is present, so a base ending in mp4/720p300k1/ loses
  // both.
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

    // Both ends of a byte range are inclusive: 1000-1099 is 100 bytes, hence substr(1000, 100)
    // below.
    auto part = rawGet(p, {{"Range", "bytes=1000-1099"}});
    ASSERT_TRUE(part) << p;
    EXPECT_EQ(part->status, 206) << p;
    EXPECT_EQ(part->get_header_value("Content-Range"), "bytes 1000-1099/5000") << p;
    EXPECT_EQ(part->body, full->body.substr(1000, 100)) << p;

    // With no end given, the range runs to the last byte, here the ten bytes 4990 to 4999.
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
  // The part after the dash is the file size in hex: 3000 is bb8.
  EXPECT_THAT(etag, ::testing::MatchesRegex("\"[0-9a-f]+-bb8\"")) << "3000 bytes";
  EXPECT_THAT(date, ::testing::MatchesRegex("[A-Z][a-z][a-z], [0-9][0-9] [A-Z][a-z][a-z] 20[0-9][0-9] [0-9:]+ GMT"));

  // A tag matches anywhere in a comma-separated list, and a W/ prefix does not prevent the match.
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
    // A 304 has no body but still repeats the tag.
    EXPECT_EQ(r->body.size(), c.status == 304 ? 0u : 3000u);
    EXPECT_EQ(r->get_header_value("ETag"), etag);
  }

  // A changed file has a new tag: the old one gets the whole new file.
  put(removeAll(videoUrl_, "720p300k1/") + "advance/B3/u1-1.mp3", 3001);
  // The file is one byte longer, so its tag ends in bb9 and differs even if both writes get the
  // same modification time.
  auto changed = rawGet(p, {{"If-None-Match", etag}});
  ASSERT_TRUE(changed);
  EXPECT_EQ(changed->status, 200);
  EXPECT_EQ(changed->body.size(), 3001u);
  EXPECT_NE(changed->get_header_value("ETag"), etag);
}

TEST_F(StaticContent, MissingFilesAndPathsOutsideTheContentFolderAreNotServed) {
  // The file lies beside the content folder, so a single step up reaches it. Its text is the
  // marker that must not appear in a reply.
  std::ofstream(settings_.contentDir.parent_path() / "outside.txt") << "private";
  for (const char* p : {"/content/mp4/Z9P9.mp4", "/content/../outside.txt", "/content/%2e%2e/outside.txt",
                        "/content/..%2Foutside.txt", "/content/mp4/../../outside.txt"}) {
    auto r = rawGet(p);
    ASSERT_TRUE(r) << p;
    // Either refusal is accepted, as a path may be rejected as malformed or simply not found.
    EXPECT_THAT(r->status, ::testing::AnyOf(400, 404)) << p;
    EXPECT_THAT(r->body, ::testing::Not(::testing::HasSubstr("private"))) << p;
  }
}

TEST_F(StaticContent, RangesAreBoundedMergedAndUnparsableOnesIgnored) {
  const std::string p = put(videoUrl_ + "A1P5.mp4", 5000);
  const std::string whole = rawGet(p)->body;
  std::string many = "bytes=0-";
  for (int i = 0; i < 1500; ++i) many += ",0-";  // 1,501 ranges of the whole file in 4.5 KiB
  // One bad range voids the whole header and the full file is sent. Overlapping or touching ranges
  // are joined whatever their order: 100-199,0-99 becomes 0-199, 200 bytes. An end past the file
  // is cut to 4999, and -100 means the last 100 bytes, from 4900. A range that selects no byte
  // gets 416 with the file size.
  struct Case {
    std::string range;
    int status;
    // get_header_value gives an empty string for a missing header, so one comparison covers both
    // situations.
    const char* contentRange;  // "" when absent
    size_t bodySize;
  } cases[] = {
      {"garbage", 200, "", 5000},
      {"bytes=9-3", 200, "", 5000},
      {"bytes=0-1,x", 200, "", 5000},
      {many, 200, "", 5000},
      {"bytes=0-9,20-29,40-49,60-69,80-89", 200, "", 5000},  // more than four ranges
      {"bytes=0-99,50-149", 206, "bytes 0-149/5000", 150},
      {"bytes=100-199,0-99", 206, "bytes 0-199/5000", 200},
      {"bytes=0-99999", 206, "bytes 0-4999/5000", 5000},
      {"bytes=-100", 206, "bytes 4900-4999/5000", 100},
      {"bytes=5000-", 416, "bytes */5000", 4},
      {"bytes=-0", 416, "bytes */5000", 4},
  };
  for (const auto& c : cases) {
    // Shortened because one of the ranges is thousands of characters long.
    SCOPED_TRACE(c.range.substr(0, 40));
    auto r = rawGet(p, {{"Range", c.range}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, c.status);
    EXPECT_EQ(r->get_header_value("Content-Range"), c.contentRange);
    EXPECT_EQ(r->body.size(), c.bodySize);
    if (c.status == 200) EXPECT_EQ(r->body, whole);
  }
  // Two ranges apart: both parts, and no more than they hold.
  auto two = rawGet(p, {{"Range", "bytes=0-9,20-29,25-34"}});
  ASSERT_TRUE(two);
  EXPECT_EQ(two->status, 206);
  EXPECT_THAT(two->get_header_value("Content-Type"), ::testing::StartsWith("multipart/byteranges; boundary="));
  EXPECT_THAT(two->body, ::testing::HasSubstr("Content-Range: bytes 0-9/5000"));
  EXPECT_THAT(two->body, ::testing::HasSubstr("Content-Range: bytes 20-34/5000"));
  EXPECT_THAT(two->body, ::testing::HasSubstr(whole.substr(20, 15)));
  // The parts hold 25 bytes of data; the rest of the allowance is for boundaries and part headers.
  EXPECT_LT(two->body.size(), 400u) << two->body;
}

TEST_F(StaticContent, LinksInTheContentFolderAreNotFollowed) {
  std::ofstream(settings_.contentDir.parent_path() / "outside.txt") << "private";
  // Both links lead to a file that exists, so the 404 comes from refusing the link and not from a
  // missing target.
  std::filesystem::create_symlink(settings_.contentDir.parent_path() / "outside.txt", settings_.contentDir / "link.txt");
  std::filesystem::create_directory_symlink(settings_.contentDir.parent_path(), settings_.contentDir / "up");
  for (const char* p : {"/content/link.txt", "/content/up/outside.txt"}) {
    auto r = rawGet(p);
    ASSERT_TRUE(r) << p;
    EXPECT_EQ(r->status, 404) << p;
    EXPECT_THAT(r->body, ::testing::Not(::testing::HasSubstr("private"))) << p;
  }
}

// Idle and slow connections each hold a worker for as long as the time-outs allow (long
// here); a new client is still served.
class IdleConnections : public StaticContent {
 protected:
  // Sixty seconds is well beyond the ten the new client waits, so the test cannot pass merely
  // because held connections expire.
  void adjust(Settings& s) override {
    s.keepAliveTimeoutSeconds = 60;
    s.readTimeoutSeconds = 60;
  }
};

TEST_F(IdleConnections, SixtyFourIdleSocketsDoNotKeepANewClientWaiting) {
  std::vector<int> held;
  for (int i = 0; i < 64; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port_));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    // Odd sockets send these bytes and even ones stay silent, giving 32 of each kind.
    if (i % 2) ASSERT_EQ(::write(fd, "\x16\x03\x01", 3), 3);  // a TLS hello that never ends
    held.push_back(fd);
  }
  const std::string p = put(videoUrl_ + "A1P5.mp4", 100);
  // Created only after all 64 sockets are connected, so it has to be served while they are still
  // open.
  httplib::SSLClient fresh("127.0.0.1", port_);
  fresh.set_ca_cert_path(TestPki::get().caPem.c_str());
  fresh.enable_server_certificate_verification(true);
  fresh.set_connection_timeout(10);
  fresh.set_read_timeout(10);
  auto r = fresh.Get(p.c_str());
  // Closed before the assertion, which would leave the function on failure with the sockets still
  // open.
  for (int fd : held) ::close(fd);
  ASSERT_TRUE(r) << httplib::to_string(r.error());
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body.size(), 100u);
}

}  // namespace
}  // namespace vorn::server::testing
