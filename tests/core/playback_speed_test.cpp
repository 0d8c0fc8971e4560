// The players' playback speed: its five steps and their limits, the control's cycle, the
// texts it shows and stores, and the device's stored speed (missing, damaged, unreadable,
// not written).
#include "core/playback_speed.h"

#include <gtest/gtest.h>

#include "headless/fakes.h"

namespace vorn {
namespace {

// Only for values that are one of the five steps: of() gives an empty result for others, and that
// must not be dereferenced.
PlaybackSpeed at(double v) { return *PlaybackSpeed::of(v); }

TEST(PlaybackSpeed, StartsAtTheClipsOwnSpeed) {
  PlaybackSpeed s;
  EXPECT_EQ(s.value(), 1.0);
  EXPECT_TRUE(s.isNormal());
  EXPECT_EQ(s.label(), "1×");
  EXPECT_FALSE(PlaybackSpeed::of(2.0)) << "only the five steps are speeds";
  EXPECT_FALSE(PlaybackSpeed::of(0.6));
}

// slower() and faster() return whether the speed changed. At 0.5 slower() returns false and stays
// at 0.5, and faster() does the same at 1.5.
TEST(PlaybackSpeed, StepsSlowerAndFasterAndHoldsAtTheEnds) {
  const struct {
    double from;
    double slower, faster;
    bool slowerMoves, fasterMoves;
  } cases[] = {{0.5, 0.5, 0.75, false, true},
               {0.75, 0.5, 1.0, true, true},
               {1.0, 0.75, 1.25, true, true},
               {1.25, 1.0, 1.5, true, true},
               {1.5, 1.25, 1.5, true, false}};
  for (const auto& c : cases) {
    // Two separate objects, so that the step down does not shift the start of the step up.
    PlaybackSpeed down = at(c.from), up = at(c.from);
    EXPECT_EQ(down.slower(), c.slowerMoves) << c.from;
    EXPECT_EQ(down.value(), c.slower) << c.from;
    EXPECT_EQ(up.faster(), c.fasterMoves) << c.from;
    EXPECT_EQ(up.value(), c.faster) << c.from;
  }
}

TEST(PlaybackSpeed, ResetGoesBackToOneAndSaysWhetherItMoved) {
  PlaybackSpeed s = at(0.5);
  EXPECT_TRUE(s.reset());
  EXPECT_EQ(s.value(), 1.0);
  EXPECT_FALSE(s.reset());
}

TEST(PlaybackSpeed, TheControlsTapStepsUpAndWrapsFromTheFastestToTheSlowest) {
  PlaybackSpeed s;
  std::vector<double> seen;
  // Six taps from 1 visit all five steps and then repeat the first, 1.25. Unlike faster(), cycle()
  // does not stop at 1.5 but goes on to 0.5.
  for (int i = 0; i < 6; ++i) {
    s.cycle();
    seen.push_back(s.value());
  }
  EXPECT_EQ(seen, (std::vector<double>{1.25, 1.5, 0.5, 0.75, 1.0, 1.25}));
}

// The label carries the × sign and the stored text does not. The steps are sums of powers of two,
// so a double holds them exactly and they can be compared with ==.
TEST(PlaybackSpeed, LabelsAndStoredTexts) {
  const struct {
    double v;
    const char* label;
    const char* text;
  } cases[] = {{0.5, "0.5×", "0.5"}, {0.75, "0.75×", "0.75"}, {1.0, "1×", "1"}, {1.25, "1.25×", "1.25"}, {1.5, "1.5×", "1.5"}};
  for (const auto& c : cases) {
    EXPECT_EQ(at(c.v).label(), c.label);
    EXPECT_EQ(at(c.v).text(), c.text);
    EXPECT_EQ(PlaybackSpeed::parse(c.text), at(c.v)) << c.text;
  }
}

TEST(PlaybackSpeed, ParsingTakesExactlyTheStoredTexts) {
  EXPECT_EQ(PlaybackSpeed::parse(" 1.25\n"), at(1.25)) << "white space around is allowed";
  // "1.0" and "0.50" equal valid steps as numbers but are refused, because only the exact spelling
  // that text() writes is accepted.
  for (const char* bad : {"", "\n", "2", "0.6", "1.0", "0.50", "1,5", "1.5x", "1.5×", "abc", "1.5 1.5", "-1", "\xff"})
    EXPECT_FALSE(PlaybackSpeed::parse(bad)) << '"' << bad << '"';
}

struct Store : ::testing::Test {
  headless::MemoryFiles files;
  headless::CapturingLog log;
  PlaybackSpeedStore store{files, log};
};

// A missing file is the normal state before the first save, so it must not be logged as damage.
TEST_F(Store, NoFileIsOneAndNoWarning) {
  EXPECT_EQ(store.load(), PlaybackSpeed());
  EXPECT_FALSE(log.contains("damaged"));
}

TEST_F(Store, ASavedSpeedComesBackInAFileOfItsOwn) {
  ASSERT_TRUE(store.save(at(0.75)));
  EXPECT_EQ(files.files().at("playbackSpeed"), "0.75");
  EXPECT_EQ(files.files().size(), 1u) << "neither myPlayer nor myLanguage is written";
  // A second store over the same files shows that the speed comes from the file and not from the
  // first object.
  EXPECT_EQ(PlaybackSpeedStore(files, log).load(), at(0.75));
}

TEST_F(Store, ADamagedOrUnreadableFileIsOneWithAWarning) {
  // An empty file counts as damaged, unlike a missing one.
  for (const char* damaged : {"fast", "", "3", "{\"speed\":1.5}"}) {
    files.files()["playbackSpeed"] = damaged;
    log.clear();
    EXPECT_EQ(store.load(), PlaybackSpeed()) << damaged;
    EXPECT_TRUE(log.contains("playback speed ignored as damaged")) << damaged;
  }
  // The content is sound here, so the warning can only come from the failing read.
  files.files()["playbackSpeed"] = "1.5";
  files.failReads = true;
  log.clear();
  EXPECT_EQ(store.load(), PlaybackSpeed());
  EXPECT_TRUE(log.contains("playback speed ignored as damaged (unreadable"));
}

TEST_F(Store, AFailedWriteKeepsTheOlderFileAndWarns) {
  ASSERT_TRUE(store.save(at(1.25)));
  files.failWrites = true;
  EXPECT_FALSE(store.save(at(0.5)));
  EXPECT_TRUE(log.contains("playback speed not saved"));
  // Only the write is made to fail; the load then shows that 1.25 was neither replaced by 0.5 nor
  // cut short.
  files.failWrites = false;
  EXPECT_EQ(store.load(), at(1.25));
}

}  // namespace
}  // namespace vorn
