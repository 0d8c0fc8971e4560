/*
 * Keeps a list of suspended routines and moves each from one wait to the next. Resuming a routine
 * runs it to its next co_await, which leaves a condition in its promise; arm() turns a relative
 * delay there into a deadline, and tick() tests it in later frames.
 */
#include "engine/routine_runner.h"

#include "engine/http_request.h"
#include "engine/track_loader.h"

namespace vorn::engine {

namespace {
void arm(Routine::promise_type& p, double time, double realTime) {
  // A negative until marks a delay not yet armed: realSeconds(2) awaited at real time 10 is due at
  // 12.
  if (auto* w = std::get_if<WaitRealSeconds>(&p.wait); w && w->until < 0) w->until = realTime + w->seconds;
  if (auto* w = std::get_if<WaitSeconds>(&p.wait); w && w->until < 0) w->until = time + w->seconds;
}
}  // namespace

bool RoutineRunner::resume(Entry& e, double time, double realTime) {
  auto h = e.routine.handle();
  h.resume();
  // The promise catches what the routine body throws, so it is rethrown here to reach the caller
  // of start() or tick().
  if (h.promise().error) {
    auto err = h.promise().error;
    h.promise().error = nullptr;
    std::rethrow_exception(err);
  }
  if (h.done()) return false;
  arm(h.promise(), time, realTime);
  return true;
}

void RoutineRunner::start(Routine routine, double time, double realTime) {
  if (!routine.valid()) return;
  routines_.push_back({std::move(routine), true});
  // Taken before resuming, since the routine may itself start others behind it; list iterators
  // survive that.
  auto it = std::prev(routines_.end());
  if (!resume(*it, time, realTime)) routines_.erase(it);
}

bool RoutineRunner::ready(Routine::promise_type& p, double time, double realTime) {
  // An empty request, track or predicate counts as ready, so the routine cannot wait on it
  // forever.
  return std::visit(
      [&](auto& w) -> bool {
        using W = std::decay_t<decltype(w)>;
        if constexpr (std::is_same_v<W, WaitNextFrame>) return true;
        else if constexpr (std::is_same_v<W, WaitRealSeconds>) return realTime >= w.until;
        else if constexpr (std::is_same_v<W, WaitSeconds>) return time >= w.until;
        else if constexpr (std::is_same_v<W, WaitRequest>) return !w.request || w.request->isDone();
        else if constexpr (std::is_same_v<W, WaitTrack>) return !w.track || w.track->isDone();
        else return !w.ready || w.ready();
      },
      p.wait);
}

void RoutineRunner::tick(double time, double realTime, const std::function<bool()>& stop) {
  // Routines started between ticks lose the mark here; those appended during the loop keep it and
  // are skipped.
  for (auto& e : routines_) e.fresh = false;
  for (auto it = routines_.begin(); it != routines_.end();) {
    if (stop && stop()) return;
    if (it->fresh) {  // started by a routine resumed in this tick
      ++it;
      continue;
    }
    auto& p = it->routine.handle().promise();
    if (!ready(p, time, realTime)) {
      ++it;
      continue;
    }
    // Releases the finished condition, with any pointer or predicate it holds, before the routine
    // continues.
    p.wait = WaitNextFrame{};
    it = resume(*it, time, realTime) ? std::next(it) : routines_.erase(it);
  }
}

bool RoutineRunner::needsNextFrame() const {
  for (auto& e : routines_) {
    const auto& w = e.routine.handle().promise().wait;
    // A predicate has no deadline, so it must be polled every frame.
    if (std::holds_alternative<WaitNextFrame>(w) || std::holds_alternative<WaitUntil>(w)) return true;
  }
  return false;
}

double RoutineRunner::nextRealDeadline(double time, double realTime) const {
  double best = -1;
  auto consider = [&](double d) {
    if (best < 0 || d < best) best = d;
  };
  for (auto& e : routines_) {
    const auto& w = e.routine.handle().promise().wait;
    if (auto* r = std::get_if<WaitRealSeconds>(&w)) consider(r->until);
    // Converts frame time to real time: due at 12 with time 10 and realTime 50 gives 52.
    if (auto* s = std::get_if<WaitSeconds>(&w)) consider(realTime + (s->until - time));
  }
  return best;
}

}  // namespace vorn::engine
