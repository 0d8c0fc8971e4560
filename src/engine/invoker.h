#pragma once
#include <functional>
#include <string>
#include <vector>

namespace vorn::engine {

// Delayed calls of a controller method by name, in frame time. Belongs to one scene.
class Invoker {
 public:
  // Schedules `name` to run once, `delay` seconds after `now` (a delay of 0 or less runs
  // in the next frame, never in the frame that scheduled it).
  void invoke(std::string name, double now, double delay, long frame);
  void cancel(const std::string& name);
  void cancelAll() { calls_.clear(); }
  bool isInvoking(const std::string& name) const;
  bool isInvoking() const { return !calls_.empty(); }
  // Runs the calls that are due, earliest first, through `run`; stops early, leaving the
  // rest waiting, as soon as `stop` (when given) returns true.
  void tick(double now, long frame, const std::function<void(const std::string&)>& run,
            const std::function<bool()>& stop = {});
  // Earliest due time, or a negative value when nothing waits.
  double nextDue() const;

 private:
  struct Call {
    std::string name;
    double due;
    long frame;
    unsigned long seq;
  };
  std::vector<Call> calls_;
  unsigned long seq_ = 0;
};

}  // namespace vorn::engine
