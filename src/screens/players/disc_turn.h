#pragma once
// The audio players' turning disc. Its angle runs on continuously at the players' speed;
// its picture is drawn at that angle rounded to a step (Node::rotationStep) that changes
// it at most kMaxPictures times a second, which is as smooth as the eye needs, and each
// quarter turn shows the same few angles again, so that drawing them can be kept. The
// players ask for a frame only when the drawn picture changes.

namespace vorn {

struct DiscTurn {
  static constexpr double kMaxPictures = 24;
  // The drawn step of a disc turning `speed` degrees a second (either way): the smallest
  // whole fraction of a quarter turn that keeps to kMaxPictures; 0 for a still disc.
  static float stepFor(float speed);
  // Seconds from a disc drawn at `degrees` rounded to `step`, turning `speed` degrees a
  // second (signed), until its drawn picture next changes; a still or unstepped disc:
  // one picture time.
  static double secondsToNextPicture(float degrees, float speed, float step);
};

}  // namespace vorn
