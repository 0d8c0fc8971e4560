/*
 * Steps a TweenSystem by hand against one Node and checks the scale it leaves behind. Time passes
 * only through advance(), so each test picks the exact moment it looks at: during the motion, just
 * after the duration, or after stopAll(). A tween that runs out must restore the starting scale
 * exactly, while a stopped one leaves the node where it was.
 */
#include "engine/tweens.h"

#include <gtest/gtest.h>

namespace vorn::engine {
namespace {

TEST(Tweens, PunchMovesTheScaleAndEndsExactlyAtTheStart) {
  Node n("b", NodeKind::Button);
  n.setScale({1, 1, 1});
  TweenSystem t;
  t.punchScale(n, {0.2f, 0.2f, 0}, 0.7, 5, 0.1f);
  float biggest = 1, smallest = 1;
  // 41 steps of 1/60 s come to about 0.683 s, just short of the 0.7 s duration, so the punch is
  // still active; the extra 0.05 s below carries it past the end.
  for (int i = 0; i < 41; ++i) {
    t.advance(1.0 / 60);
    biggest = std::max(biggest, n.scale().x);
    smallest = std::min(smallest, n.scale().x);
  }
  EXPECT_GT(biggest, 1.1f);
  EXPECT_LT(biggest, 1.2001f);
  EXPECT_GT(smallest, 1 - 0.2f * 0.1f - 0.001f);  // swings below the start are damped by the elasticity
  EXPECT_TRUE(t.active());
  t.advance(0.05);
  EXPECT_FALSE(t.active());
  EXPECT_EQ(n.scale(), (Vec3{1, 1, 1}));
}

TEST(Tweens, ShakeJittersWithinItsStrengthAndEndsAtTheStart) {
  Node n("b", NodeKind::Button);
  n.setScale({0.8f, 0.8f, 1});
  TweenSystem t(7);
  t.shakeScale(n, {0.1f, 0.1f, 0}, 0.7, 5, 45, true);
  bool moved = false;
  for (int i = 0; i < 42; ++i) {
    t.advance(1.0 / 60);
    // The 42nd step reaches 0.7 s and ends the shake, so the bounds are checked only while it
    // still runs.
    if (t.active()) {
      EXPECT_LE(std::abs(n.scale().x - 0.8f), 0.1001f);
      EXPECT_FLOAT_EQ(n.scale().z, 1);  // no strength on z
      moved = moved || n.scale().x != 0.8f;
    }
  }
  EXPECT_TRUE(moved);
  EXPECT_FALSE(t.active());
  EXPECT_EQ(n.scale(), (Vec3{0.8f, 0.8f, 1}));
}

TEST(Tweens, ANewTweenOnAMovingNodeStartsFromTheOriginalScale) {
  Node n("b", NodeKind::Button);
  TweenSystem t;
  t.punchScale(n, {0.3f, 0.3f, 0}, 0.7, 5, 0.1f);
  t.advance(0.1);
  ASSERT_NE(n.scale().x, 1);
  // The punch is replaced in mid-swing: had the shake taken the current scale as its start, the
  // node would end there and not at 1.
  t.shakeScale(n, {0.1f, 0.1f, 0}, 0.7, 5, 45, true);
  t.advance(1.0);
  EXPECT_EQ(n.scale(), (Vec3{1, 1, 1}));
}

TEST(Tweens, StopAllLeavesNodesWhereTheyAre) {
  Node n("b", NodeKind::Button);
  TweenSystem t;
  t.punchScale(n, {0.3f, 0.3f, 0}, 0.7, 5, 0.1f);
  t.advance(0.05);
  const Vec3 mid = n.scale();
  ASSERT_GT(mid.x, 1.01f) << "the punch has moved the node";
  ASSERT_TRUE(t.isTweening(n));
  t.stopAll();
  EXPECT_FALSE(t.active());
  EXPECT_FALSE(t.isTweening(n));
  t.advance(1);
  EXPECT_EQ(n.scale(), mid);
}

}  // namespace
}  // namespace vorn::engine
