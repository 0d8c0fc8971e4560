/*
 * Checks how the '|'-separated reply of a login request becomes an outcome, changes in the shared
 * state and a stored profile. Each test feeds a reply body through the fixture's apply(), which
 * puts the account into the state first, and then compares the outcome, the state, the files in
 * memory and the log. The state and files live on between calls within one test, so a test that
 * loops over replies has to put back the values it compares.
 */
#include "core/login_exchange.h"

#include <gtest/gtest.h>

#include "headless/fakes.h"
#include "screens/login/login_test_support.h"

namespace vorn {
namespace {

// The store is built from files, keys and log, and members are initialised in the order they are
// declared, so it has to stay below them.
struct Exchange : ::testing::Test {
  SharedState s = makeInitialState("https://cn.test/vorn/api_video_android_141.php",
                                   "https://tw.test/api/api_video_android_141.php", "OS");
  headless::MemoryFiles files;
  headless::FakeKeyStore keys;
  headless::CapturingLog log;
  ProfileStore store{files, keys, log};
  // A non-empty error stands for a request that failed in transport; left out, the body alone
  // decides the outcome.
  LoginOutcome apply(const std::string& body, const std::string& error = {}) {
    s.player.uid = "amy";
    s.player.pwd = "pw";
    return applyUserLoginReply(s, "dev", error, body, store, log);
  }
};

TEST_F(Exchange, GoodReplyStoresEveryFieldAndWritesTheProfile) {
  s.app.isRemember = 1;
  // The initial language is "tw", so reading "cn" back below shows that the profile takes it from
  // the state.
  s.app.language = "cn";
  // Overrides are pairs of a field index, counted from 0, and its text. bookA starts as "0", so
  // the "1" can only come from the reply.
  const auto out = apply(testing::successReply({{3, "1"}, {4, "0"}, {9, "0"}, {16, ""}}));
  EXPECT_EQ(out.kind, LoginOutcome::Kind::OpenSelectMain);
  EXPECT_EQ(s.books.bookA, "1");
  EXPECT_EQ(s.books.bookB, "0");
  EXPECT_EQ(s.books.bookPA, "0");
  EXPECT_EQ(s.books.videoUrl, "https://media.example.test/mp4/");
  EXPECT_EQ(s.books.updateUrl, "https://app.example.test/download?device=android");
  EXPECT_EQ(s.player.name, "王小明");
  EXPECT_EQ(s.player.expiry, "2026-08-31");
  EXPECT_EQ(s.player.type, "n");
  EXPECT_EQ(s.app.checkTime, 90);
  EXPECT_EQ(s.app.isCardCover, 0);
  EXPECT_EQ(s.books.eflTypeName, "问候&购物&交通&饮食&天气&节日");
  EXPECT_EQ(s.books.eflType1Num, 2);
  EXPECT_EQ(s.books.eflType6Num, 7);
  EXPECT_EQ(s.books.eflType3Name, "t3a&t3b");
  const playerState p = store.read();
  EXPECT_EQ(p.uid, "amy");
  EXPECT_EQ(p.pwd, "pw");
  EXPECT_EQ(p.islogin, 1);
  EXPECT_EQ(p.c_expiry, "");  // an empty field stays an empty text
  EXPECT_EQ(p.pa_expiry, "2027-01-31");
  EXPECT_EQ(p.english_name, "Tommy");
  EXPECT_EQ(p.school_name, "Sunny Bay School");
  EXPECT_EQ(p.device_id, "dev");
  EXPECT_EQ(p.language, "cn");
}

// Field 2 holds the version. The app's own 1.4.1 and the value "0.0.0" let the login through;
// 1.4.2 and an empty field lead to the update panel. In each case the field is stored as it came.
TEST_F(Exchange, VersionCheckOfAGoodReply) {
  struct Case {
    std::string version;
    LoginOutcome::Kind kind;
  } cases[] = {{"1.4.1", LoginOutcome::Kind::OpenSelectMain},
               {"0.0.0", LoginOutcome::Kind::OpenSelectMain},
               {"1.4.2", LoginOutcome::Kind::ShowUpdatePanel},
               {"", LoginOutcome::Kind::ShowUpdatePanel}};
  for (const auto& c : cases) {
    EXPECT_EQ(apply(testing::successReply({{2, c.version}})).kind, c.kind) << c.version;
    EXPECT_EQ(s.app.versionNowName, c.version);
  }
}

// Code 0 only shows its message, while code 14 refuses the app version and can offer an update.
// Neither writes a profile.
TEST_F(Exchange, RefusalsShowTheirMessageAndKeepTheVersionField) {
  auto out = apply("0|账号已过期|1.5.0");
  EXPECT_EQ(out.kind, LoginOutcome::Kind::ShowMessage);
  EXPECT_EQ(out.message, "账号已过期");
  EXPECT_EQ(s.app.versionNowName, "1.5.0");
  EXPECT_TRUE(files.files().empty());

  // The address is field 10: code, message and version are fields 0 to 2, and seven fillers take 3
  // to 9. The address after it is there to catch an index that is off by one.
  out = apply("14|请更新|1.5.0|x|x|x|x|x|x|x|https://dl.example.test/app|https://not-this");
  EXPECT_EQ(out.kind, LoginOutcome::Kind::VersionRefused);
  EXPECT_EQ(out.message, "请更新\u3000\u3000");
  EXPECT_EQ(s.books.updateUrl, "https://dl.example.test/app?device=android");
  EXPECT_TRUE(out.offerUpdate);
  EXPECT_TRUE(files.files().empty());
}

TEST_F(Exchange, RefusalsNeedOnlyTheirMessageField) {
  auto out = apply("0|账号不存在");
  EXPECT_EQ(out.kind, LoginOutcome::Kind::ShowMessage);
  EXPECT_EQ(out.message, "账号不存在");
  EXPECT_EQ(s.app.versionNowName, "0.0.0");

  // With four fields there is no field 10, so no update is offered and the address stays empty,
  // yet message and version still count.
  out = apply("14|update|1.5.0|x");
  EXPECT_EQ(out.kind, LoginOutcome::Kind::VersionRefused);
  EXPECT_EQ(out.message, "update\u3000\u3000");
  EXPECT_FALSE(out.offerUpdate);
  EXPECT_EQ(s.books.updateUrl, "");
  EXPECT_EQ(s.app.versionNowName, "1.5.0");
  EXPECT_TRUE(files.files().empty());
}

TEST_F(Exchange, TransportErrorChangesNothing) {
  const SharedState before = s;
  const auto out = apply("", "Couldn't connect to server");
  EXPECT_EQ(out.kind, LoginOutcome::Kind::TransportError);
  EXPECT_EQ(out.message, "Couldn't connect to server");
  EXPECT_EQ(s.app.versionNowName, before.app.versionNowName);
  EXPECT_TRUE(files.files().empty());
  EXPECT_TRUE(log.contains("WWW Error: Couldn't connect to server"));
}

TEST_F(Exchange, BrokenRepliesStoreNothingAtAll) {
  std::string tooShort = testing::successReply();
  // A full reply has 41 fields; cutting at the last separator drops exactly one.
  tooShort = tooShort.substr(0, tooShort.rfind('|'));  // 40 fields
  // One bad number spoils the whole reply, wherever it stands: a word, an empty field, a fraction,
  // a leading space or a value too large for an int. Refusals without a message field are bad too.
  const std::string cases[] = {
      tooShort,
      testing::successReply({{25, "sixty"}}),
      testing::successReply({{26, ""}}),
      testing::successReply({{27, "6.0"}}),
      testing::successReply({{39, " 3"}}),
      testing::successReply({{29, "99999999999"}}),
      "1",
      "1|",
      "",
      "<html>502 Bad Gateway</html>",
      "0",
      "14",
  };
  for (const auto& body : cases) {
    // Earlier rounds share this state, so the marker values are set again. The 60 differs from the
    // 90 a good reply brings, which would show a partial store.
    s.books.bookA = "0";
    s.app.versionNowName = "0.0.0";
    s.app.checkTime = 60;
    EXPECT_EQ(apply(body).kind, LoginOutcome::Kind::BadReply) << body;
    EXPECT_EQ(s.books.bookA, "0") << body;
    EXPECT_EQ(s.app.checkTime, 60) << body;
    EXPECT_EQ(s.app.versionNowName, "0.0.0") << body;
    EXPECT_TRUE(files.files().empty()) << body;
  }
}

TEST_F(Exchange, LogCarriesNoProfileContentOfAGoodReply) {
  apply(testing::successReply());
  // The log may give the code and the number of fields, but not their contents.
  EXPECT_TRUE(log.contains("WWW Ok!: 1 (41 fields)"));
  for (const char* secret : {"王小明", "Tommy", "Sunny Bay", "2026-08-31", "media.example.test"})
    EXPECT_FALSE(log.contains(secret)) << secret;
}

TEST(ParseReplyInt, OnlyPlainDecimalIntegers) {
  EXPECT_EQ(parseReplyInt("60"), 60);
  EXPECT_EQ(parseReplyInt("-5"), -5);
  EXPECT_EQ(parseReplyInt("0"), 0);
  // The whole text has to be the number, and 2147483648 is one more than a 32-bit int can hold.
  for (const char* bad : {"", " 1", "1 ", "+1", "1.0", "0x10", "2147483648", "abc"})
    EXPECT_FALSE(parseReplyInt(bad).has_value()) << bad;
}

}  // namespace
}  // namespace vorn
