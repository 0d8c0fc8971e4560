// Desktop device services.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>
#include <set>

#include "backends/sdl/sdl_device.h"
#include "headless/fakes.h"
#include "tls_fixture.h"

namespace vorn::backend {
namespace {

TEST(SdlDevice, OnlyHttpAndHttpsAddressesGoToTheBrowser) {
  struct Case {
    std::string url;
    bool web;
  };
  const Case cases[] = {
      {"https://app.example.test/download?device=android", true},
      {"http://app.example.test/", true},
      {"HTTPS://APP.EXAMPLE.TEST/x", true},
      {"https://127.0.0.1:8443/a#b", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"ftp://example.test/", false},
      {"https://", false},
      {"https:///path-without-host", false},
      {"https://example.test/a b", false},
      {"https://example.test/\n--flag", false},
      {" https://example.test/", false},
      {"", false},
      {"mailto:someone@example.test", false},
  };
  // A new log and device for each address keep the "refused" message and the count of opened pages
  // tied to that one case.
  for (const Case& c : cases) {
    headless::CapturingLog log;
    std::vector<std::string> opened;
    // The injected opener stands in for the browser and reports success, so a false result from
    // openUrl() can come only from the address check.
    SdlDevice device(log, [&](const std::string& u) {
      opened.push_back(u);
      return true;
    });
    EXPECT_EQ(SdlDevice::isWebUrl(c.url), c.web) << c.url;
    EXPECT_EQ(device.openUrl(c.url), c.web) << c.url;
    EXPECT_EQ(opened.size(), c.web ? 1u : 0u) << c.url;
    if (!c.web) {
      EXPECT_TRUE(log.contains("refused")) << c.url;
      if (c.url.size() > 12) {
        EXPECT_FALSE(log.contains(c.url.substr(8))) << "the address itself is not logged";
      }
    }
  }
}

TEST(SdlDevice, ABrowserThatCannotStartIsAFailure) {
  headless::CapturingLog log;
  // The address itself is acceptable, so the failure comes from the opener and has its own log
  // message, distinct from a refusal.
  SdlDevice device(log, [](const std::string&) { return false; });
  EXPECT_FALSE(device.openUrl("https://example.test/"));
  EXPECT_TRUE(log.contains("browser could not be started"));
}

TEST(SdlDevice, RandomIntegersCoverTheHalfOpenRangeOnly) {
  headless::CapturingLog log;
  SdlDevice device(log, [](const std::string&) { return true; });
  std::set<int> seen;
  for (int i = 0; i < 2000; ++i) {
    const int v = device.randomInt(-1, 3);
    ASSERT_GE(v, -1);
    ASSERT_LT(v, 3);
    seen.insert(v);
  }
  // With 2000 draws over four values, missing one by chance is practically impossible. Set
  // equality shows that -1 can be drawn and 3 cannot.
  EXPECT_EQ(seen, (std::set<int>{-1, 0, 1, 2}));
  for (int i = 0; i < 1000; ++i) {
    const int v = device.randomInt(11111111, 99999999);
    ASSERT_GE(v, 11111111);
    ASSERT_LT(v, 99999999);
  }
  // An empty range gives back its lower bound.
  EXPECT_EQ(device.randomInt(5, 5), 5);
  // Two devices are seeded independently.
  SdlDevice other(log, [](const std::string&) { return true; });
  std::vector<int> a, b;
  for (int i = 0; i < 8; ++i) {
    a.push_back(device.randomInt(0, 1 << 30));
    b.push_back(other.randomInt(0, 1 << 30));
  }
  // Eight draws from about a billion values each would practically never agree unless both devices
  // shared a seed.
  EXPECT_NE(a, b);
}

TEST(SdlDevice, SystemLanguageIsATagOfTheDesktopLocale) {
  struct Case {
    const char* lang;
    std::string tag;
  };
  // An unset variable becomes nullopt, which keeps it distinct from one set to an empty value. The
  // text is copied because setenv() may invalidate the pointer getenv() returned.
  auto env = [](const char* name) { return std::getenv(name) ? std::optional<std::string>(std::getenv(name)) : std::nullopt; };
  const auto before = std::vector{env("LC_ALL"), env("LANGUAGE"), env("LANG")};
  {
    // Every variable is put back as it was, whatever the outcome.
    const testing::ScopedEnv all("LC_ALL", std::nullopt), language("LANGUAGE", std::nullopt), lang("LANG", "C");
    headless::CapturingLog log;
    SdlDevice device(log, [](const std::string&) { return true; });
    // LC_ALL and LANGUAGE are unset here, so LANG decides. One device serves all the cases, which
    // requires the language to be read again on each call. "zh_TW.UTF-8" loses its encoding and
    // becomes "zh-TW".
    for (const Case& c : {Case{"zh_TW.UTF-8", "zh-TW"}, Case{"zh_CN.UTF-8", "zh-CN"}, Case{"en_US.UTF-8", "en-US"},
                          Case{"zh_HK", "zh-HK"}}) {
      ::setenv("LANG", c.lang, 1);
      EXPECT_EQ(device.systemLanguage(), c.tag) << c.lang;
    }
  }
  EXPECT_EQ((std::vector{env("LC_ALL"), env("LANGUAGE"), env("LANG")}), before);
}

TEST(SdlDevice, DescribesTheSystemAndTellsTheTime) {
  headless::CapturingLog log;
  SdlDevice device(log, [](const std::string&) { return true; });
  EXPECT_NE(device.osDescription().find("Linux"), std::string::npos) << device.osDescription();
  const auto ms = device.utcMillis();
  // This also pins the unit: a time in seconds would be a thousand times smaller and fail.
  EXPECT_GT(ms, 1700000000000LL);
  const auto d = device.localDate();
  EXPECT_GE(d.year, 2024);
  EXPECT_GE(d.month, 1);
  EXPECT_LE(d.month, 12);
  EXPECT_GE(d.day, 1);
  EXPECT_LE(d.day, 31);
  EXPECT_FALSE(device.quitRequested());
  // quit() records a request and returns; the process keeps running.
  device.quit();
  EXPECT_TRUE(device.quitRequested());
}

}  // namespace
}  // namespace vorn::backend
