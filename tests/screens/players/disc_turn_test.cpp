// The audio players' disc: its drawn step and when its drawn picture next changes.
#include "screens/players/disc_turn.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vorn {
namespace {

TEST(DiscTurn, TheStepIsAWholeFractionOfAQuarterTurnAtMostTwentyFourPicturesASecond) {
  struct Case {
    float speed;
    float step;  // degrees
  } cases[] = {
      {80, 90.0f / 27},   // the players' disc: 27 steps a quarter turn, 24 pictures a second
      {-80, 90.0f / 27},  // either way
      {240, 10},          // 9 a quarter turn: 24 pictures a second
      {250, 90.0f / 8},   // 8: 22.2 a second, as 9 would be 25
      {24 * 90, 90},      // a quarter turn a picture
      {10000, 90},        // never more than a quarter turn a step, however fast
      {0, 0},             // still: no steps
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(DiscTurn::stepFor(c.speed), c.step, 1e-4) << c.speed;
    if (c.step > 0 && std::abs(c.speed) <= 24 * 90)
      EXPECT_LE(std::abs(c.speed) / DiscTurn::stepFor(c.speed), DiscTurn::kMaxPictures + 1e-3) << c.speed;
  }
}

TEST(DiscTurn, TheNextPictureComesWhenTheAngleCrossesHalfwayToTheNextStep) {
  struct Case {
    float degrees, speed, step;
    double seconds;
  } cases[] = {
      {0, -80, 10, 5.0 / 80},      // drawn at 0 until -5
      {-4, -80, 10, 1.0 / 80},     // a degree to go
      {-5, -80, 10, 10.0 / 80},    // just drawn at -10: the next edge is -15
      {-14, -80, 10, 1.0 / 80},
      {0, 80, 10, 5.0 / 80},       // the other way
      {6, 80, 10, 9.0 / 80},
      {0, -80, 0, 1.0 / 24},       // unstepped: one picture time
      {0, 0, 10, 1.0 / 24},        // still
  };
  for (const auto& c : cases)
    EXPECT_NEAR(DiscTurn::secondsToNextPicture(c.degrees, c.speed, c.step), c.seconds, 1e-3)
        << c.degrees << " at " << c.speed << " in steps of " << c.step;
}

}  // namespace
}  // namespace vorn
