// Requests the app would never send: each gets a clear refusal, the server keeps running
// and nothing is written.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/md5.h"
#include "core/request_frame.h"
#include "server_fixture.h"
#include "test_tls.h"

namespace vorn::server::testing {
namespace {

// Signs the account "student" in on device "dev" before each test, so a refusal comes from the
// faulty request and not from a missing sign-in. Tests that could cause a write take
// dumpDatabase() first and compare it afterwards, and isLogin at the end shows that the sign-in
// outlived the refusals.
class BadInput : public ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    TestAccount a;
    a.courses = {{"A", dayFromNow(30)}};
    addAccount(a);
    // A fatal failure here keeps GoogleTest from running the test body, which would otherwise
    // report refusals for the wrong reason.
    ASSERT_EQ(login(Edition::CN, "student", "secret1", "dev")[0], "1");
  }
};

// Cuts "&key=value" up to the next "&" or the end: "?action=x&a=1&b=2" without "a" becomes
// "?action=x&b=2". The key must be present and must not be the first pair, which follows "?" and
// not "&"; a key that is not found makes erase() throw.
std::string without(std::string q, const std::string& key) {
  size_t at = q.find("&" + key + "=");
  size_t end = q.find('&', at + 1);
  return q.erase(at, end == std::string::npos ? std::string::npos : end - at);
}

// Puts `raw` in place of the value without encoding it, so broken escapes reach the server as
// written. The 2 skips the "&" and the "=". The safekey is left as it was, and the key must be
// present, since a failed find() is not noticed here.
std::string replaced(std::string q, const std::string& key, const std::string& raw) {
  size_t at = q.find("&" + key + "=") + key.size() + 2;
  size_t end = q.find('&', at);
  return q.replace(at, end == std::string::npos ? std::string::npos : end - at, raw);
}

TEST_F(BadInput, MalformedQueriesAreRefusedAndChangeNothing) {
  const std::string cal = protocol::getCalendarQuery(kTestKey, "android", "dev", "student", 2026, 3);
  const std::string rec = protocol::saveRecordQuery(kTestKey, "student", "dev", "A1P1");
  // Signed for "dev2", so a changed copy that was accepted by mistake would move the sign-in away
  // from "dev" and fail the isLogin check at the end.
  const std::string login_ = protocol::userLoginQuery(
      kTestKey, {.ver = 141, .os = "android", .osver = "x", .account = "student", .passwordDigest = Md5Sum("secret1"),
                 .deviceid = "dev2"});
  const std::string pw = protocol::updateUserPasswordQuery(kTestKey, "android", "student", "newpass1", "dev", "secret1");
  // A year that is not a number, signed as the app would sign it.
  auto calendarWithYear = [](const std::string& year) {
    // The query builder takes the year as a number, so this query is put together by hand. The
    // safekey covers the same year text, which leaves the year itself as the reason for the
    // refusal.
    return protocol::Query("getCalendar")
        .add("os", "android")
        .add("deviceid", "dev")
        .add("account", "student")
        .add("year", year)
        .add("month", "3")
        .add("safekey", protocol::safekey(kTestKey, {"student", year, "3"}))
        .text();
  };
  // Several rows keep a safekey that no longer fits, and their status shows the order of checks. A
  // 300-byte cname gets 0, so length is judged before the signature; the line feed in "A1%0AP1"
  // gets 2, because the signature made for "A1P1" fails before the name is judged.
  struct Case {
    const char* what;
    std::string query;
    const char* status;
    const char* cnMessage;
  } cases[] = {
      {"no query", "", "0", "请求缺少参数：action"},
      {"no action", "?os=android", "0", "请求缺少参数：action"},
      {"unknown action", "?action=deleteEverything&account=student", "0", "不支持的操作：deleteEverything"},
      {"missing safekey", without(rec, "safekey"), "0", "请求缺少参数：safekey"},
      {"missing old", without(pw, "old"), "0", "请求缺少参数：old"},
      {"missing cname", without(rec, "cname"), "0", "请求缺少参数：cname"},
      {"missing year", without(cal, "year"), "0", "请求缺少参数：year"},
      {"year with a letter", calendarWithYear("20x6"), "0", "参数格式无效：year"},
      {"negative year", calendarWithYear("-2026"), "0", "参数格式无效：year"},
      {"five-digit year", calendarWithYear("20266"), "0", "参数格式无效：year"},
      {"empty year", calendarWithYear(""), "0", "参数格式无效：year"},
      {"version not a number", replaced(login_, "ver", "1.4.1"), "0", "参数格式无效：ver"},
      {"bad escape", replaced(rec, "cname", "A1%zz"), "0", "请求格式无效"},
      {"cut escape", replaced(rec, "cname", "A1%4"), "0", "请求格式无效"},
      {"pair without =", rec + "&junk", "0", "请求格式无效"},
      {"key twice", rec + "&cname=B2P2", "0", "请求格式无效"},
      {"over-long value", replaced(rec, "cname", std::string(300, 'x')), "0", "参数格式无效：cname"},
      {"control character", replaced(rec, "cname", "A1%0AP1"), "2", "请求签名无效，请更新应用程序"},
  };
  const std::string before = dumpDatabase();
  for (const auto& c : cases) {
    for (Edition e : {Edition::CN, Edition::TW}) {
      auto f = call(e, c.query);
      // Fatal, because f[1] is read below.
      ASSERT_GE(f.size(), 2u) << c.what;
      EXPECT_EQ(f[0], c.status) << c.what;
      // The exact text is compared for CN; for TW it is enough that the message is not empty.
      if (e == Edition::CN) {
        EXPECT_EQ(f[1], c.cnMessage) << c.what;
      }
      EXPECT_FALSE(f[1].empty()) << c.what;
    }
  }
  EXPECT_EQ(dumpDatabase(), before);
  EXPECT_EQ(isLogin(Edition::CN, "student", "dev")[0], "1");
}

TEST_F(BadInput, ABarInTheRequestEchoedInARefusalStaysInsideItsField) {
  for (Edition e : {Edition::CN, Edition::TW}) {
    // %7C decodes to a bar. Echoed unchanged, the two bars would break the message apart and the
    // reply would have more than two fields; they come back as "/".
    auto f = call(e, "?action=a%7Cb%7C1&account=student");
    ASSERT_EQ(f.size(), 2u);
    EXPECT_EQ(f[0], "0");
    EXPECT_EQ(f[1], e == Edition::CN ? "不支持的操作：a/b/1" : "不支援的操作：a/b/1");
  }
}

TEST_F(BadInput, ControlCharactersInACourseNameAreRefusedEvenWhenSigned) {
  const std::string before = dumpDatabase();
  // The builder signs the name with its line feed, so the signature holds and the name check
  // answers with 0, where the unsigned variant above gets 2.
  auto f = call(Edition::TW, protocol::saveRecordQuery(kTestKey, "student", "dev", "A1\nP1"));
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[0], "0");
  EXPECT_EQ(f[1], "參數格式無效：cname");
  EXPECT_EQ(dumpDatabase(), before);
}

// Signed as the app would sign them, so only the values themselves are at fault. The same
// refusal on both stores, before anything reaches the database (whose texts hold no NUL
// and no broken UTF-8 on PostgreSQL), and no server error in the log.
TEST_F(BadInput, AccountsAndDevicesThatAreNotTextAreBadValues) {
  const std::string before = dumpDatabase();
  // The lengths 9 and 4 are given because a plain literal would end at its NUL. "stu\x1b" stands
  // apart from "dent" since the hex escape would swallow "de". "\xff" can't occur in UTF-8, and
  // "\xc3" opens a two-byte sequence that is never finished.
  struct Case {
    std::string account, device;
    const char* key;
  } cases[] = {
      {std::string("student\0x", 9), "dev", "account"},
      {"stud\xff", "dev", "account"},
      {"stu\x1b" "dent", "dev", "account"},
      {"student", std::string("dev\0", 4), "deviceid"},
      {"student", "d\xc3", "deviceid"},
  };
  for (const auto& c : cases) {
    // PrintToString escapes the raw bytes, which keeps the trace of a failing row readable.
    SCOPED_TRACE(::testing::PrintToString(c.account) + " " + ::testing::PrintToString(c.device));
    for (const auto& q : {protocol::isLoginQuery(kTestKey, "android", c.account, c.device),
                          protocol::saveRecordQuery(kTestKey, c.account, c.device, "A1P1"),
                          protocol::userLoginQuery(kTestKey, {.ver = 141, .os = "android", .osver = "t",
                                                              .account = c.account, .passwordDigest = Md5Sum("secret1"),
                                                              .deviceid = c.device, .twEdition = false})}) {
      auto f = call(Edition::CN, q);
      ASSERT_EQ(f.size(), 2u);
      EXPECT_EQ(f[0], "0");
      EXPECT_EQ(f[1], std::string("参数格式无效：") + c.key);
    }
  }
  EXPECT_EQ(dumpDatabase(), before);
  // A value that got as far as a failing database call would show up here even if the reply looked
  // right.
  EXPECT_EQ(log().find("failed"), std::string::npos) << log();
  EXPECT_EQ(isLogin(Edition::CN, "student", "dev")[0], "1");
}

TEST_F(BadInput, ATenMegabyteQueryIsRefusedAsTooLong) {
  const std::string before = dumpDatabase();
  std::string huge = protocol::saveRecordQuery(kTestKey, "student", "dev", std::string(10 * 1024 * 1024, 'A'));
  for (Edition e : {Edition::CN, Edition::TW}) {
    auto r = rawGet(path(e) + huge);
    // The result is empty when no reply came, so this also demands an answer and not a dropped
    // connection.
    ASSERT_TRUE(r) << httplib::to_string(r.error());
    EXPECT_EQ(r->status, 414);
    // The 414 still carries a body in the app's field form, with status 0 and a message.
    auto f = protocol::splitReply(r->body);
    ASSERT_EQ(f.size(), 2u) << r->body;
    EXPECT_EQ(f[0], "0");
    EXPECT_FALSE(f[1].empty());
  }
  EXPECT_EQ(dumpDatabase(), before);
  EXPECT_EQ(isLogin(Edition::TW, "student", "dev")[0], "1");
}

TEST_F(BadInput, OtherPathsAndMethodsAreNotTheApi) {
  // "141Xphp" would match if the dot of the real path were taken as a pattern character; the
  // others try another version, a longer path and the root.
  for (const char* p : {"/vorn/api_video_android_141Xphp?action=isLogin", "/vorn/api_video_android_140.php",
                        "/api/api_video_android_141.php/extra", "/"}) {
    auto r = rawGet(p);
    ASSERT_TRUE(r) << p;
    EXPECT_EQ(r->status, 404) << p;
  }
  auto post = client_->Post(std::string(protocol::kPathCN).c_str(), "action=isLogin", "application/x-www-form-urlencoded");
  ASSERT_TRUE(post);
  EXPECT_NE(post->status, 200);
}

TEST_F(BadInput, AClientThatDoesNotTrustTheTestCaCannotConnect) {
  httplib::SSLClient other("127.0.0.1", port_);
  other.set_ca_cert_path(TestPki::get().otherCaPem.c_str());
  other.enable_server_certificate_verification(true);
  // The server's certificate does not chain to this CA, so the handshake fails and the result
  // holds no response.
  auto r = other.Get("/health");
  EXPECT_FALSE(r);
  // The same address answers a client with the right CA, so the failure above was one of trust and
  // not of a server that is down.
  auto ok = rawGet("/health");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->body, "ok\n");
}

}  // namespace
}  // namespace vorn::server::testing
