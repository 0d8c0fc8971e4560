#pragma once
#include <functional>
#include <list>

#include "engine/routine.h"

namespace vorn::engine {

// Resumes the routines of one scene once a frame when what they wait for has happened.
// Destroying the runner destroys every routine where it waits.
class RoutineRunner {
 public:
  // Runs the routine at once up to its first wait.
  void start(Routine routine, double time, double realTime);
  // Resumes every routine whose wait is over; routines started during this call wait
  // for the next frame at the earliest. Stops early, leaving the rest waiting, as soon as
  // `stop` (when given) returns true.
  void tick(double time, double realTime, const std::function<bool()>& stop = {});
  size_t size() const { return routines_.size(); }
  // True when some routine must be looked at in the very next frame.
  bool needsNextFrame() const;
  // Earliest real-time deadline of a waiting routine, or a negative value.
  double nextRealDeadline(double time, double realTime) const;
  void clear() { routines_.clear(); }

 private:
  struct Entry {
    Routine routine;
    bool fresh = true;  // started during the current tick
  };
  // Resumes one routine; returns false when it has finished.
  bool resume(Entry& e, double time, double realTime);
  static bool ready(Routine::promise_type& p, double time, double realTime);
  std::list<Entry> routines_;
};

}  // namespace vorn::engine
