// The host's log: the line format, the escaping of what a server sent, the files.
#include "backends/log/host_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>
#include <string>

#include "tls_fixture.h"

namespace vorn::backend {
namespace {

TEST(HostLog, OneEntryIsOneLineWithTimeAndLevel) {
  const std::string line = HostLog::format("WARN", "bad\nreply\t\x01 end");
  EXPECT_TRUE(std::regex_match(line, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} WARN  bad\\nreply\\t\\x01 end)")))
      << line;
  EXPECT_TRUE(std::regex_match(HostLog::format("INFO", "ok"), std::regex(R"(.{23} INFO  ok)")));
}

TEST(HostLog, BytesThatAreNotUtf8AreEscapedNotCopied) {
  struct Case {
    std::string in, out;
  };
  for (const Case& c : {
           Case{"WWW Ok!: 0|\xff\xfe bad", "WWW Ok!: 0|\\xff\\xfe bad"},        // never UTF-8
           Case{"\xe4\xb8 cut", "\\xe4\\xb8 cut"},                            // a sequence cut short
           Case{"\xc0\xaf", "\\xc0\\xaf"},                                    // an overlong "/"
           Case{"\xed\xa0\x80", "\\xed\\xa0\\x80"},                          // a surrogate
           Case{"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},                // past U+10FFFF
           Case{"next\xc2\x85line", "next\\u0085line"},                     // a C1 control
           Case{"账号或密码不正确 é 𝄞", "账号或密码不正确 é 𝄞"},                  // well-formed text stays
           Case{"中\xe4\xb8", "中\\xe4\\xb8"},                                  // cut at the end
       }) {
    const std::string line = HostLog::format("INFO", c.in);
    ASSERT_GE(line.size(), 30u) << c.out;
    EXPECT_EQ(line.substr(30), c.out) << line;
  }
}

TEST(HostLog, AlsoWritesToAFileOnlyTheUserCanRead) {
  testing::TempFolder tmp;
  {
    HostLog log;
    ASSERT_TRUE(log.alsoToFile(tmp / "app.log"));
    log.info("first");
    log.warn("second");
  }
  {
    HostLog log;
    ASSERT_TRUE(log.alsoToFile(tmp / "app.log"));
    log.info("third");
  }
  const std::string text = testing::readFile(tmp / "app.log");
  EXPECT_NE(text.find("INFO  first\n"), std::string::npos);
  EXPECT_NE(text.find("WARN  second\n"), std::string::npos);
  EXPECT_NE(text.find("INFO  third\n"), std::string::npos);
  struct stat st {};
  ::stat((tmp / "app.log").c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  HostLog log;
  EXPECT_FALSE(log.alsoToFile(tmp / "missing-folder" / "x.log"));
}

}  // namespace
}  // namespace vorn::backend
