#pragma once
// What the book video player's shuffle remembers of its playlist: the clips set up so
// far, oldest first (Previous goes back through them), and the clips that have had their
// turn in the current round (the next one is drawn from the others).
#include <optional>
#include <vector>

namespace vorn {

class ShuffleRounds {
 public:
  explicit ShuffleRounds(int clips) : inRound_(static_cast<size_t>(clips), false) {}

  // Clip `index` was set up: it has had its turn and is the last one played.
  void Played(int index);
  // A new round in which no clip, or only `first`, has had its turn yet.
  void NewRound(std::optional<int> first = std::nullopt);
  // The clips not yet played in this round, `current` left out, in playlist order.
  std::vector<int> Candidates(int current) const;
  // When `current` is the last clip played and one was played before it: that one, and
  // both are forgotten (setting it up again records it once more). nullopt otherwise.
  std::optional<int> TakePrevious(int current);

 private:
  std::vector<int> played_;
  std::vector<bool> inRound_;
};

}  // namespace vorn
