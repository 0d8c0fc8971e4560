// Small parts of the server: rate limiter, text checks, settings, password hashes.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <thread>

#include <httplib.h>

#include "core/md5.h"
#include "database.h"
#include "http_server.h"
#include "passwords.h"
#include "rate_limiter.h"
#include "settings.h"
#include "text_checks.h"

namespace vorn::server {
namespace {

TEST(DatabaseTarget, APasswordInAUriIsNeverShown) {
  struct Case {
    const char* target;
    const char* shown;
  } cases[] = {
      {"postgresql://vorn:Sekr1t@db.school.example:5432/vorn", "postgresql://vorn:***@db.school.example:5432/vorn"},
      {"postgres://u:p@ss@h/db?sslmode=require", "postgres://u:***@h/db?sslmode=require"},
      {"postgresql:///vorn?host=/run/postgresql&password=Sekr1t&user=vorn",
       "postgresql:///vorn?host=/run/postgresql&password=***&user=vorn"},
      {"postgresql://vorn@db:5432/vorn", "postgresql://vorn@db:5432/vorn"},
      {"postgresql://db:5432/vorn", "postgresql://db:5432/vorn"},
      {"/var/lib/vorn/vorn.db", "/var/lib/vorn/vorn.db"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(db::redacted(c.target), c.shown) << c.target;
    EXPECT_EQ(db::isPostgresUri(c.target), c.target[0] == 'p') << c.target;
  }
}

TEST(DatabaseTarget, PlaceholdersBecomeNumberedOutsideQuotedTexts) {
  struct Case {
    const char* sql;
    const char* postgres;
  } cases[] = {
      {"SELECT 1 FROM t WHERE a = ? AND b = ?", "SELECT 1 FROM t WHERE a = $1 AND b = $2"},
      {"UPDATE t SET a = ?2 WHERE id = ?1 OR ?1 IS NULL", "UPDATE t SET a = $2 WHERE id = $1 OR $1 IS NULL"},
      {"VALUES (?, ?3, ?)", "VALUES ($1, $3, $4)"},
      {"SELECT '?', \"a?\" FROM t WHERE x = ?", "SELECT '?', \"a?\" FROM t WHERE x = $1"},
      {"SELECT 'it''s ?' WHERE y = ?12", "SELECT 'it''s ?' WHERE y = $12"},
  };
  for (const auto& c : cases) EXPECT_EQ(db::toDollarPlaceholders(c.sql), c.postgres) << c.sql;
}

TEST(RateLimiter, LocksAfterTheLimitUntilTheOldestFailureLeavesTheWindow) {
  RateLimiter r(3, 100);
  EXPECT_EQ(r.waitSeconds("a", 0), 0);
  r.recordFailure("a", 0);
  r.recordFailure("a", 10);
  EXPECT_EQ(r.waitSeconds("a", 20), 0);
  r.recordFailure("a", 20);
  EXPECT_EQ(r.waitSeconds("a", 20), 80);
  EXPECT_EQ(r.waitSeconds("a", 99), 1);
  EXPECT_EQ(r.waitSeconds("a", 100), 0);  // the failure at 0 has aged out
  r.recordFailure("a", 100);              // three again inside the window: 10, 20, 100
  EXPECT_EQ(r.waitSeconds("a", 100), 10);
  EXPECT_EQ(r.waitSeconds("b", 100), 0);
  r.recordSuccess("a");
  EXPECT_EQ(r.waitSeconds("a", 100), 0);
}

TEST(RateLimiter, ABoundedTableStillLimitsTheLatestKeys) {
  RateLimiter r(1, 1000, 4);
  for (int i = 0; i < 10; ++i) r.recordFailure("k" + std::to_string(i), i);
  EXPECT_GT(r.waitSeconds("k9", 10), 0);
  EXPECT_EQ(r.waitSeconds("k0", 10), 0);  // the oldest entries made room
}

TEST(TextChecks, RecordNamesAreThoseTheAppReports) {
  for (const char* good : {"C3P12", "A1P5", "Advance Book3 Review1", "Advance Book1 workbook", "Advance Book2 Unit5",
                           "Advance Book4 Workbook", "Advance Book5 Review2", "Advance Book6 Unit6", "Advance Book3 ",
                           "Phonics Book2 Unit7", "Phonics Book1 Review2", "Phonics Book4 Unit18", "Phonics Book3 Unit1"})
    EXPECT_TRUE(isRecordName(good)) << good;
  for (const char* bad : {"", "Song & Dance", "G1P1", "A1P21", "Advance Book1 Workbook", "Advance Book6 Review1",
                          "Advance Book7 Unit1", "Advance Book1 Unit6", "Advance Book3  Unit1", "Advance Book3 Unit1 ",
                          "Advance Book0 Unit1", "Advance Book3", "Phonics Book5 Unit1", "Phonics Book1 Unit19",
                          "Phonics Book1 Unit0", "Phonics Book1 Unit07", "Phonics Book1 ", "Phonics Book1 Review3",
                          "advance book3 Unit1"})
    EXPECT_FALSE(isRecordName(bad)) << bad;
}

TEST(RequestRate, ABurstThenTheRefillRate) {
  RequestRate r(3, 60, 2);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(r.take("a", 100)) << i;
  EXPECT_FALSE(r.take("a", 100));
  EXPECT_TRUE(r.take("b", 100));  // keys apart
  EXPECT_TRUE(r.take("a", 101));  // one a second
  EXPECT_FALSE(r.take("a", 101));
  EXPECT_TRUE(r.take("c", 200));  // a full table makes room
  EXPECT_TRUE(r.take("a", 1000));
  EXPECT_TRUE(r.take("a", 1000));
}

TEST(TextChecks, VideoCodes) {
  for (const char* good : {"A1P1", "C3P12", "F5P20", "B2P7"}) EXPECT_TRUE(isVideoCode(good)) << good;
  for (const char* bad : {"", "A1P0", "A1P21", "G1P1", "A6P1", "A1P01", "a1p1", "A1-1", "A1P", "A1P1 "})
    EXPECT_FALSE(isVideoCode(bad)) << bad;
}

TEST(TextChecks, DatesAndNumbers) {
  EXPECT_TRUE(isDate("2024-02-29"));
  EXPECT_FALSE(isDate("2023-02-29"));
  EXPECT_FALSE(isDate("2024-13-01"));
  EXPECT_FALSE(isDate("2024-1-01"));
  EXPECT_EQ(parseDecimal("2026", 4), 2026);
  EXPECT_FALSE(parseDecimal("+1", 4));
  EXPECT_FALSE(parseDecimal("12345", 4));
  EXPECT_FALSE(parseDecimal("", 4));
}

TEST(TextChecks, Utf8) {
  EXPECT_TRUE(isValidUtf8("abc 学习 😀"));
  EXPECT_EQ(codePointCount("密码ab"), 4u);
  for (std::string bad : {std::string("\xC0\xAF"), std::string("\xE5\xAD"), std::string("\xED\xA0\x80"),
                          std::string("\xFF"), std::string("\xF4\x90\x80\x80")})
    EXPECT_FALSE(isValidUtf8(bad));
}

TEST(TextChecks, LogTextHasNoLineBreaksOrQuotes) {
  EXPECT_EQ(forLog("a\nb\"c"), "a\\x0Ab\\x22c");
  EXPECT_EQ(forLog(std::string(100, 'x'), 10), std::string(10, 'x') + "...");
}

class SettingsFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("vorn-settings-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path write(const std::string& name, const std::string& text) {
    std::ofstream(dir_ / name) << text;
    return dir_ / name;
  }
  std::filesystem::path dir_;
};

TEST_F(SettingsFile, RelativePathsFollowTheFileAndOptionsOverrideIt) {
  auto f = write("server.conf",
                 "# local server\nport = 1234\ndatabase = data/vorn.db\ncert_file=/abs/cert.pem\n"
                 "argon2_memory_kib = 1024 # cheaper\n");
  Settings s;
  std::string cfg = f.string();
  const char* argv[] = {"prog", "--port", "99", "--config", cfg.c_str(), "--check-time=30", "extra"};
  auto rest = parseSettingsArgs(s, 7, const_cast<char**>(argv));
  EXPECT_EQ(rest, std::vector<std::string>{"extra"});
  EXPECT_EQ(s.port, 99);
  EXPECT_EQ(s.database, dir_ / "data" / "vorn.db");
  EXPECT_EQ(s.certFile, "/abs/cert.pem");
  EXPECT_EQ(s.argon2.memoryKib, 1024u);
  EXPECT_EQ(s.checkTime, 30);
  EXPECT_EQ(s.videoUrl(), "https://127.0.0.1:99/content/mp4/");
}

TEST(SettingKeys, EveryCommandLineSettingIsOneTheFileKnows) {
  for (const std::string& key : settingKeys()) {
    Settings s;
    try {
      applySetting(s, key, "not a value", "/");
    } catch (const SettingsError& e) {
      EXPECT_EQ(std::string(e.what()).find("unknown setting"), std::string::npos) << key;
    }
  }
}

TEST(SettingKeys, TheConnectionBoundsAreCommandLineOptionsToo) {
  Settings s;
  const char* argv[] = {"prog", "--max-threads", "64", "--keep-alive-timeout=7", "--read_timeout", "9"};
  EXPECT_TRUE(parseSettingsArgs(s, 6, const_cast<char**>(argv)).empty());
  EXPECT_EQ(s.maxThreads, 64);
  EXPECT_EQ(s.keepAliveTimeoutSeconds, 7);
  EXPECT_EQ(s.readTimeoutSeconds, 9);
}

TEST(SettingKeys, AnOptionEndingInEqualsIsAnEmptyValueNotTheNextArgument) {
  Settings s;
  s.contentDir = "/somewhere";
  const char* argv[] = {"prog", "--content_dir=", "--port", "99", "--public-url=", "--check-time=30"};
  EXPECT_TRUE(parseSettingsArgs(s, 6, const_cast<char**>(argv)).empty());
  EXPECT_EQ(s.contentDir, std::filesystem::path());
  EXPECT_EQ(s.port, 99);
  EXPECT_EQ(s.publicUrl, "");
  EXPECT_EQ(s.checkTime, 30);
}

TEST(SettingKeys, OptionsTakeDashesOrUnderscoresAndTheLastOneHolds) {
  Settings s;
  const char* argv[] = {"prog", "--check_time", "30", "--log-max-files=7", "--check-time", "40"};
  EXPECT_TRUE(parseSettingsArgs(s, 6, const_cast<char**>(argv)).empty());
  EXPECT_EQ(s.checkTime, 40);
  EXPECT_EQ(s.logMaxFiles, 7u);
}

TEST(SettingKeys, AnUnknownOptionIsRefused) {
  Settings s;
  const char* argv[] = {"prog", "--colour", "blue"};
  try {
    parseSettingsArgs(s, 3, const_cast<char**>(argv));
    ADD_FAILURE() << "accepted --colour";
  } catch (const SettingsError& e) {
    EXPECT_NE(std::string(e.what()).find("--colour"), std::string::npos) << e.what();
  }
}

TEST_F(SettingsFile, BadLinesNameTheFileAndLine) {
  for (const char* text : {"port = 70000\n", "colour = blue\n", "\nport\n", "threads = many\n"}) {
    Settings s;
    try {
      applySettingsFile(s, write("bad.conf", text));
      ADD_FAILURE() << text;
    } catch (const SettingsError& e) {
      EXPECT_THAT(e.what(), ::testing::HasSubstr("bad.conf:")) << text;
    }
  }
}

TEST_F(SettingsFile, TheSharedKeyMustBe32LowerCaseHexDigits) {
  EXPECT_EQ(loadSharedKey(write("k1", "0123456789abcdef0123456789abcdef\n")), "0123456789abcdef0123456789abcdef");
  for (const char* bad : {"0123456789ABCDEF0123456789ABCDEF", "0123", "", "0123456789abcdef0123456789abcdeg"}) {
    EXPECT_THROW(loadSharedKey(write("k2", bad)), SettingsError) << bad;
  }
  EXPECT_THROW(loadSharedKey(dir_ / "missing"), SettingsError);
}

TEST(Passwords, HashesVerifyOnlyTheirOwnDigest) {
  const Argon2Cost cheap{1, 64, 1};
  auto h = hashPassword("secret1", "0123456789abcdef0123456789abcdef", cheap);
  EXPECT_TRUE(verifyDigest(h.loginHash, Md5Sum("secret1")));
  EXPECT_FALSE(verifyDigest(h.loginHash, Md5Sum("secret2")));
  EXPECT_TRUE(verifyDigest(h.changeHash, Md5Sum("0123456789abcdef0123456789abcdefsecret1")));
  EXPECT_FALSE(verifyDigest(h.changeHash, Md5Sum("secret1")));
  EXPECT_FALSE(verifyDigest("not a hash", Md5Sum("secret1")));
  EXPECT_NE(hashDigest("x", cheap), hashDigest("x", cheap));  // fresh salt each time
}

TEST(Passwords, RandomPasswordsUseTheReadableAlphabet) {
  std::string p = randomPassword(200);
  EXPECT_EQ(p.size(), 200u);
  EXPECT_EQ(p.find_first_not_of("abcdefghjkmnpqrstuvwxyz23456789"), std::string::npos);
  EXPECT_NE(randomPassword(8), randomPassword(8));
}

}  // namespace
}  // namespace vorn::server

namespace vorn::server {
namespace {

TEST(HttpLayer, PlainHttpListensOnLoopbackOnly) {
  Settings s;
  s.tls = false;
  s.port = 0;
  for (const char* address : {"0.0.0.0", "192.0.2.7", "::"}) {
    s.listenAddress = address;
    EXPECT_THROW(HttpServer{s}, std::runtime_error) << address;
  }
  s.listenAddress = "127.0.0.1";
  HttpServer ok(s);
  EXPECT_GT(ok.bind(), 0);
}

TEST(HttpLayer, TheClientAddressComesFromTheFrontOnlyWhenBehindOne) {
  struct Case {
    const char* peer;
    const char* header;
    bool behindProxy;
    const char* expected;
  } cases[] = {
      {"127.0.0.1", "203.0.113.9", true, "203.0.113.9"},
      {"127.0.0.1", "203.0.113.9", false, "127.0.0.1"},      // not behind a front: the header is the client's
      {"198.51.100.4", "203.0.113.9", true, "198.51.100.4"},  // only a loopback peer is the front
      {"127.0.0.1", "", true, "127.0.0.1"},
      {"127.0.0.1", "1.2.3.4 injected\nline", true, "127.0.0.1"},
      {"::1", "2001:db8::5", true, "2001:db8::5"},
  };
  for (const auto& c : cases) {
    httplib::Request req;
    req.remote_addr = c.peer;
    if (*c.header) req.headers.emplace("X-Real-IP", c.header);
    EXPECT_EQ(HttpServer::clientAddress(req, c.behindProxy), c.expected) << c.peer << " " << c.header;
  }
}

}  // namespace
}  // namespace vorn::server

namespace vorn::server {
namespace {

TEST(Passwords, NoMoreHashesRunAtOnceThanTheLimit) {
  const Argon2Cost cost{.timeCost = 3, .memoryKib = 4096, .parallelism = 1};
  const std::string hash = hashDigest("digest", cost);
  for (unsigned limit : {1u, 3u}) {
    limitConcurrentHashes(limit);
    EXPECT_EQ(concurrentHashLimit(), limit);
    std::vector<std::thread> threads;
    std::atomic<int> good{0};
    for (int i = 0; i < 12; ++i)
      threads.emplace_back([&, i] { good += i % 2 ? verifyDigest(hash, "digest") : !hashDigest("x", cost).empty(); });
    for (auto& t : threads) t.join();
    EXPECT_EQ(good.load(), 12);
    EXPECT_GE(peakConcurrentHashes(), 1u);
    EXPECT_LE(peakConcurrentHashes(), limit);
  }
  limitConcurrentHashes(0);
  EXPECT_GE(concurrentHashLimit(), 1u);
  EXPECT_LE(concurrentHashLimit(), 4u);
}

}  // namespace
}  // namespace vorn::server
