// The API as the app speaks it: every URL below comes from the app's own query builders,
// over HTTPS to a server on a loopback port; replies are checked field by field.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/md5.h"
#include "core/request_frame.h"
#include "messages.h"
#include "server_fixture.h"

namespace vorn::server::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Tests loop over both editions where replies differ in language, and mix them where state is
// shared: a sign-in or password change made through one edition counts in the other.
constexpr Edition kEditions[] = {Edition::CN, Edition::TW};

// Fills six sign-in categories on top of the server fixture, with zero to three videos each, so
// that the list fields of a login reply cover an empty, a single and a joined list. Tests prepare
// data through store_, send requests through call(), login() or isLogin(), and move time through
// now_.
class Protocol : public ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    for (const auto& cat : std::vector<EflCategory>{
             {1, "问候", "問候", {"Hello", "Good bye"}},
             {2, "家庭", "家庭", {"My family"}},
             {3, "学校", "學校", {}},
             {4, "购物", "購物", {"At the market", "How much?", "Paying"}},
             {5, "交通", "交通", {"The bus"}},
             {6, "天气", "天氣", {"Rain", "Sun"}},
         }) {
      store_->setEflCategory(cat);
    }
  }

  // One account that covers the expiry cases: A, B and PA run on, C ended yesterday, AA ends today
  // and still counts, and D, E and F are not held.
  TestAccount full() {
    TestAccount a;
    a.courses = {{"A", dayFromNow(30)}, {"B", dayFromNow(30)}, {"C", dayFromNow(-1)}, {"PA", dayFromNow(10)},
                 {"AA", dayFromNow(0)}};
    return a;
  }
};

TEST_F(Protocol, GoodLoginGivesTheFortyOneFieldsInBothEditions) {
  addAccount(full());
  for (Edition e : kEditions) {
    auto f = login(e, "student", "secret1", "device-1");
    // The 41 fields are 29 fixed ones (0 to 28) and then a count and a title list for each of the
    // six categories, 29 + 6 * 2. The later checks index straight into the reply, so a wrong size
    // has to stop the test here.
    ASSERT_EQ(f.size(), 41u) << ::testing::PrintToString(f);
    EXPECT_EQ(f[0], "1");
    EXPECT_EQ(f[2], "1.4.1");
    // Entitlements A-F, phonics, advance: held and not expired (the day of expiry still counts).
    EXPECT_EQ(std::vector<std::string>(f.begin() + 3, f.begin() + 11),
              (std::vector<std::string>{"1", "1", "0", "0", "0", "0", "1", "1"}));
    EXPECT_EQ(f[11], "https://127.0.0.1:" + std::to_string(port_) + "/content/mp4/");
    EXPECT_EQ(f[12], "https://127.0.0.1:" + std::to_string(port_) + "/content/download/index.html");
    EXPECT_EQ(f[13], "王小明");
    // Expiry texts: the date, also of an expired course, and "-" for a course not held.
    EXPECT_EQ(std::vector<std::string>(f.begin() + 14, f.begin() + 22),
              (std::vector<std::string>{dayFromNow(30), dayFromNow(30), dayFromNow(-1), "-", "-", "-", dayFromNow(10),
                                        dayFromNow(0)}));
    EXPECT_EQ(f[22], "Tom");
    EXPECT_EQ(f[23], "Test School");
    EXPECT_EQ(f[24], "n");
    EXPECT_EQ(f[25], "60");
    EXPECT_EQ(f[26], "0");
    // The number of categories, which tells how many names field 28 holds and how many pairs
    // follow it.
    EXPECT_EQ(f[27], "6");
    EXPECT_EQ(f[28], e == Edition::TW ? "問候&家庭&學校&購物&交通&天氣" : "问候&家庭&学校&购物&交通&天气");
    // Each pair is a count and the titles joined by "&". The third category has no videos but
    // still sends "0" and an empty text, which keeps the later pairs in place.
    EXPECT_EQ(std::vector<std::string>(f.begin() + 29, f.end()),
              (std::vector<std::string>{"2", "Hello&Good bye", "1", "My family", "0", "", "3",
                                        "At the market&How much?&Paying", "1", "The bus", "2", "Rain&Sun"}));
  }
}

TEST_F(Protocol, LoginReplyCarriesTypeAndCardFlagOfTheAccount) {
  TestAccount a = full();
  a.type = "s";
  a.cardCover = 1;
  addAccount(a);
  auto f = login(Edition::CN, "student", "secret1", "d");
  ASSERT_EQ(f.size(), 41u);
  EXPECT_EQ(f[24], "s");
  EXPECT_EQ(f[26], "1");
}

TEST_F(Protocol, WrongPasswordOrUnknownAccountIsRefusedWithMessageAndVersion) {
  addAccount(full());
  // An unknown account gets the same answer as a wrong password, so the reply does not tell which
  // accounts exist. "Student" comes with the right password and is still refused, because account
  // names are case-sensitive.
  struct Case {
    Edition e;
    const char* account;
    const char* password;
    const char* message;
  } cases[] = {
      {Edition::CN, "student", "wrong!", "账号或密码错误"},
      {Edition::TW, "student", "wrong!", "帳號或密碼錯誤"},
      {Edition::CN, "nobody", "secret1", "账号或密码错误"},
      {Edition::TW, "Student", "secret1", "帳號或密碼錯誤"},
  };
  for (const auto& c : cases) {
    auto f = login(c.e, c.account, c.password, "device-1");
    ASSERT_EQ(f.size(), 3u) << c.account;
    EXPECT_EQ(f[0], "3");
    EXPECT_EQ(f[1], c.message);
    EXPECT_EQ(f[2], "1.4.1");
  }
  // No sign-in happened.
  EXPECT_EQ(isLogin(Edition::CN, "student", "device-1")[0], "6");
}

TEST_F(Protocol, EveryActionRefusesASignatureMadeWithAnotherKey) {
  addAccount(full());
  ASSERT_EQ(login(Edition::CN, "student", "secret1", "dev")[0], "1");
  const std::string before = dumpDatabase();
  // Must differ from kTestKey. Apart from the key, each query below is one the signed-in account
  // could send, so the signature is the sole reason for the refusal.
  const std::string wrongKey = "ffffffffffffffffffffffffffffffff";
  // Uses the right password and a second device: if the signature were not checked, the sign-in
  // would move to "dev2" and the dumps would differ.
  protocol::UserLoginValues v{.ver = 141, .os = "android", .osver = "x", .account = "student",
                              .passwordDigest = Md5Sum("secret1"), .deviceid = "dev2"};
  const std::string queries[] = {
      protocol::userLoginQuery(wrongKey, v),
      protocol::isLoginQuery(wrongKey, "android", "student", "dev"),
      protocol::getCalendarQuery(wrongKey, "android", "dev", "student", 2026, 3),
      protocol::updateUserPasswordQuery(wrongKey, "android", "student", "newpass1", "dev", "secret1"),
      protocol::saveRecordQuery(wrongKey, "student", "dev", "A1P1"),
  };
  for (Edition e : kEditions) {
    for (const auto& q : queries) {
      auto f = call(e, q);
      ASSERT_GE(f.size(), 2u) << q;
      EXPECT_EQ(f[0], "2") << q;
      EXPECT_EQ(f[1], message(e, Msg::BadSignature)) << q;
    }
  }
  EXPECT_EQ(dumpDatabase(), before);
}

TEST_F(Protocol, ASignatureOverOtherValuesIsRefused) {
  addAccount(full());
  ASSERT_EQ(login(Edition::CN, "student", "secret1", "dev")[0], "1");
  // The signature of device "dev" does not cover device "other".
  std::string q = protocol::isLoginQuery(kTestKey, "android", "student", "dev");
  // 12 is the length of "deviceid=dev"; the safekey behind it stays the one made for "dev".
  q.replace(q.find("deviceid=dev"), 12, "deviceid=other");
  EXPECT_EQ(call(Edition::CN, q)[0], "2");
  // A signature in upper case is not the app's form either.
  std::string upper = protocol::isLoginQuery(kTestKey, "android", "student", "dev");
  // Starts after the 8 characters of "safekey=" and runs to the end of the query, which relies on
  // the safekey being its last pair.
  for (size_t i = upper.find("safekey=") + 8; i < upper.size(); ++i) upper[i] = static_cast<char>(toupper(upper[i]));
  EXPECT_EQ(call(Edition::CN, upper)[0], "2");
  // The unchanged query still passes, so the two refusals were about the signature and did not end
  // the sign-in.
  EXPECT_EQ(isLogin(Edition::CN, "student", "dev")[0], "1");
}

TEST_F(Protocol, LatestGoodLoginOwnsTheAccount) {
  addAccount(full());
  ASSERT_EQ(login(Edition::CN, "student", "secret1", "phone")[0], "1");
  EXPECT_EQ(isLogin(Edition::CN, "student", "phone"), (std::vector<std::string>{"1", "ok"}));

  // Signing in through the other edition takes the account over too: there is one current device
  // per account, not one per edition.
  ASSERT_EQ(login(Edition::TW, "student", "secret1", "tablet")[0], "1");
  for (Edition e : kEditions) {
    auto f = isLogin(e, "student", "phone");
    ASSERT_EQ(f.size(), 2u);
    EXPECT_EQ(f[0], "6");
    EXPECT_EQ(f[1], message(e, Msg::SignedInElsewhere));
  }
  EXPECT_EQ(isLogin(Edition::TW, "student", "tablet")[0], "1");
  // The phone may not record plays or read the calendar any more.
  EXPECT_EQ(call(Edition::CN, protocol::saveRecordQuery(kTestKey, "student", "phone", "A1P1"))[0], "6");
  EXPECT_EQ(call(Edition::CN, protocol::getCalendarQuery(kTestKey, "android", "phone", "student", 2026, 3))[0], "6");
  // Status 6 alone would not show that the play was dropped, so the store is checked as well.
  EXPECT_TRUE(store_->listRecords(std::nullopt, 10).empty());

  // A failed login on the phone does not take the account back.
  ASSERT_EQ(login(Edition::CN, "student", "bad-password", "phone")[0], "3");
  EXPECT_EQ(isLogin(Edition::CN, "student", "tablet")[0], "1");
}

TEST_F(Protocol, IsLoginWithoutAnySignInIsNotValid) {
  addAccount(full());
  // An account that never signed in and one that does not exist give the same reply.
  for (const char* account : {"student", "nobody"}) {
    auto f = isLogin(Edition::TW, account, "dev");
    ASSERT_EQ(f.size(), 2u);
    EXPECT_EQ(f[0], "6");
    EXPECT_EQ(f[1], "登入已失效，請重新登入");
  }
}

TEST_F(Protocol, ExpiredAccountIsRefusedAtLoginWithTheDate) {
  TestAccount a;
  // With both courses expired, the message has to name the later of the two dates, three days ago
  // and not forty.
  a.courses = {{"A", dayFromNow(-3)}, {"B", dayFromNow(-40)}};
  addAccount(a);
  const std::string before = dumpDatabase();
  auto cn = login(Edition::CN, "student", "secret1", "dev");
  ASSERT_EQ(cn.size(), 3u);
  EXPECT_EQ(cn[0], "4");
  EXPECT_EQ(cn[1], "你的课程已于" + dayFromNow(-3) + "到期，请联系学校续期");
  EXPECT_EQ(cn[2], "1.4.1");
  auto tw = login(Edition::TW, "student", "secret1", "dev");
  EXPECT_EQ(tw[1], "你的課程已於" + dayFromNow(-3) + "到期，請聯絡學校續期");
  // A refused login leaves the database as it was, even with the right password.
  EXPECT_EQ(dumpDatabase(), before);
  // Status 6 and not 4: whether the device is signed in is looked at before the expiry. The next
  // test shows 4 for a device that did sign in.
  EXPECT_EQ(isLogin(Edition::CN, "student", "dev")[0], "6");
}

TEST_F(Protocol, SignInBecomesInvalidOnceTheLastCourseExpires) {
  TestAccount a;
  // The date is fixed once, before the clock moves. Signed in on day 0, the account is still valid
  // on day 1, its expiry day, and refused on day 2.
  a.courses = {{"A", dayFromNow(1)}};
  addAccount(a);
  ASSERT_EQ(login(Edition::CN, "student", "secret1", "dev")[0], "1");
  EXPECT_EQ(isLogin(Edition::CN, "student", "dev")[0], "1");
  now_ += 86400;  // the day of expiry still counts
  EXPECT_EQ(isLogin(Edition::CN, "student", "dev")[0], "1");
  now_ += 86400;
  auto f = isLogin(Edition::TW, "student", "dev");
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[0], "4");
  EXPECT_THAT(f[1], HasSubstr("到期"));
  // Expiry is checked again on later requests, not just at login, so an old sign-in can't outlast
  // the courses.
  EXPECT_EQ(call(Edition::CN, protocol::saveRecordQuery(kTestKey, "student", "dev", "A1P1"))[0], "4");
}

TEST_F(Protocol, RetiredVersionGetsStatus14WithTheDownloadPageInField10) {
  addAccount(full());
  for (Edition e : kEditions) {
    auto f = login(e, "student", "secret1", "dev", 140);
    // Shorter than a good reply, and with the download page in field 10, while a good login has it
    // in field 12.
    ASSERT_EQ(f.size(), 11u) << ::testing::PrintToString(f);
    EXPECT_EQ(f[0], "14");
    EXPECT_EQ(f[1], message(e, Msg::VersionRetired));
    EXPECT_EQ(f[2], "1.4.1");
    EXPECT_EQ(f[10], "https://127.0.0.1:" + std::to_string(port_) + "/content/download/index.html");
  }
  // The password was right, but the refused version did not sign the device in.
  EXPECT_EQ(isLogin(Edition::CN, "student", "dev")[0], "6");
  // A version above 141 is accepted, so the check is not one for equality.
  EXPECT_EQ(login(Edition::CN, "student", "secret1", "dev", 142)[0], "1");
}

class RateLimited : public Protocol {
 protected:
  // Three failures within 600 seconds lock the account; the window is also where the 10 minutes in
  // the expected message come from.
  void adjust(Settings& s) override {
    s.loginMaxFailures = 3;
    s.loginWindowSeconds = 600;
  }
};

TEST_F(RateLimited, RepeatedWrongPasswordsLockTheAccountForTheWindow) {
  addAccount(full());
  TestAccount other = full();
  other.account = "other";
  addAccount(other);
  // The failures that reach the limit still get status 3; it is the next attempt that gets 5.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(login(Edition::CN, "student", "guess" + std::to_string(i), "d")[0], "3");
  // Locked: even the right password is refused, with the wait in minutes.
  auto f = login(Edition::CN, "student", "secret1", "d");
  ASSERT_EQ(f.size(), 3u);
  EXPECT_EQ(f[0], "5");
  EXPECT_EQ(f[1], "登录失败次数过多，请10分钟后再试");
  EXPECT_EQ(login(Edition::TW, "student", "secret1", "d")[1], "登入失敗次數過多，請10分鐘後再試");
  EXPECT_EQ(isLogin(Edition::CN, "student", "d")[0], "6");
  // Another account is not affected.
  EXPECT_EQ(login(Edition::CN, "other", "secret1", "d")[0], "1");
  // 599 seconds after the failures the account is still locked, and at 600 it opens. The attempts
  // refused in between did not lengthen the window, or the last login would fail as well.
  now_ += 599;
  EXPECT_EQ(login(Edition::CN, "student", "secret1", "d")[0], "5");
  now_ += 1;
  EXPECT_EQ(login(Edition::CN, "student", "secret1", "d")[0], "1");
}

TEST_F(RateLimited, UnknownAccountsAreLimitedToo) {
  // The account does not exist, yet it is counted like a real one, so a lock does not reveal which
  // names are in use.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(login(Edition::CN, "ghost", "guess", "d")[0], "3");
  EXPECT_EQ(login(Edition::CN, "ghost", "guess", "d")[0], "5");
}

TEST_F(RateLimited, WrongOldPasswordsHaveTheirOwnLimitAndDoNotLockTheSignIn) {
  addAccount(full());
  ASSERT_EQ(login(Edition::CN, "student", "secret1", "d")[0], "1");
  // Each wrong old password gets 7 until the limit of 3 is used up; after that the right one is
  // refused as well, with 5.
  for (int i = 0; i < 3; ++i) {
    auto q = protocol::updateUserPasswordQuery(kTestKey, "android", "student", "newpass1", "d", "bad" + std::to_string(i));
    ASSERT_EQ(call(Edition::CN, q)[0], "7");
  }
  auto q = protocol::updateUserPasswordQuery(kTestKey, "android", "student", "newpass1", "d", "secret1");
  EXPECT_EQ(call(Edition::CN, q)[0], "5");
  // Signing in is another counter: the pupil is not locked out by a mistyped old password.
  EXPECT_EQ(login(Edition::CN, "student", "secret1", "d")[0], "1");
}

// The limits by client address, through the API with the address the HTTP layer passes.
class AddressLimited : public Protocol {
 protected:
  // Three limits work together: 3 failures for one account from one address, 7 for an account over
  // all addresses and 5 for an address over all accounts. The numbers differ so that each test
  // below reaches one limit and stays under the other two.
  void adjust(Settings& s) override {
    s.loginMaxFailures = 3;
    s.loginAccountMaxFailures = 7;
    s.loginAddressMaxFailures = 5;
    s.loginWindowSeconds = 600;
  }
  std::string signIn(const std::string& account, const std::string& password, const std::string& client) {
    protocol::UserLoginValues v{.ver = 141, .os = "android", .osver = "t", .account = account,
                                .passwordDigest = Md5Sum(password), .deviceid = "d-" + client, .twEdition = false};
    // Calls the API object directly, because over the loopback connection all requests would come
    // from the same address. substr(1) drops the leading "?" of the built query.
    return api_->handle(Edition::CN, protocol::userLoginQuery(kTestKey, v).substr(1), client).status;
  }
};

TEST_F(AddressLimited, AStrangersGuessesLockOnlyTheStrangersAddress) {
  addAccount(full());
  // Three failures reach the limit for this account and address but neither the 5 of the address
  // nor the 7 of the account, so the pupil's own address can still sign in.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(signIn("student", "guess" + std::to_string(i), "198.51.100.9"), "3");
  EXPECT_EQ(signIn("student", "secret1", "198.51.100.9"), "5");
  EXPECT_EQ(signIn("student", "secret1", "203.0.113.20"), "1");
}

TEST_F(AddressLimited, GuessingFromManyAddressesHitsTheCapOfTheAccount) {
  addAccount(full());
  // Two guesses from each address stay below the limit of one address.
  for (int i = 0; i < 7; ++i) ASSERT_EQ(signIn("student", "guess", "198.51.100." + std::to_string(i / 2)), "3") << i;
  // This address has no failures of its own, and the password is right: it is the total of the
  // account that refuses it.
  EXPECT_EQ(signIn("student", "secret1", "203.0.113.20"), "5");
  now_ += 600;
  EXPECT_EQ(signIn("student", "secret1", "203.0.113.20"), "1");
}

TEST_F(AddressLimited, OneAddressTryingManyAccountsIsStopped) {
  TestAccount a = full();
  addAccount(a);
  // Five different names with one failure each stay below both account limits and fill the limit
  // of the address. None of them needs to exist.
  for (int i = 0; i < 5; ++i) ASSERT_EQ(signIn("pupil" + std::to_string(i), "guess", "198.51.100.9"), "3") << i;
  // Even a right password is refused from there now, before any hash is computed; not elsewhere.
  EXPECT_EQ(signIn("student", "secret1", "198.51.100.9"), "5");
  EXPECT_EQ(signIn("student", "secret1", "203.0.113.20"), "1");
  // A success of its own does not reset the count of an address.
  EXPECT_EQ(signIn("student", "secret1", "198.51.100.9"), "5");
}

TEST_F(Protocol, CalendarReplyHasFourFieldsPerNotePlusThree) {
  TestAccount a = full();
  addAccount(a);
  TestAccount b = full();
  b.account = "elsewhere";
  b.school = "Other School";
  addAccount(b);
  // The notes are added out of order on purpose. The reply sorts them by day, and the two of day 5
  // come in the order they were added. A note without a school goes to the pupils of both schools;
  // the notes of the other school and of April must stay out.
  store_->addNote({.school = "Test School", .year = 2026, .month = 3, .day = 5, .subject = "Subject A",
                   .content = "Content A", .video = "A1P3"});
  store_->addNote({.school = std::nullopt, .year = 2026, .month = 3, .day = 5, .subject = "Subject B",
                   .content = "Content B", .video = ""});
  store_->addNote({.school = "Test School", .year = 2026, .month = 3, .day = 1, .subject = "首日", .content = "内容 & = + #",
                   .video = "F5P20"});
  store_->addNote({.school = "Other School", .year = 2026, .month = 3, .day = 9, .subject = "Not ours", .content = "x",
                   .video = ""});
  store_->addNote({.school = "Test School", .year = 2026, .month = 4, .day = 2, .subject = "April", .content = "y",
                   .video = ""});
  ASSERT_EQ(login(Edition::CN, "student", "secret1", "d")[0], "1");

  for (Edition e : kEditions) {
    auto f = call(e, protocol::getCalendarQuery(kTestKey, "android", "d", "student", 2026, 3));
    // Three notes give 3 + 3 * 4 = 15 fields: status, "ok" and the count, then day, subject,
    // content and video. A note without a video still sends its empty field, otherwise the notes
    // after it would shift.
    EXPECT_EQ(f, (std::vector<std::string>{"1", "ok", "3", "1", "首日", "内容 & = + #", "F5P20", "5", "Subject A",
                                           "Content A", "A1P3", "5", "Subject B", "Content B", ""}));
  }
  // A month without notes is a success with count 0, not an error.
  auto empty = call(Edition::CN, protocol::getCalendarQuery(kTestKey, "android", "d", "student", 2025, 12));
  EXPECT_EQ(empty, (std::vector<std::string>{"1", "ok", "0"}));
  ASSERT_EQ(login(Edition::CN, "elsewhere", "secret1", "e")[0], "1");
  // The other school sees the shared note and its own, 3 + 2 * 4 = 11 fields, and none of "Test
  // School".
  auto other = call(Edition::CN, protocol::getCalendarQuery(kTestKey, "android", "e", "elsewhere", 2026, 3));
  EXPECT_EQ(other, (std::vector<std::string>{"1", "ok", "2", "5", "Subject B", "Content B", "", "9", "Not ours", "x", ""}));
}

TEST_F(Protocol, TheTraditionalEditionGetsANotesTraditionalTextsWhereTheSchoolWroteThem) {
  addAccount(full());
  // The three notes cover both Traditional texts, neither, and the subject alone. The choice is
  // made for each text by itself: the third note gives TW its "主題" together with the Simplified
  // content.
  store_->addNote({.school = std::nullopt, .year = 2026, .month = 3, .day = 4, .subject = "复习", .content = "听录音",
                   .video = "A1P2", .subjectTw = "複習", .contentTw = "聽錄音"});
  store_->addNote({.school = std::nullopt, .year = 2026, .month = 3, .day = 6, .subject = "Only one text",
                   .content = "Both editions", .video = ""});
  store_->addNote({.school = std::nullopt, .year = 2026, .month = 3, .day = 7, .subject = "主题", .content = "只有简体内容",
                   .video = "", .subjectTw = "主題"});
  ASSERT_EQ(login(Edition::CN, "student", "secret1", "d")[0], "1");
  EXPECT_EQ(call(Edition::CN, protocol::getCalendarQuery(kTestKey, "android", "d", "student", 2026, 3)),
            (std::vector<std::string>{"1", "ok", "3", "4", "复习", "听录音", "A1P2", "6", "Only one text",
                                      "Both editions", "", "7", "主题", "只有简体内容", ""}));
  EXPECT_EQ(call(Edition::TW, protocol::getCalendarQuery(kTestKey, "android", "d", "student", 2026, 3)),
            (std::vector<std::string>{"1", "ok", "3", "4", "複習", "聽錄音", "A1P2", "6", "Only one text",
                                      "Both editions", "", "7", "主題", "只有简体内容", ""}));
}

TEST_F(Protocol, CalendarRefusesMonthsOutOfRangeWithAClearMessage) {
  addAccount(full());
  ASSERT_EQ(login(Edition::CN, "student", "secret1", "d")[0], "1");
  // The values just outside 1 to 12. The builder signs them as given, so the refusal is 0 for the
  // value and not 2 for the signature.
  for (int month : {0, 13}) {
    auto f = call(Edition::TW, protocol::getCalendarQuery(kTestKey, "android", "d", "student", 2026, month));
    ASSERT_EQ(f.size(), 2u);
    EXPECT_EQ(f[0], "0");
    EXPECT_EQ(f[1], "參數格式無效：month");
  }
}

TEST_F(Protocol, PasswordChangeChecksTheOldPasswordDigest) {
  addAccount(full());
  ASSERT_EQ(login(Edition::CN, "student", "secret1", "d")[0], "1");
  const std::string before = dumpDatabase();
  for (Edition e : kEditions) {
    // The signature and the device are right and the old password is not, which gives 7, a status
    // apart from the 3 of a failed login.
    auto f = call(e, protocol::updateUserPasswordQuery(kTestKey, "android", "student", "newpass1", "d", "secret2"));
    ASSERT_EQ(f.size(), 2u);
    EXPECT_EQ(f[0], "7");
    EXPECT_EQ(f[1], e == Edition::TW ? "原密碼錯誤" : "当前密码错误");
  }
  EXPECT_EQ(dumpDatabase(), before);
  // The refused change must not have taken effect: the new password does not sign in yet.
  EXPECT_EQ(login(Edition::CN, "student", "newpass1", "d")[0], "3");

  // Changed through TW and then tried through CN, since the password belongs to the account and
  // not to an edition. The old one stops working at once.
  auto ok = call(Edition::TW, protocol::updateUserPasswordQuery(kTestKey, "android", "student", "newpass1", "d", "secret1"));
  EXPECT_EQ(ok, (std::vector<std::string>{"1", "密碼已修改"}));
  EXPECT_EQ(login(Edition::CN, "student", "secret1", "d")[0], "3");
  EXPECT_EQ(login(Edition::CN, "student", "newpass1", "d")[0], "1");
  // The change digest follows the new password as well.
  auto again = call(Edition::CN, protocol::updateUserPasswordQuery(kTestKey, "android", "student", "third-pw", "d", "newpass1"));
  EXPECT_EQ(again[0], "1");
}

TEST_F(Protocol, PasswordChangeClearsTheForcedChangeFlag) {
  TestAccount a = full();
  a.cardCover = 1;
  addAccount(a);
  // Field 26 carries the account's cardCover. A successful password change sets it back to 0,
  // which the next login reply shows.
  ASSERT_EQ(login(Edition::CN, "student", "secret1", "d")[26], "1");
  ASSERT_EQ(call(Edition::CN, protocol::updateUserPasswordQuery(kTestKey, "android", "student", "newpass1", "d", "secret1"))[0], "1");
  EXPECT_EQ(login(Edition::CN, "student", "newpass1", "d")[26], "0");
}

TEST_F(Protocol, NewPasswordsOutsideSixToTwentyCharactersAreRefused) {
  addAccount(full());
  ASSERT_EQ(login(Edition::CN, "student", "secret1", "d")[0], "1");
  const std::string before = dumpDatabase();
  // Five characters, 21, none, and seven with a tab. The last has a valid length, so it is refused
  // for its control character, with the same message. The server can judge this because the new
  // password is sent as text, not as a digest.
  for (std::string pw : {"12345", "123456789012345678901", "", "abc\tdef"}) {
    auto f = call(Edition::CN, protocol::updateUserPasswordQuery(kTestKey, "android", "student", pw, "d", "secret1"));
    ASSERT_EQ(f.size(), 2u) << pw;
    EXPECT_EQ(f[0], "7") << pw;
    EXPECT_EQ(f[1], "新密码长度须为6-20个字符");
  }
  EXPECT_EQ(dumpDatabase(), before);
  // Six and twenty characters (Chinese ones count as one each) are fine.
  std::string current = "secret1";
  for (std::string pw : {"123456", "12345678901234567890", "密码密码密码"}) {
    auto q = protocol::updateUserPasswordQuery(kTestKey, "android", "student", pw, "d", current);
    EXPECT_EQ(call(Edition::CN, q)[0], "1") << pw;
    // Each change has to name the password set by the one before it as the old one.
    current = pw;
  }
  EXPECT_EQ(login(Edition::CN, "student", "密码密码密码", "d")[0], "1");
}

TEST_F(Protocol, SaveRecordStoresTheCourseNameOfTheSignedInDevice) {
  addAccount(full());
  ASSERT_EQ(login(Edition::TW, "student", "secret1", "d")[0], "1");
  EXPECT_EQ(call(Edition::TW, protocol::saveRecordQuery(kTestKey, "student", "d", "Advance Book3 Review1")),
            (std::vector<std::string>{"1", "ok"}));
  EXPECT_EQ(call(Edition::CN, protocol::saveRecordQuery(kTestKey, "student", "d", "C3P12"))[0], "1");
  // The newest record comes first: r[0] is the second one saved. The edition stored is that of the
  // request, not of the login, so the CN request gives "cn" although the device signed in through
  // TW.
  auto r = store_->listRecords("student", 10);
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[1].cname, "Advance Book3 Review1");
  EXPECT_EQ(r[1].edition, "tw");
  EXPECT_EQ(r[0].cname, "C3P12");
  EXPECT_EQ(r[0].edition, "cn");
  EXPECT_EQ(r[0].deviceid, "d");
}

TEST_F(Protocol, SaveRecordTakesOnlyTheNamesTheAppReports) {
  addAccount(full());
  ASSERT_EQ(login(Edition::CN, "student", "secret1", "d")[0], "1");
  // Near misses as well as plain rubbish: "A1P21" is one page past the last, and the Advance and
  // Phonics names have the right form but a number out of range. All are properly signed, so the
  // name check is what refuses them.
  for (const char* bad : {"Song & Dance", "A1P21", "Advance Book7 Unit1", "Phonics Book1 Unit19", "<script>", " "}) {
    EXPECT_EQ(call(Edition::CN, protocol::saveRecordQuery(kTestKey, "student", "d", bad)),
              (std::vector<std::string>{"0", "参数格式无效：cname"}))
        << bad;
  }
  EXPECT_TRUE(store_->listRecords("student", 10).empty());
}

class RecordRate : public Protocol {
 protected:
  // Up to 3 records at once, then 60 a minute, which is one a second.
  void adjust(Settings& s) override {
    s.recordBurst = 3;
    s.recordPerMinute = 60;
  }
};

TEST_F(RecordRate, RecordsBeyondTheRateAreAnsweredButNotStored) {
  addAccount(full());
  ASSERT_EQ(login(Edition::CN, "student", "secret1", "d")[0], "1");
  // All six get the same "ok", so the app is not told that the last three were dropped; the store
  // and the log are where it shows.
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(call(Edition::CN, protocol::saveRecordQuery(kTestKey, "student", "d", "A1P" + std::to_string(i + 1))),
              (std::vector<std::string>{"1", "ok"}));
  EXPECT_EQ(store_->listRecords("student", 10).size(), 3u);
  EXPECT_NE(log().find("over the rate"), std::string::npos);
  // Two seconds bring back two records, so of the three sent next two are stored: 3 + 2 = 5.
  now_ += 2;  // one a second comes back
  for (int i = 0; i < 3; ++i) call(Edition::CN, protocol::saveRecordQuery(kTestKey, "student", "d", "B1P1"));
  EXPECT_EQ(store_->listRecords("student", 10).size(), 5u);
}

TEST_F(Protocol, ValuesWithQueryCharactersArriveAsTheyWere) {
  TestAccount a = full();
  // The characters that structure a query, in account, password and device. The signature is made
  // over the plain values, so the server has to decode them before checking it; a "+" read as a
  // blank would already fail the login.
  a.account = "a b&c=d+e#f";
  a.password = "p&=+# x";
  addAccount(a);
  const std::string device = "dev &=+#";
  for (Edition e : kEditions) ASSERT_EQ(login(e, a.account, a.password, device)[0], "1");
  EXPECT_EQ(isLogin(Edition::CN, a.account, device)[0], "1");
  const std::string cname = "Advance Book3 Review1";  // blanks travel encoded
  ASSERT_EQ(call(Edition::CN, protocol::saveRecordQuery(kTestKey, a.account, device, cname))[0], "1");
  auto r = store_->listRecords(a.account, 10);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].cname, cname);
  EXPECT_EQ(r[0].deviceid, device);
  // Checks the same characters in a new password, which is sent as text and has to decode exactly
  // for the login after it to work.
  ASSERT_EQ(call(Edition::CN, protocol::updateUserPasswordQuery(kTestKey, "android", a.account, "n&w =+#pw", device,
                                                                a.password))[0],
            "1");
  EXPECT_EQ(login(Edition::TW, a.account, "n&w =+#pw", device)[0], "1");
}

TEST_F(Protocol, LiteralRequestsOfEveryActionAreAccepted) {
  // The addresses are written out byte for byte, not built: the app's tests expect the
  // same bytes from its builders, so a fault shared by the builders and this server's
  // parser cannot pass both. Key kTestKey, password "pa ss+#", new password "n3w pw&x".
  TestAccount a = full();
  a.account = "tom & jerry";
  a.password = "pa ss+#";
  addAccount(a);
  // Despite its name this is the device pair, not a signature; it is shared because it sits in the
  // middle of the queries.
  const std::string sign = "&deviceid=0f1e2d3c4b5a69788796a5b4c3d2e1f0";
  // The doubled "&" after the action leaves an empty pair, which the server has to skip, whereas a
  // non-empty pair without "=" is refused. The CN login below has a single "&" and the same
  // safekey, so the signature does not depend on the edition or on the bytes between the pairs.
  EXPECT_EQ(call(Edition::TW,
                 "?action=userLogin&&ver=141&os=android&osver=Linux%206.1%20%28x86_64%29&account=tom%20%26%20jerry"
                 "&password=431b4f37ad515a10eef54cce681c68aa" + sign + "&safekey=53449d89962006a1bc4812a0f7e0ccc9")
                .size(),
            41u);
  auto f = call(Edition::CN,
                "?action=userLogin&ver=141&os=android&osver=Linux%206.1%20%28x86_64%29&account=tom%20%26%20jerry"
                "&password=431b4f37ad515a10eef54cce681c68aa" + sign + "&safekey=53449d89962006a1bc4812a0f7e0ccc9");
  ASSERT_EQ(f.size(), 41u) << ::testing::PrintToString(f);
  EXPECT_EQ(f[0], "1");
  EXPECT_EQ(call(Edition::TW, "?action=isLogin&os=android&account=tom%20%26%20jerry" + sign +
                                  "&safekey=d64f383546f80c1ed232633e4ce8aa60"),
            (std::vector<std::string>{"1", "ok"}));
  // No notes were added, so a count of 0 is the full answer; an accepted signature is what matters
  // here.
  EXPECT_EQ(call(Edition::CN, "?action=getCalendar&os=android" + sign +
                                  "&account=tom%20%26%20jerry&year=2025&month=3&safekey=067a57d9cb643e70ce07f88d789561c1"),
            (std::vector<std::string>{"1", "ok", "0"}));
  EXPECT_EQ(call(Edition::CN, "?action=saveRecord&account=tom%20%26%20jerry" + sign +
                                  "&cname=Phonics%20Book2%20Unit7&safekey=865d0dac2e549eb65677d81cd6c15325"),
            (std::vector<std::string>{"1", "ok"}));
  auto r = store_->listRecords("tom & jerry", 10);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].cname, "Phonics Book2 Unit7");
  EXPECT_EQ(r[0].deviceid, "0f1e2d3c4b5a69788796a5b4c3d2e1f0");
  // The new password is sent encoded but readable, the old one as a digest, and "old" stands after
  // the safekey, so the server can't count on the safekey being the last pair.
  EXPECT_EQ(call(Edition::TW, "?action=updateUserPassword&os=android&account=tom%20%26%20jerry&password=n3w%20pw%26x" +
                                  sign + "&safekey=3556e80f3525eb034a04c35aba6124eb&old=df200efbc260384da0bc0b97f9a7eed1")[0],
            "1");
  // Signed in with the new password: Md5Sum("n3w pw&x") = 83f07800a62978bb892de8e93dca6b94.
  EXPECT_EQ(login(Edition::CN, "tom & jerry", "n3w pw&x", "0f1e2d3c4b5a69788796a5b4c3d2e1f0")[0], "1");
  EXPECT_EQ(Md5Sum("n3w pw&x"), "83f07800a62978bb892de8e93dca6b94");
}

TEST_F(Protocol, TheLogHoldsNoPasswordDigestOrQuery) {
  addAccount(full());
  ASSERT_EQ(login(Edition::CN, "student", "secret1", "d")[0], "1");
  ASSERT_EQ(login(Edition::CN, "student", "wrong-pw", "d")[0], "3");
  auto q = protocol::updateUserPasswordQuery(kTestKey, "android", "student", "newpass1", "d", "secret1");
  ASSERT_EQ(call(Edition::TW, q)[0], "1");
  const std::string text = log();
  // The log must hold the action names first; without this an empty log would pass the checks
  // below.
  EXPECT_THAT(text, HasSubstr("userLogin"));
  EXPECT_THAT(text, HasSubstr("updateUserPassword"));
  // Covers the plain passwords, right, wrong and new, their digests, the key, and the parameter
  // names "password=" and "safekey", which would show that a query had been logged whole.
  for (const std::string& secret :
       {std::string("secret1"), Md5Sum("secret1"), std::string("wrong-pw"), Md5Sum("wrong-pw"), std::string("newpass1"),
        protocol::safekey(kTestKey, {"secret1"}), std::string("password="), std::string("safekey"), std::string(kTestKey)}) {
    EXPECT_THAT(text, Not(HasSubstr(secret))) << secret;
  }
}

TEST_F(Protocol, StoredHashesAreArgon2idWithTheirOwnSalt) {
  TestAccount a = full();
  addAccount(a);
  // The second account has the same password as the first, so equal hashes would mean a shared or
  // missing salt.
  a.account = "twin";
  addAccount(a);
  auto one = store_->findAccount("student"), two = store_->findAccount("twin");
  ASSERT_TRUE(one && two);
  // rfind() with position 0 looks at the start of the text alone, which makes this a prefix check.
  EXPECT_EQ(one->loginHash.rfind("$argon2id$", 0), 0u);
  EXPECT_NE(one->loginHash, two->loginHash);
  EXPECT_NE(one->changeHash, two->changeHash);
  // The whole database is searched, not just the two hash columns, for the password and for both
  // digests made from it.
  const std::string dump = dumpDatabase();
  for (const std::string& s : {std::string("secret1"), Md5Sum("secret1"), protocol::safekey(kTestKey, {"secret1"})}) {
    EXPECT_THAT(dump, Not(HasSubstr(s)));
  }
}

}  // namespace
}  // namespace vorn::server::testing

namespace vorn::server {
namespace {

// Derives from ServerTest and not from Protocol, whose SetUp would fill all six categories and
// leave no empty slot to test.
class EflSlots : public testing::ServerTest {};

// A school sets its categories one by one: a category stays in its own slot of the
// sign-in reply, the ones not set are empty.
TEST_F(EflSlots, ACategoryKeepsItsSlotWhenTheOnesBeforeItAreNotSet) {
  store_->setEflCategory({3, "学校", "學校", {"In the classroom", "Lunch time"}});
  testing::TestAccount a;
  a.courses = {{"A", dayFromNow(30)}};
  addAccount(a);
  auto cn = login(Edition::CN, "student", "secret1", "d");
  ASSERT_EQ(cn.size(), 41u);
  // Counts the slots, not the categories that were set: one is set and the field still says 6.
  EXPECT_EQ(cn[27], "6");
  // Six names need five "&": two before the third name and three after it. Leaving out the empty
  // ones would put the name into the first slot.
  EXPECT_EQ(cn[28], "&&学校&&&");
  // An unset category sends "0" and an empty text, so the third pair stays at fields 33 and 34 (29
  // + 2 * 2).
  EXPECT_EQ(std::vector<std::string>(cn.begin() + 29, cn.end()),
            (std::vector<std::string>{"0", "", "0", "", "2", "In the classroom&Lunch time", "0", "", "0", "", "0", ""}));
  EXPECT_EQ(login(Edition::TW, "student", "secret1", "d")[28], "&&學校&&&");
}

}  // namespace
}  // namespace vorn::server
