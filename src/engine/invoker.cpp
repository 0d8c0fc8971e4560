/*
 * Holds delayed calls by name and hands the due ones to a callback. The list is unsorted: tick
 * scans it afresh for each call, so `run` may add or cancel entries in between.
 */
#include "engine/invoker.h"

#include <algorithm>

namespace vorn::engine {

void Invoker::invoke(std::string name, double now, double delay, long frame) {
  calls_.push_back({std::move(name), now + std::max(delay, 0.0), frame, seq_++});
}

void Invoker::cancel(const std::string& name) {
  std::erase_if(calls_, [&](const Call& c) { return c.name == name; });
}

bool Invoker::isInvoking(const std::string& name) const {
  return std::any_of(calls_.begin(), calls_.end(), [&](const Call& c) { return c.name == name; });
}

void Invoker::tick(double now, long frame, const std::function<void(const std::string&)>& run,
                   const std::function<bool()>& stop) {
  while (!stop || !stop()) {
    auto best = calls_.end();
    for (auto it = calls_.begin(); it != calls_.end(); ++it) {
      if (it->due > now || it->frame >= frame) continue;
      if (best == calls_.end() || it->due < best->due || (it->due == best->due && it->seq < best->seq)) best = it;
    }
    if (best == calls_.end()) return;
    // The name is moved out and the entry erased before `run`, which may change the list and leave
    // `best` dangling.
    std::string name = std::move(best->name);
    calls_.erase(best);
    run(name);
  }
}

double Invoker::nextDue() const {
  double best = -1;
  for (auto& c : calls_)
    if (best < 0 || c.due < best) best = c.due;
  return best;
}

}  // namespace vorn::engine
