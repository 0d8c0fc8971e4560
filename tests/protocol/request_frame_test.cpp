#include "core/request_frame.h"

#include <gtest/gtest.h>

#include "core/md5.h"

namespace vorn::protocol {
namespace {

TEST(Md5Sum, KnownDigestsAreLowerCaseHexWithLeadingZeros) {
  EXPECT_EQ(Md5Sum(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(Md5Sum("abc"), "900150983cd24fb0d6963f7d28e17f72");
  // UTF-8 bytes of 学 (E5 AD A6).
  EXPECT_EQ(Md5Sum("\xE5\xAD\xA6"), Md5Sum(std::string("\xE5\xAD\xA6")));
  EXPECT_EQ(Md5Sum("\xE5\xAD\xA6").size(), 32u);
  // A digest that starts with a zero byte keeps its leading "0" digits ("363" -> 00411460...).
  EXPECT_EQ(Md5Sum("363"), "00411460f7c92d2124a67ea0f4cb5f85");
}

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
    EXPECT_EQ(percentDecode(c.out).value(), c.in) << c.out;
  }
}

TEST(PercentDecode, RefusesMalformedEscapes) {
  for (std::string bad : {"%", "%4", "%zz", "abc%2", "%g0"}) {
    EXPECT_FALSE(percentDecode(bad).has_value()) << bad;
  }
  EXPECT_EQ(percentDecode("a+b").value(), "a b");
}

TEST(SplitReply, KeepsEmptyFieldsAndDoesNotTrim) {
  EXPECT_EQ(splitReply("1||x"), (std::vector<std::string>{"1", "", "x"}));
  EXPECT_EQ(splitReply(""), (std::vector<std::string>{""}));
  EXPECT_EQ(splitReply("|"), (std::vector<std::string>{"", ""}));
  EXPECT_EQ(splitReply(" 1 | a |"), (std::vector<std::string>{" 1 ", " a ", ""}));
}

TEST(EndpointUrl, PicksThePathByEdition) {
  EXPECT_EQ(endpointUrl("https://h:1", "tw"), "https://h:1/api/api_video_android_141.php");
  EXPECT_EQ(endpointUrl("https://h:1/", "cn"), "https://h:1/vorn/api_video_android_141.php");
  EXPECT_EQ(endpointUrl("https://h:1", "xx"), "https://h:1/vorn/api_video_android_141.php");
}

constexpr std::string_view kKey = "0123456789abcdef0123456789abcdef";

TEST(UserLoginQuery, SignsTheUnencodedValuesAndEncodesThePlacedOnes) {
  UserLoginValues v{.ver = 141,
                    .os = "android",
                    .osver = "Linux 6.1",
                    .account = "tom & jerry",
                    .passwordDigest = Md5Sum("secret"),
                    .deviceid = "d0"};
  const std::string sig = Md5Sum(std::string(kKey) + "tom & jerry" + Md5Sum("secret"));
  const std::string expectedTail = "ver=141&os=android&osver=Linux%206.1&account=tom%20%26%20jerry&password=" +
                                   Md5Sum("secret") + "&deviceid=d0&safekey=" + sig;
  EXPECT_EQ(userLoginQuery(kKey, v), "?action=userLogin&" + expectedTail);
  v.twEdition = true;
  EXPECT_EQ(userLoginQuery(kKey, v), "?action=userLogin&&" + expectedTail);
}

TEST(ParseQuery, RoundTripsEveryActionAndSkipsEmptyPairs) {
  const std::string q = userLoginQuery(kKey, {.ver = 141, .os = "android", .osver = "x", .account = "a=b+c#d",
                                              .passwordDigest = "p", .deviceid = "d", .twEdition = true});
  auto pairs = parseQuery(std::string_view(q).substr(1));
  ASSERT_TRUE(pairs.has_value());
  ASSERT_EQ(pairs->size(), 8u);
  EXPECT_EQ((*pairs)[0], (QueryPair{"action", "userLogin"}));
  EXPECT_EQ((*pairs)[4], (QueryPair{"account", "a=b+c#d"}));
  EXPECT_EQ((*pairs)[7].key, "safekey");
  EXPECT_EQ((*pairs)[7].value, safekey(kKey, {"a=b+c#d", "p"}));

  EXPECT_FALSE(parseQuery("action=x&broken").has_value());
  EXPECT_FALSE(parseQuery("action=%4").has_value());
}

TEST(OtherActions, KeysInTheirOrderAndSignatureInputs) {
  EXPECT_EQ(isLoginQuery(kKey, "android", "amy", "dev"),
            "?action=isLogin&os=android&account=amy&deviceid=dev&safekey=" + Md5Sum(std::string(kKey) + "amydev"));
  EXPECT_EQ(getCalendarQuery(kKey, "android", "dev", "amy", 2025, 3),
            "?action=getCalendar&os=android&deviceid=dev&account=amy&year=2025&month=3&safekey=" +
                Md5Sum(std::string(kKey) + "amy20253"));
  EXPECT_EQ(updateUserPasswordQuery(kKey, "android", "amy", "n3w pw", "dev", "old"),
            "?action=updateUserPassword&os=android&account=amy&password=n3w%20pw&deviceid=dev&safekey=" +
                Md5Sum(std::string(kKey) + "amyn3w pwdev") + "&old=" + Md5Sum(std::string(kKey) + "old"));
  EXPECT_EQ(saveRecordQuery(kKey, "amy", "dev", "A1P5"),
            "?action=saveRecord&account=amy&deviceid=dev&cname=A1P5&safekey=" +
                Md5Sum(std::string(kKey) + "amyA1P5dev"));
}

}  // namespace
}  // namespace vorn::protocol
