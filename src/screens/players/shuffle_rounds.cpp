/*
 * Keeps two separate records: a history that runs on across rounds, and one flag per clip for the
 * current round.
 */
#include "screens/players/shuffle_rounds.h"

#include <algorithm>

namespace vorn {

void ShuffleRounds::Played(int index) {
  // A clip set up twice running is entered once, so going back does not land on the same clip.
  if (played_.empty() || played_.back() != index) played_.push_back(index);
  inRound_.at(static_cast<size_t>(index)) = true;
}

void ShuffleRounds::NewRound(std::optional<int> first) {
  std::fill(inRound_.begin(), inRound_.end(), false);
  if (first) inRound_.at(static_cast<size_t>(*first)) = true;
}

std::vector<int> ShuffleRounds::Candidates(int current) const {
  std::vector<int> out;
  for (int i = 0; i < static_cast<int>(inRound_.size()); ++i)
    if (i != current && !inRound_[static_cast<size_t>(i)]) out.push_back(i);
  return out;
}

std::optional<int> ShuffleRounds::TakePrevious(int current) {
  if (played_.size() < 2 || played_.back() != current) return std::nullopt;
  played_.pop_back();
  const int back = played_.back();
  // From history 3, 7 with 7 current, 3 is returned and the history is left empty until Played(3).
  played_.pop_back();
  return back;
}

}  // namespace vorn
