// The host's log: the line format, the escaping of what a server sent, the files.
#include "backends/log/host_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "backends/sdl/sdl_host.h"
#include "tls_fixture.h"

namespace vorn::backend {
namespace {

namespace fs = std::filesystem;

// Returns the permission bits of the entry itself; `lstat` doesn't follow a link. A failed call
// gives 07777, which the 0777 mask can never yield, so a missing file can't pass for one with the
// expected mode.
unsigned modeOf(const fs::path& p) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) return 07777;
  return st.st_mode & 0777;
}

// The lines of `text` without their time stamps ("2025-03-14 10:22:01.123 ").
std::vector<std::string> untimed(const std::string& text) {
  // Nothing is dropped silently: a line without a stamp and a tail without a newline are kept
  // under a prefix, so a comparison with the expected lines fails and shows them. For example,
  // "a\nb" gives "no time stamp: a" and "unfinished: b".
  std::vector<std::string> lines;
  const std::regex stamp(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} (.*))");
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    std::smatch m;
    const std::string line = text.substr(start, end - start);
    lines.push_back(std::regex_match(line, m, stamp) ? m[1].str() : "no time stamp: " + line);
  }
  if (start != text.size()) lines.push_back("unfinished: " + text.substr(start));
  return lines;
}

TEST(HostLog, OneEntryIsOneLineWithTimeAndLevel) {
  // The line break in the message must come out as a backslash and an n, otherwise one entry could
  // pass for two. `regex_match` covers the whole string, so the result also has no newline of its
  // own at the end.
  const std::string line = HostLog::format("WARN", "bad\nreply\t\x01 end");
  EXPECT_TRUE(std::regex_match(line, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} WARN  bad\\nreply\\t\\x01 end)")))
      << line;
  // The stamp is 23 characters: 10 for the date, a space and 12 for the time with milliseconds.
  // The level is padded to five, hence two spaces after INFO.
  EXPECT_TRUE(std::regex_match(HostLog::format("INFO", "ok"), std::regex(R"(.{23} INFO  ok)")));
}

TEST(HostLog, BytesThatAreNotUtf8AreEscapedNotCopied) {
  struct Case {
    std::string in, out;
  };
  for (const Case& c : {
           // Bytes that don't form valid UTF-8 are escaped one by one, as \xff. The surrogate row
           // encodes U+D800 and the one after it U+110000, both outside what UTF-8 allows. U+0085
           // is encoded correctly but is a control character, so it is written by its code point
           // instead of its bytes.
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
    // The message begins at 30: 23 for the stamp, a space, five for the level and another space.
    // The check is fatal because `substr(30)` throws on a shorter string.
    ASSERT_GE(line.size(), 30u) << c.out;
    EXPECT_EQ(line.substr(30), c.out) << line;
  }
}

TEST(HostLog, AlsoWritesToAFileOnlyTheUserCanRead) {
  testing::TempFolder tmp;
  {
    // The block ends the first log before the second opens the same file. All three entries are
    // looked for afterwards, so opening must append and not truncate.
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
  // A missing parent folder isn't created here; the call reports failure by its result.
  EXPECT_FALSE(log.alsoToFile(tmp / "missing-folder" / "x.log"));
}


TEST(HostLog, TheStateHomeFollowsTheXdgRule) {
  struct Case {
    std::map<std::string, std::string> env;
    std::string home;
  };
  for (const Case& c : {
           // An empty or relative XDG_STATE_HOME counts as unset and HOME takes over. If HOME is
           // relative too, as in the fifth row, or nothing is set, the result is an empty path.
           Case{{{"XDG_STATE_HOME", "/srv/state"}, {"HOME", "/home/pupil"}}, "/srv/state"},
           Case{{{"HOME", "/home/pupil"}}, "/home/pupil/.local/state"},
           Case{{{"XDG_STATE_HOME", ""}, {"HOME", "/home/pupil"}}, "/home/pupil/.local/state"},
           Case{{{"XDG_STATE_HOME", "state"}, {"HOME", "/home/pupil"}}, "/home/pupil/.local/state"},  // relative: ignored
           Case{{{"XDG_STATE_HOME", "state"}, {"HOME", "pupil"}}, ""},
           Case{{}, ""},
       }) {
    // Stands in for `getenv`: null for a variable that isn't set, and an empty string for one set
    // to nothing, so the two cases stay distinct.
    const auto env = [&](const char* name) -> const char* {
      const auto it = c.env.find(name);
      return it == c.env.end() ? nullptr : it->second.c_str();
    };
    EXPECT_EQ(userStateHome(env), fs::path(c.home)) << c.home;
  }
}

TEST(HostLog, TheStateLogFileHoldsTheSameEscapedLinesAsStderrAndOnlyTheUserCanRead) {
  testing::TempFolder tmp;
  // Set before `forApp`, whose path is expected below this folder.
  const testing::ScopedEnv state("XDG_STATE_HOME", (tmp / "state").string());
  const RotatingLogFile file = RotatingLogFile::forApp("Vorn", "CourseApp");
  ASSERT_EQ(file.path(), tmp / "state/Vorn/CourseApp/vorn.log");
  ::testing::internal::CaptureStderr();
  {
    HostLog log;
    std::string why;
    EXPECT_TRUE(log.alsoToRotatingFile(file, &why)) << why;
    log.warn("WWW Error: bad\nreply\x01 end");
    log.info("WWW Ok!: 0|\xff\xfe \xe4\xb8 bad");
  }
  {
    HostLog log;  // a second run appends
    std::string why;
    EXPECT_TRUE(log.alsoToRotatingFile(file, &why)) << why;
    log.error("again");
  }
  const std::string err = ::testing::internal::GetCapturedStderr();
  // The doubled backslashes stand for single ones in the log. ERROR fills the five-character level
  // column, so one space follows it where WARN and INFO have two.
  const std::vector<std::string> expected{"WARN  WWW Error: bad\\nreply\\x01 end",
                                          "INFO  WWW Ok!: 0|\\xff\\xfe \\xe4\\xb8 bad", "ERROR again"};
  EXPECT_EQ(untimed(err), expected);
  const std::string text = testing::readFile(file.path());
  // Compared with the time stamps included, so both outputs must get the same finished line;
  // stamping it separately for each could differ by a millisecond.
  EXPECT_EQ(text, err);
  EXPECT_EQ(modeOf(file.path()), 0600u);
  EXPECT_EQ(modeOf(tmp / "state/Vorn/CourseApp"), 0700u);
  EXPECT_EQ(modeOf(tmp / "state/Vorn"), 0700u);
}

TEST(HostLog, TheStateLogFileIsBoundedToThreeFilesOfOneMebibyte) {
  testing::TempFolder tmp;
  const testing::ScopedEnv state("XDG_STATE_HOME", tmp.path().string());
  const RotatingLogFile file = RotatingLogFile::forApp("Vorn", "CourseApp");
  // With the 30 characters in front, the filler, a space, up to four digits and the newline, a
  // line has at most 1036 bytes. About 1012 of them fit in 1048576 bytes, so 4500 lines fill four
  // files and part of a fifth, and the oldest must be dropped.
  const std::string filler(1000, 'x');
  ::testing::internal::CaptureStderr();
  {
    HostLog log;
    std::string why;
    EXPECT_TRUE(log.alsoToRotatingFile(file, &why)) << why;
    for (int i = 0; i < 4500; ++i) log.info(filler + " " + std::to_string(i));  // about 4.5 MiB
  }
  ::testing::internal::GetCapturedStderr();
  std::map<std::string, std::uintmax_t> sizes;
  // Every entry in the folder is counted, so a leftover or a fourth log file fails the check on
  // the count.
  for (const auto& e : fs::directory_iterator(tmp / "Vorn/CourseApp")) sizes[e.path().filename().string()] = e.file_size();
  ASSERT_EQ(sizes.size(), 3u);
  for (const char* name : {"vorn.log", "vorn.1.log", "vorn.2.log"}) {
    ASSERT_EQ(sizes.count(name), 1u) << name;
    EXPECT_LE(sizes[name], 1048576u) << name;
    EXPECT_EQ(modeOf(tmp / "Vorn/CourseApp" / name), 0600u) << name;
  }
  // The older files are full (each line is 1030 or so bytes) and the newest lines are in vorn.log.
  EXPECT_GT(sizes["vorn.1.log"], 1048576u - 1100);
  EXPECT_GT(sizes["vorn.2.log"], 1048576u - 1100);
  const std::string current = testing::readFile(tmp / "Vorn/CourseApp/vorn.log");
  EXPECT_NE(current.find(filler + " 4499\n"), std::string::npos);
}

TEST(HostLog, ALinkInPlaceOfTheLogFileOrItsFoldersIsNotFollowed) {
  struct Case {
    std::string linkAt;  // below the state home
    std::string target;  // below the outside folder; empty: the folder itself
    std::string made;    // made in the state home first
  };
  // The link sits at the file itself, at its folder and at the folder above, since following any
  // of them would lead the log outside the state home.
  for (const Case& c : {
           Case{"Vorn/CourseApp/vorn.log", "planted.log", "Vorn/CourseApp"},
           Case{"Vorn/CourseApp/vorn.log", "missing.log", "Vorn/CourseApp"},  // a dangling link
           Case{"Vorn/CourseApp", "", "Vorn"},
           Case{"Vorn", "", ""},
       }) {
    SCOPED_TRACE(c.linkAt + " -> " + c.target);
    testing::TempFolder tmp;
    fs::create_directories(tmp / "outside");
    testing::writeFile(tmp / "outside/planted.log", "");
    // A link needs an existing parent folder but a free name, so `made` stops one level above
    // `linkAt`.
    fs::create_directories(tmp / "state" / c.made);
    fs::create_symlink(tmp / "outside" / c.target, tmp / "state" / c.linkAt);
    // The fields are filled in directly, so this test doesn't depend on the environment.
    RotatingLogFile file;
    file.home = tmp / "state";
    file.folder = "Vorn/CourseApp";
    ::testing::internal::CaptureStderr();
    std::string why;
    {
      HostLog log;
      EXPECT_FALSE(log.alsoToRotatingFile(file, &why));
      log.info("still on stderr");
    }
    const std::string err = ::testing::internal::GetCapturedStderr();
    // The refused file leaves the log usable on stderr, and the failure is reported through `why`,
    // not as a log line of its own.
    EXPECT_EQ(untimed(err), std::vector<std::string>{"INFO  still on stderr"});
    // The reason names the part of the path that is the link, which for the last two rows is a
    // folder and not vorn.log.
    EXPECT_EQ(why, (tmp / "state" / c.linkAt).string() + " is a link");
    std::vector<std::string> outside;
    // Recursive, so it would show a file created through the dangling link as well as folders made
    // behind a linked one.
    for (const auto& e : fs::recursive_directory_iterator(tmp / "outside")) outside.push_back(e.path().filename().string());
    EXPECT_EQ(outside, std::vector<std::string>{"planted.log"});
    EXPECT_EQ(testing::readFile(tmp / "outside/planted.log"), "");
  }
}

// The host opens its log file before anything else; with a data folder given (the driver,
// the tests) the file is in it, and one it cannot open is a warning, not a stop.
HostOptions hostIn(const testing::TempFolder& res) {
  // Only an empty layouts folder is made, which is enough for the host to start, though it warns
  // that the assets folder is missing.
  fs::create_directories(res / "layouts");
  HostOptions o;
  o.headless = true;
  o.resourceDir = res.path();
  o.secretService = false;
  return o;
}

TEST(HostLogFile, TheAppsLogFileIsInTheUsersStateFolderBesideItsDataFolder) {
  testing::TempFolder res;
  // Both variables point into the temporary folder, which keeps the test out of the real user's
  // data and state.
  const testing::ScopedEnv data("XDG_DATA_HOME", (res / "data").string());
  const testing::ScopedEnv state("XDG_STATE_HOME", (res / "state").string());
  ::testing::internal::CaptureStderr();
  { SdlHost host(hostIn(res)); }
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(fs::is_directory(res / "data/Vorn/CourseApp"));
  const fs::path file = res / "state/Vorn/CourseApp/vorn.log";
  // Equality with stderr shows that the file was open before the host's first line and took
  // everything up to its end, since the host is destroyed before either is read.
  EXPECT_EQ(testing::readFile(file), err);
  EXPECT_NE(err.find(" INFO  video: offscreen, renderer software\n"), std::string::npos) << err;
  EXPECT_EQ(modeOf(file), 0600u);
}

TEST(HostLogFile, WithADataFolderGivenTheLogFileIsInIt) {
  testing::TempFolder res;
  // Set only to show that it isn't used: with `dataDir` given, this folder must not even be
  // created.
  const testing::ScopedEnv state("XDG_STATE_HOME", (res / "state").string());
  HostOptions o = hostIn(res);
  o.dataDir = res / "data";
  ::testing::internal::CaptureStderr();
  { SdlHost host(o); }
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(testing::readFile(res / "data/vorn.log"), err);
  EXPECT_NE(err.find(" WARN  the app's assets folder is missing ("), std::string::npos) << err;
  EXPECT_FALSE(fs::exists(res / "state"));
}

TEST(HostLogFile, ALogFileThatCannotBeOpenedIsAWarningAndTheHostRunsOn) {
  testing::TempFolder res;
  HostOptions o = hostIn(res);
  o.dataDir = res / "data";
  fs::create_directories(res / "data/vorn.log");  // a folder where the file would be
  ::testing::internal::CaptureStderr();
  // An optional lets the host be built inside the no-throw check and destroyed by `reset()` before
  // the captured output is read.
  std::optional<SdlHost> host;
  EXPECT_NO_THROW(host.emplace(o));
  host.reset();
  const std::string err = ::testing::internal::GetCapturedStderr();
  const std::string path = (res / "data/vorn.log").string();
  // The path appears twice, first as the file that was wanted and then inside the reason in
  // brackets.
  EXPECT_NE(err.find(" WARN  cannot open the log file " + path + " (" + path +
                     " is not a plain file); the log goes to stderr only\n"),
            std::string::npos)
      << err;
  // This line shows that start-up went on past the failed log file as far as the video set-up.
  EXPECT_NE(err.find(" INFO  video: offscreen"), std::string::npos) << err;
}

}  // namespace
}  // namespace vorn::backend
