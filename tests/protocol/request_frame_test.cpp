/*
 * Checks the text format of the app's requests and replies against fixed strings. Requests are
 * built from an endpoint address and a query whose values are percent-encoded and whose signature
 * is an MD5 over the key and some of the unencoded values. Replies are fields joined by a bar,
 * which has no escape, so texts go through replyField before joinReply. Most builders are paired
 * with their reader, so the tests check both the exact bytes and the way back. The whole addresses
 * in literalRequests serve two tests, one for the builders and one for parseQuery.
 */
#include "core/request_frame.h"

#include <gtest/gtest.h>

#include "core/md5.h"

namespace vorn::protocol {
namespace {

// The empty string and "abc" are the standard MD5 examples. The others cover UTF-8 input, a space
// and signs that a query would encode, and a leading zero byte that a plain hex print of numbers
// would shorten.
TEST(Md5Sum, KnownDigestsAreLowerCaseHexWithLeadingZeros) {
  EXPECT_EQ(Md5Sum(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(Md5Sum("abc"), "900150983cd24fb0d6963f7d28e17f72");
  // Digests of the UTF-8 bytes: 学 is E5 AD A6.
  EXPECT_EQ(Md5Sum("\xE5\xAD\xA6"), "65f27a2413130a79b89bd7baaa735de4");
  // Written as plain characters, so this digest also depends on the source being compiled as
  // UTF-8.
  EXPECT_EQ(Md5Sum("学生账号"), "66db567d1853820e503cbf4f7c7e7d96");
  EXPECT_EQ(Md5Sum("pa ss+#"), "431b4f37ad515a10eef54cce681c68aa");
  // A digest that starts with a zero byte keeps its leading "0" digits ("363" -> 00411460...).
  EXPECT_EQ(Md5Sum("363"), "00411460f7c92d2124a67ea0f4cb5f85");
}

// Escapes work on bytes, with upper-case hex digits: one Chinese character of three bytes becomes
// three escapes. Each case is also decoded again and must give back the input.
TEST(PercentEncode, KeepsUnreservedAndEscapesEverythingElse) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"abcXYZ019-._~", "abcXYZ019-._~"},
      {"a b", "a%20b"},
      {"a&b=c+d#e", "a%26b%3Dc%2Bd%23e"},
      {"/?%", "%2F%3F%25"},
      {"\xE5\xAD\xA6", "%E5%AD%A6"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(percentEncode(c.in), c.out) << c.in;
    // value() throws when decoding was refused, and the test framework reports that as a failure
    // of this test.
    EXPECT_EQ(percentDecode(c.out).value(), c.in) << c.out;
  }
}

// Covers an escape with no digits, with one digit and with letters outside a to f, both alone and
// at the end of good text. The whole input is refused rather than passed through in part.
TEST(PercentDecode, RefusesMalformedEscapes) {
  for (std::string bad : {"%", "%4", "%zz", "abc%2", "%g0"}) {
    EXPECT_FALSE(percentDecode(bad).has_value()) << bad;
  }
  // A bare plus reads as a space, although percentEncode writes a space as %20. This is why a real
  // plus has to be sent as %2B.
  EXPECT_EQ(percentDecode("a+b").value(), "a b");
}

// The number of fields is one more than the number of bars, so the empty reply has one empty
// field, not none. Callers can then find a field by its position even when those before it are
// empty.
TEST(SplitReply, KeepsEmptyFieldsAndDoesNotTrim) {
  EXPECT_EQ(splitReply("1||x"), (std::vector<std::string>{"1", "", "x"}));
  EXPECT_EQ(splitReply(""), (std::vector<std::string>{""}));
  EXPECT_EQ(splitReply("|"), (std::vector<std::string>{"", ""}));
  EXPECT_EQ(splitReply(" 1 | a |"), (std::vector<std::string>{" 1 ", " a ", ""}));
}

// Trailing empty fields need their bars: {"1", "ok", "", ""} has four fields and so three bars,
// "1|ok||". In the last case seven empty fields stand between the version and the address, which
// makes eight bars in a row.
TEST(JoinReply, WritesTheBytesThatSplitReplyReadsBackIntoTheSameFields) {
  struct Case {
    std::vector<std::string> fields;
    std::string bytes;
  } cases[] = {
      {{"1"}, "1"},
      {{""}, ""},
      {{"1", "", "x"}, "1||x"},
      {{"", ""}, "|"},
      {{"", "", ""}, "||"},
      {{"1", "ok", ""}, "1|ok|"},
      {{"1", "ok", "", ""}, "1|ok||"},
      {{" 1 ", " a ", ""}, " 1 | a |"},
      {{"3", "账号或密码错误", "1.4.1"}, "3|账号或密码错误|1.4.1"},
      {{"6", "你的帳號已在其他裝置登入，請重新登入"}, "6|你的帳號已在其他裝置登入，請重新登入"},
      {{"1", "ok", "2", "5", "第一课", "读&写", "A1P1", "6", "", "", ""},
       "1|ok|2|5|第一课|读&写|A1P1|6|||"},
      {{"14", "msg", "1.4.1", "", "", "", "", "", "", "", "https://h/d"}, "14|msg|1.4.1||||||||https://h/d"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(joinReply(c.fields), c.bytes) << c.bytes;
    // The bytes alone would not show that the reader agrees on the count of fields, so the round
    // trip is compared as a list.
    EXPECT_EQ(splitReply(joinReply(c.fields)), c.fields) << c.bytes;
  }
}

// The replacement is one for one, so "||" gives two slashes. It can't be undone: a slash that was
// in the text looks the same afterwards.
TEST(ReplyField, TurnsTheSeparatorIntoASlashAndKeepsEverythingElse) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"a|b", "a/b"},
      {"||", "//"},
      {"|王小明|", "/王小明/"},
      {"https://h/x?a=1&b=2", "https://h/x?a=1&b=2"},
      // Line breaks are refused where texts enter the store; the writer leaves them be.
      {"Read\nthis", "Read\nthis"},
  };
  for (const auto& c : cases) EXPECT_EQ(replyField(c.in), c.out) << c.in;
}

// Without replyField the three bars inside these texts would count as separators, and the five
// texts would read back as eight fields.
TEST(JoinReply, FieldsWrittenThroughReplyFieldStayOneFieldEach) {
  const std::vector<std::string> texts = {"1", "a|b", "", "王|小明", "|"};
  std::vector<std::string> fields;
  for (const auto& t : texts) fields.push_back(replyField(t));
  EXPECT_EQ(joinReply(fields), "1|a/b||王/小明|/");
  EXPECT_EQ(splitReply(joinReply(fields)), (std::vector<std::string>{"1", "a/b", "", "王/小明", "/"}));
}

// Only "tw" leads to the api folder here; the unknown edition "xx" gets the same path as "cn". A
// slash at the end of the base address must not be doubled.
TEST(EndpointUrl, PicksThePathByEdition) {
  EXPECT_EQ(endpointUrl("https://h:1", "tw"), "https://h:1/api/api_video_android_141.php");
  EXPECT_EQ(endpointUrl("https://h:1/", "cn"), "https://h:1/vorn/api_video_android_141.php");
  EXPECT_EQ(endpointUrl("https://h:1", "xx"), "https://h:1/vorn/api_video_android_141.php");
}

// Every expected signature in the tests below is made with this key, so changing it means working
// out all of them again.
constexpr std::string_view kKey = "0123456789abcdef0123456789abcdef";

// The digests below were computed apart from this code (printf %s ... | md5sum).
constexpr std::string_view kAccount = "tom & jerry";
// Made of hex digits alone, so it stands in an address exactly as it is here.
constexpr std::string_view kDevice = "0f1e2d3c4b5a69788796a5b4c3d2e1f0";
// The login query takes the password as this digest, while updateUserPasswordQuery is given both
// passwords as plain text.
constexpr const char* kPasswordDigest = "431b4f37ad515a10eef54cce681c68aa";  // "pa ss+#"

// The signature covers the account with its real spaces and ampersand, though the query carries
// them as %20 and %26. Signing the encoded form would give another digest.
TEST(UserLoginQuery, SignsTheUnencodedValuesAndEncodesThePlacedOnes) {
  UserLoginValues v{.ver = 141,
                    .os = "android",
                    .osver = "Linux 6.1",
                    .account = "tom & jerry",
                    .passwordDigest = kPasswordDigest,
                    .deviceid = "d0"};
  // Md5Sum(key + "tom & jerry" + digest)
  const std::string expectedTail =
      "ver=141&os=android&osver=Linux%206.1&account=tom%20%26%20jerry&password=431b4f37ad515a10eef54cce681c68aa"
      "&deviceid=d0&safekey=5327a97bb6a886c591f89e67ffa99301";
  EXPECT_EQ(userLoginQuery(kKey, v), "?action=userLogin&" + expectedTail);
  v.twEdition = true;
  // The other edition differs by a second ampersand after the action and nothing else; the
  // signature stays the same.
  EXPECT_EQ(userLoginQuery(kKey, v), "?action=userLogin&&" + expectedTail);
}

TEST(ParseQuery, RoundTripsEveryActionAndSkipsEmptyPairs) {
  // The account holds the signs that separate parts of a query. They must arrive as %3D, %2B and
  // %23, or the parser would cut the value or turn its plus into a space.
  const std::string q = userLoginQuery(kKey, {.ver = 141, .os = "android", .osver = "x", .account = "a=b+c#d",
                                              .passwordDigest = "p", .deviceid = "d", .twEdition = true});
  // parseQuery wants the text after the question mark. The view points into q, which therefore has
  // to be a named string that outlives the call.
  auto pairs = parseQuery(std::string_view(q).substr(1));
  ASSERT_TRUE(pairs.has_value());
  // Eight pairs, although the double ampersand leaves an empty place after the action. This is an
  // ASSERT because the lines below index up to 7.
  ASSERT_EQ(pairs->size(), 8u);
  EXPECT_EQ((*pairs)[0], (QueryPair{"action", "userLogin"}));
  EXPECT_EQ((*pairs)[4], (QueryPair{"account", "a=b+c#d"}));
  EXPECT_EQ((*pairs)[7].key, "safekey");
  EXPECT_EQ((*pairs)[7].value, "e0865c10824098fcc1abb4ec48b4077d");  // Md5Sum(key + "a=b+c#d" + "p")
  // safekey joins the key and the values in the order given, with nothing between them, so the
  // order is part of the signature.
  EXPECT_EQ(safekey(kKey, {"a=b+c#d", "p"}), "e0865c10824098fcc1abb4ec48b4077d");

  // One part without an equals sign, or one bad escape, makes the whole query fail, even though
  // the first part is good.
  EXPECT_FALSE(parseQuery("action=x&broken").has_value());
  EXPECT_FALSE(parseQuery("action=%4").has_value());
}

// The order of values in the signature is separate from their order in the query: saveRecord sends
// the device before cname but signs cname first.
TEST(OtherActions, KeysInTheirOrderAndSignatureInputs) {
  // Signatures: Md5Sum(key + "amydev"), (key + "amy20253"), (key + "amyn3w pwdev"), old = (key + "old"),
  // (key + "amyA1P5dev").
  EXPECT_EQ(isLoginQuery(kKey, "android", "amy", "dev"),
            "?action=isLogin&os=android&account=amy&deviceid=dev&safekey=66528e10a704e4d4fb6da751f9fc6d2f");
  // The month is written without a leading zero, both in the query and in the signed text
  // "amy20253". The device is sent but not signed.
  EXPECT_EQ(getCalendarQuery(kKey, "android", "dev", "amy", 2025, 3),
            "?action=getCalendar&os=android&deviceid=dev&account=amy&year=2025&month=3&safekey=8f8b8b4e8d9ea081c629a221745e7f05");
  // The new password is signed with its space and sent with %20. The old one travels as its own
  // digest with the key, placed after safekey.
  EXPECT_EQ(updateUserPasswordQuery(kKey, "android", "amy", "n3w pw", "dev", "old"),
            "?action=updateUserPassword&os=android&account=amy&password=n3w%20pw&deviceid=dev&safekey=11f9a460a9de6167e5f1e6e3d07a736b&old=c76df512864e6bf2f5495898a7265011");
  EXPECT_EQ(saveRecordQuery(kKey, "amy", "dev", "A1P5"),
            "?action=saveRecord&account=amy&deviceid=dev&cname=A1P5&safekey=67cffffafa84d757649321dd41ab8514");
}

// One whole request address per action, as the app sends it and the server must take it:
// fixed key, account and device identifier, values that need encoding.
struct Request {
  // Names the case in failure messages.
  const char* what;
  // What the builders under test return, endpoint and query together.
  std::string built;
  // The same address written out by hand, so that a change in a builder can't change what is
  // expected of it.
  std::string url;
};

// The order of the entries matters: the parser test matches them by index with its own table, so
// an entry added here needs a row at the same place there.
std::vector<Request> literalRequests() {
  const std::string cn = endpointUrl("https://cn.example.test", "cn");
  const std::string tw = endpointUrl("https://tw.example.test", "tw");
  const UserLoginValues login{.ver = 141,
                              .os = "android",
                              .osver = "Linux 6.1 (x86_64)",
                              .account = std::string(kAccount),
                              .passwordDigest = kPasswordDigest,
                              .deviceid = std::string(kDevice)};
  // A copy, so that the two logins differ in the edition alone. Their safekey also equals the one
  // in the UserLoginQuery test, where osver and deviceid are different, since neither is signed.
  UserLoginValues loginTw = login;
  loginTw.twEdition = true;
  return {
      {"userLogin cn", cn + userLoginQuery(kKey, login),
       "https://cn.example.test/vorn/api_video_android_141.php?action=userLogin&ver=141&os=android"
       "&osver=Linux%206.1%20%28x86_64%29&account=tom%20%26%20jerry&password=431b4f37ad515a10eef54cce681c68aa"
       "&deviceid=0f1e2d3c4b5a69788796a5b4c3d2e1f0&safekey=5327a97bb6a886c591f89e67ffa99301"},
      {"userLogin tw", tw + userLoginQuery(kKey, loginTw),
       "https://tw.example.test/api/api_video_android_141.php?action=userLogin&&ver=141&os=android"
       "&osver=Linux%206.1%20%28x86_64%29&account=tom%20%26%20jerry&password=431b4f37ad515a10eef54cce681c68aa"
       "&deviceid=0f1e2d3c4b5a69788796a5b4c3d2e1f0&safekey=5327a97bb6a886c591f89e67ffa99301"},
      {"isLogin", tw + isLoginQuery(kKey, "android", kAccount, kDevice),
       "https://tw.example.test/api/api_video_android_141.php?action=isLogin&os=android&account=tom%20%26%20jerry"
       "&deviceid=0f1e2d3c4b5a69788796a5b4c3d2e1f0&safekey=d64f383546f80c1ed232633e4ce8aa60"},
      {"getCalendar", cn + getCalendarQuery(kKey, "android", kDevice, kAccount, 2025, 3),
       "https://cn.example.test/vorn/api_video_android_141.php?action=getCalendar&os=android"
       "&deviceid=0f1e2d3c4b5a69788796a5b4c3d2e1f0&account=tom%20%26%20jerry&year=2025&month=3"
       "&safekey=067a57d9cb643e70ce07f88d789561c1"},
      {"getCalendar December", cn + getCalendarQuery(kKey, "android", kDevice, kAccount, 2025, 12),
       "https://cn.example.test/vorn/api_video_android_141.php?action=getCalendar&os=android"
       "&deviceid=0f1e2d3c4b5a69788796a5b4c3d2e1f0&account=tom%20%26%20jerry&year=2025&month=12"
       "&safekey=6c85df8fc596823ad2561cfa4362e6fa"},
      {"updateUserPassword", tw + updateUserPasswordQuery(kKey, "android", kAccount, "n3w pw&x", kDevice, "pa ss+#"),
       "https://tw.example.test/api/api_video_android_141.php?action=updateUserPassword&os=android"
       "&account=tom%20%26%20jerry&password=n3w%20pw%26x&deviceid=0f1e2d3c4b5a69788796a5b4c3d2e1f0"
       "&safekey=3556e80f3525eb034a04c35aba6124eb&old=df200efbc260384da0bc0b97f9a7eed1"},
      {"saveRecord", cn + saveRecordQuery(kKey, kAccount, kDevice, "Phonics Book2 Unit7"),
       "https://cn.example.test/vorn/api_video_android_141.php?action=saveRecord&account=tom%20%26%20jerry"
       "&deviceid=0f1e2d3c4b5a69788796a5b4c3d2e1f0&cname=Phonics%20Book2%20Unit7"
       "&safekey=865d0dac2e549eb65677d81cd6c15325"},
  };
}

// Compares whole strings, so the order of the keys, the case of the hex digits and the double
// ampersand all count.
TEST(RequestUrls, EveryActionByteForByte) {
  for (const Request& r : literalRequests()) EXPECT_EQ(r.built, r.url) << r.what;
}

TEST(RequestUrls, TheParserReadsTheLiteralAddressesBack) {
  using P = std::vector<QueryPair>;
  const std::string account(kAccount), device(kDevice);
  // The first two rows are equal: the tw address has an empty place after the action, and the
  // parser makes no pair of it. Values stand here decoded, as the server would read them.
  const P expected[] = {
      {{"action", "userLogin"}, {"ver", "141"}, {"os", "android"}, {"osver", "Linux 6.1 (x86_64)"}, {"account", account},
       {"password", kPasswordDigest}, {"deviceid", device}, {"safekey", "5327a97bb6a886c591f89e67ffa99301"}},
      {{"action", "userLogin"}, {"ver", "141"}, {"os", "android"}, {"osver", "Linux 6.1 (x86_64)"}, {"account", account},
       {"password", kPasswordDigest}, {"deviceid", device}, {"safekey", "5327a97bb6a886c591f89e67ffa99301"}},
      {{"action", "isLogin"}, {"os", "android"}, {"account", account}, {"deviceid", device},
       {"safekey", "d64f383546f80c1ed232633e4ce8aa60"}},
      {{"action", "getCalendar"}, {"os", "android"}, {"deviceid", device}, {"account", account}, {"year", "2025"},
       {"month", "3"}, {"safekey", "067a57d9cb643e70ce07f88d789561c1"}},
      {{"action", "getCalendar"}, {"os", "android"}, {"deviceid", device}, {"account", account}, {"year", "2025"},
       {"month", "12"}, {"safekey", "6c85df8fc596823ad2561cfa4362e6fa"}},
      {{"action", "updateUserPassword"}, {"os", "android"}, {"account", account}, {"password", "n3w pw&x"},
       {"deviceid", device}, {"safekey", "3556e80f3525eb034a04c35aba6124eb"}, {"old", "df200efbc260384da0bc0b97f9a7eed1"}},
      {{"action", "saveRecord"}, {"account", account}, {"deviceid", device}, {"cname", "Phonics Book2 Unit7"},
       {"safekey", "865d0dac2e549eb65677d81cd6c15325"}},
  };
  const auto requests = literalRequests();
  // Stops the test if the tables differ in length, before the loop could read past the end of
  // expected.
  ASSERT_EQ(requests.size(), std::size(expected));
  for (size_t i = 0; i < requests.size(); ++i) {
    // Parses the literal address, not the built one, so a fault in a builder can't upset or hide a
    // result of the parser.
    const std::string& url = requests[i].url;
    auto pairs = parseQuery(std::string_view(url).substr(url.find('?') + 1));
    ASSERT_TRUE(pairs.has_value()) << requests[i].what;
    // Compares the lists as a whole, so a missing, extra or reordered pair fails as well as a
    // wrong value.
    EXPECT_EQ(*pairs, expected[i]) << requests[i].what;
  }
}

}  // namespace
}  // namespace vorn::protocol
