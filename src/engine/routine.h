#pragma once
// Routines: C++20 coroutines that wait over frames.
//
//   Routine WaitForRequest(std::shared_ptr<HttpRequest> www) {
//     co_await *www;                 // until the request completes (a track request alike)
//     co_await nextFrame();          // one frame
//     co_await realSeconds(0.1);     // 0.1 s of real time
//     co_await seconds(2);           // 2 s of frame time
//   }
//
// A routine runs synchronously from its start to its first wait. It belongs to the scene
// that started it: when the scene ends, the routine is destroyed where it waits, its locals
// are destructed and it never resumes. Cleanup therefore belongs in destructors.
// Threading: main thread only.

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <utility>
#include <variant>

namespace vorn::engine {

class HttpRequest;
class TrackRequest;

struct WaitNextFrame {};
struct WaitRealSeconds {
  double seconds = 0;
  double until = -1;  // filled by the runner
};
struct WaitSeconds {
  double seconds = 0;
  double until = -1;
};
struct WaitRequest {
  std::shared_ptr<HttpRequest> request;
};
struct WaitTrack {
  std::shared_ptr<TrackRequest> track;
};
struct WaitUntil {
  std::function<bool()> ready;
};
using WaitCondition = std::variant<WaitNextFrame, WaitRealSeconds, WaitSeconds, WaitRequest, WaitTrack, WaitUntil>;

class Routine {
 public:
  struct promise_type {
    WaitCondition wait;
    std::exception_ptr error;
    Routine get_return_object() { return Routine(std::coroutine_handle<promise_type>::from_promise(*this)); }
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception() { error = std::current_exception(); }
  };
  using Handle = std::coroutine_handle<promise_type>;

  Routine() = default;
  explicit Routine(Handle h) : handle_(h) {}
  Routine(Routine&& o) noexcept : handle_(std::exchange(o.handle_, {})) {}
  Routine& operator=(Routine&& o) noexcept {
    if (this != &o) {
      destroy();
      handle_ = std::exchange(o.handle_, {});
    }
    return *this;
  }
  Routine(const Routine&) = delete;
  Routine& operator=(const Routine&) = delete;
  ~Routine() { destroy(); }

  bool valid() const { return static_cast<bool>(handle_); }
  bool done() const { return !handle_ || handle_.done(); }
  Handle handle() const { return handle_; }

 private:
  void destroy() {
    if (handle_) handle_.destroy();
    handle_ = {};
  }
  Handle handle_;
};

// Awaiters: each records what the routine waits for; the runner decides when to resume.
template <class Condition>
struct WaitAwaiter {
  Condition condition;
  bool await_ready() const noexcept { return false; }
  void await_suspend(Routine::Handle h) { h.promise().wait = std::move(condition); }
  void await_resume() const noexcept {}
};

inline WaitAwaiter<WaitNextFrame> nextFrame() { return {WaitNextFrame{}}; }
inline WaitAwaiter<WaitRealSeconds> realSeconds(double s) { return {WaitRealSeconds{s}}; }
inline WaitAwaiter<WaitSeconds> seconds(double s) { return {WaitSeconds{s}}; }
inline WaitAwaiter<WaitUntil> until(std::function<bool()> ready) { return {WaitUntil{std::move(ready)}}; }

}  // namespace vorn::engine
