// The viewing progress: where a clip is picked up (the first and last seconds, 14 days,
// per account), the watched marks, the bounded file and how a damaged one reads.
#include "core/watch_progress.h"

#include <gtest/gtest.h>

#include "headless/fakes.h"

namespace vorn {
namespace {

// The LL makes the products 64 bits wide: 30 days are 2592000000 ms, more than a 32-bit int holds.
constexpr std::int64_t kDay = 24LL * 60 * 60 * 1000;
constexpr std::int64_t kT0 = 1741910400000;  // 2025-03-14 00:00:00 UTC

// A position counts from 5 s on and up to 5 s before the end. In a clip of 300 s, 294.9 is kept,
// while 295 counts as played to the end, which sets the mark and clears the position. A length of
// 0 means unknown, so the end rule cannot apply. In a clip of 6 s, second 1 is also within 5 s of
// the end, but the start rule goes first and no mark is set.
TEST(WatchProgress, ResumeRuleForWhereAClipWasLeft) {
  struct Case {
    const char* what;
    double position, length;
    // Milliseconds from leaving the clip to opening it again. Exactly 14 days still resume and one
    // second more does not. Negative values are a clock set back: an hour is tolerated, two days
    // are not.
    std::int64_t openedAfter;
    double resume;
    bool watched;
  } cases[] = {
      {"part way, the next day", 192.5, 300, kDay, 192.5, false},
      {"part way, length not known yet", 40, 0, 0, 40, false},
      {"in the first seconds", 4.9, 300, 0, 0, false},
      {"at the first kept second", 5, 300, 0, 5, false},
      {"just before the last seconds", 294.9, 300, 0, 294.9, false},
      {"in the last seconds: played to its end", 295, 300, 0, 0, true},
      {"at its very end", 300, 300, 0, 0, true},
      {"a clip of 6 s left at its first second", 1, 6, 0, 0, false},
      {"a clip of 6 s left at its end", 5.5, 6, 0, 0, true},
      {"exactly 14 days later", 120, 300, 14 * kDay, 120, false},
      {"14 days and a second later", 120, 300, 14 * kDay + 1000, 0, false},
      {"a clock set back an hour", 120, 300, -3600 * 1000, 120, false},
      {"a clock set back two days", 120, 300, -2 * kDay, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new object for each case, since a watched mark would carry over to the next one.
    WatchProgress p;
    p.left("amy", "A1P5", c.position, c.length, kT0);
    EXPECT_DOUBLE_EQ(p.resumeAt("amy", "A1P5", kT0 + c.openedAfter), c.resume);
    EXPECT_EQ(p.watched("amy", "A1P5"), c.watched);
  }
}

// An entry is found by account and clip together, so another account sees neither the position nor
// the mark, and a neighbouring clip has no position.
TEST(WatchProgress, EntriesBelongToOneAccountAndOneClip) {
  WatchProgress p;
  p.left("amy", "A1P5", 60, 300, kT0);
  p.finished("amy", "A1P6", kT0);
  EXPECT_DOUBLE_EQ(p.resumeAt("amy", "A1P5", kT0), 60);
  EXPECT_DOUBLE_EQ(p.resumeAt("ben", "A1P5", kT0), 0);
  EXPECT_DOUBLE_EQ(p.resumeAt("amy", "A1P4", kT0), 0);
  EXPECT_TRUE(p.watched("amy", "A1P6"));
  EXPECT_FALSE(p.watched("ben", "A1P6"));
  EXPECT_FALSE(p.watched("amy", "A1P5"));
  // No account, no clip: nothing is kept.
  EXPECT_FALSE(p.left("", "A1P5", 60, 300, kT0));
  EXPECT_FALSE(p.finished("amy", "", kT0));
  // The two refused calls have added nothing to the first two entries.
  EXPECT_EQ(p.entries().size(), 2u);
}

TEST(WatchProgress, AWatchedMarkOutlivesItsPositionAndALaterStartOver) {
  WatchProgress p;
  // Finishing sets the mark without a position to resume; the later calls change the position and
  // must leave the mark alone.
  p.finished("amy", "A1P5", kT0);
  // Watched again part way: picked up there, still marked.
  p.left("amy", "A1P5", 90, 300, kT0 + kDay);
  EXPECT_DOUBLE_EQ(p.resumeAt("amy", "A1P5", kT0 + kDay), 90);
  EXPECT_TRUE(p.watched("amy", "A1P5"));
  // Left at its start later on: from the beginning next time, the mark stays.
  EXPECT_TRUE(p.left("amy", "A1P5", 2, 300, kT0 + 2 * kDay));
  // Second 2 is within the first seconds, so there is no position left, and the entry stays only
  // because of its mark.
  EXPECT_DOUBLE_EQ(p.resumeAt("amy", "A1P5", kT0 + 2 * kDay), 0);
  EXPECT_TRUE(p.watched("amy", "A1P5"));
  // A change weeks later tidies the file: the mark is still there.
  p.left("amy", "A1P8", 30, 300, kT0 + 30 * kDay);
  EXPECT_TRUE(p.watched("amy", "A1P5"));
  // A clip never watched and left at its start leaves no entry at all.
  p.left("amy", "A1P7", 30, 300, kT0);
  // Leaving at second 1 takes away the position, and without a mark nothing is left to keep, so
  // the entry goes.
  p.left("amy", "A1P7", 1, 300, kT0 + 30 * kDay + 1);
  EXPECT_EQ(p.entries().size(), 2u);  // A1P5 and A1P8
}

TEST(WatchProgress, KeepsTheNewest500EntriesAndForgetsOldPositions) {
  WatchProgress p;
  // The entries are one second apart, so their order by time is certain. 520 are added and 500
  // kept, which drops the oldest 20, clip0 to clip19. The list runs from newest to oldest.
  for (int i = 0; i < 520; ++i) p.left("amy", "clip" + std::to_string(i), 60, 300, kT0 + i * 1000);
  ASSERT_EQ(p.entries().size(), 500u);
  EXPECT_EQ(p.entries().front().clip, "clip519");
  EXPECT_EQ(p.entries().back().clip, "clip20");
  EXPECT_DOUBLE_EQ(p.resumeAt("amy", "clip19", kT0 + kDay), 0);
  EXPECT_DOUBLE_EQ(p.resumeAt("amy", "clip20", kT0 + kDay), 60);

  // A change 15 days on drops the positions that are too old, keeping the marks.
  WatchProgress q;
  q.left("amy", "old", 60, 300, kT0);
  q.finished("amy", "seen", kT0);
  // Each change also tidies the list: after 15 days "old" is past the limit of 14 and goes, while
  // "seen" is just as old but stays for its mark.
  q.left("amy", "new", 60, 300, kT0 + 15 * kDay);
  ASSERT_EQ(q.entries().size(), 2u);
  EXPECT_EQ(q.entries()[0].clip, "new");
  EXPECT_EQ(q.entries()[1].clip, "seen");
}

TEST(WatchProgress, FileTextAndItsReading) {
  WatchProgress p;
  p.left("amy", "A1P5", 192.5, 300, kT0);
  p.finished("amy", "zuppysongs/A03", kT0 + 1000);
  const std::string text = p.serialize();
  // The text is compared byte for byte: the newest entry first, a fixed order of keys, no white
  // space, and times in milliseconds. The finished clip was updated 1000 ms after kT0, hence the
  // 1741910401000, and its position is written as 0.0.
  EXPECT_EQ(text,
            R"({"version":1,"entries":[)"
            R"({"account":"amy","clip":"zuppysongs/A03","position":0.0,"watched":true,"updated":1741910401000},)"
            R"({"account":"amy","clip":"A1P5","position":192.5,"watched":false,"updated":1741910400000}]})");
  // Filled beforehand to show that a successful parse empties the problem text instead of leaving
  // an old one.
  std::string problem = "x";
  const WatchProgress back = WatchProgress::parse(text, &problem);
  EXPECT_EQ(problem, "");
  EXPECT_EQ(back.entries(), p.entries());
}

// A fault in the frame of the file, such as broken JSON, another version or entries that are no
// list, discards everything. A fault in one entry only costs that entry.
TEST(WatchProgress, ADamagedFileReadsAsEmptyAndUnsoundEntriesAreLeftOut) {
  struct Case {
    const char* text;
    const char* problem;
  } damaged[] = {
      {"{\"version\":1,\"entries\":[", "not a JSON object"},
      {"[1,2]", "not a JSON object"},
      {"{\"entries\":[]}", "not a version 1 progress file"},
      {"{\"version\":2,\"entries\":[]}", "not a version 1 progress file"},
      {"{\"version\":1,\"entries\":{}}", "no list of entries"},
  };
  for (const auto& c : damaged) {
    SCOPED_TRACE(c.text);
    std::string problem;
    EXPECT_TRUE(WatchProgress::parse(c.text, &problem).entries().empty());
    EXPECT_EQ(problem, c.problem);
  }
  // One sound entry among unsound ones, and a duplicate whose newest entry counts.
  const std::string mixed = R"({"version":1,"entries":[)"
                            R"(7,)"
                            R"({"account":"amy","clip":"A1P1","position":"60","watched":false,"updated":1},)"
                            R"({"account":"amy","clip":"A1P2","position":-3,"watched":false,"updated":1},)"
                            R"({"account":"amy","clip":"A1P3","position":2,"watched":false,"updated":1},)"
                            R"({"account":"","clip":"A1P4","position":60,"watched":false,"updated":1},)"
                            R"({"account":"amy","clip":"A1P5","position":60,"watched":false,"updated":5},)"
                            R"({"account":"amy","clip":"A1P5","position":80,"watched":false,"updated":9},)"
                            R"({"account":"amy","clip":"A1P6","position":0,"watched":false,"updated":9}]})";
  std::string problem;
  const WatchProgress p = WatchProgress::parse(mixed, &problem);
  ASSERT_EQ(p.entries().size(), 1u);
  EXPECT_EQ(p.entries()[0].clip, "A1P5");
  EXPECT_DOUBLE_EQ(p.entries()[0].position, 80);
  // Of eight entries one is kept. Left out are the bare 7, the position given as text, the
  // negative one, second 2 and second 0 without a mark, the empty account, and the older A1P5,
  // whose updated value 5 loses to 9. The replaced duplicate is therefore counted as well.
  EXPECT_EQ(problem, "7 unsound entries left out");
}

TEST(WatchProgressStore, WritesWholeAndReadsADamagedFileAsEmptyWithAWarning) {
  headless::MemoryFiles files;
  headless::CapturingLog log;
  WatchProgressStore store(files, log);
  EXPECT_TRUE(store.read().entries().empty());  // no file yet: no warning
  EXPECT_TRUE(log.lines().empty());

  WatchProgress p;
  p.left("amy", "A1P5", 60, 300, kT0);
  ASSERT_TRUE(store.write(p));
  EXPECT_EQ(store.read().entries(), p.entries());
  EXPECT_EQ(files.files().size(), 1u);
  EXPECT_TRUE(files.exists("myProgress"));

  // A failed write leaves the older file and says so.
  files.failWrites = true;
  // A copy, so that p still equals what the file holds when the write of q fails.
  WatchProgress q = p;
  q.finished("amy", "A1P6", kT0);
  EXPECT_FALSE(store.write(q));
  files.failWrites = false;
  EXPECT_EQ(store.read().entries(), p.entries());
  ASSERT_FALSE(log.lines().empty());
  EXPECT_TRUE(log.lines().back().warning);
  EXPECT_TRUE(log.contains("viewing progress not saved"));

  // JSON cut off in the middle of an entry, as a broken write could leave it. The account in it
  // can be read, but the whole file counts as empty.
  files.files()["myProgress"] = "{\"version\":1,\"entries\":[{\"account\":\"amy\"";
  log.clear();
  EXPECT_TRUE(store.read().entries().empty());
  // Exactly one warning for one read, and it gives the reason that the parser reported.
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_TRUE(log.lines()[0].warning);
  EXPECT_EQ(log.lines()[0].text, "viewing progress read as empty: not a JSON object");
}

// The code is the last path segments, as many as asked for, joined by '/'. From
// ".../zuppysongs/A03.mp4?token=abc#t=3" with 2 segments, the query, the fragment and ".mp4" go,
// and "zuppysongs/A03" stays. Empty segments from double slashes do not count. A path with too few
// segments gives those it has, and the host never counts as one, so an address without a path
// gives an empty code.
TEST(MediaCode, NamesAClipByItsLastPathSegmentsWithoutQueryOrExtension) {
  struct Case {
    const char* url;
    int segments;
    const char* code;
  } cases[] = {
      {"https://media.example.test/mp4/A1P5.mp4", 1, "A1P5"},
      {"https://media.example.test/zuppysongs/A03.mp4?token=abc#t=3", 2, "zuppysongs/A03"},
      {"https://media.example.test/v/zarozivevodada/612.mp4", 2, "zarozivevodada/612"},
      {"https://a.test/x/advance/B3/u9-12.mp3", 3, "advance/B3/u9-12"},
      {"https://a.test/phonics/B1/u19-1.mp3", 3, "phonics/B1/u19-1"},
      {"https://a.test//zuppysongs//A03.mp4", 2, "zuppysongs/A03"},
      {"https://a.test/A03.mp4", 2, "A03"},
      {"https://a.test/", 2, ""},
      {"https://a.test", 1, ""},
      {"", 1, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(mediaCode(c.url, c.segments), c.code) << c.url;
}

}  // namespace
}  // namespace vorn
