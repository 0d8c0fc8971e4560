/*
 * Limits attempts per key in two ways: RateLimiter counts recent failures in a sliding window,
 * RequestRate spends tokens that refill with time. Both take the current time from the caller, in
 * seconds, and guard their map with a mutex. When a new key meets a full map, entries that no
 * longer matter go first, then the least recent one.
 */
#include "rate_limiter.h"

#include <algorithm>

namespace vorn::server {

RateLimiter::RateLimiter(int maxFailures, int64_t windowSeconds, size_t maxTracked)
    : maxFailures_(static_cast<size_t>(maxFailures < 1 ? 1 : maxFailures)),
      window_(windowSeconds),
      maxTracked_(maxTracked) {}

// Relies on the oldest time being in front. With a window of 600, a failure at 100 counts up to
// 699 and is gone at 700. Callers hold mutex_.
void RateLimiter::prune(std::deque<int64_t>& f, int64_t now) const {
  while (!f.empty() && f.front() + window_ <= now) f.pop_front();
}

// With 3 failures allowed, a window of 600 and failures at 100, 200 and 300, a call at 400 returns
// 300, as the first ages out at 700.
int64_t RateLimiter::waitSeconds(const std::string& key, int64_t now) {
  std::lock_guard lock(mutex_);
  auto it = failures_.find(key);
  if (it == failures_.end()) return 0;
  prune(it->second, now);
  if (it->second.size() < maxFailures_) return 0;
  // Allowed again once enough failures have aged out to drop below the limit.
  int64_t freeAt = it->second[it->second.size() - maxFailures_] + window_;
  return freeAt > now ? freeAt - now : 0;
}

void RateLimiter::recordFailure(const std::string& key, int64_t now) {
  std::lock_guard lock(mutex_);
  auto it = failures_.find(key);
  if (it == failures_.end()) {
    if (failures_.size() >= maxTracked_) makeRoom(now);
    it = failures_.emplace(key, std::deque<int64_t>{}).first;
  }
  prune(it->second, now);
  // Only the latest maxFailures_ times are kept, so a further failure while blocked pushes out the
  // oldest and lengthens the wait.
  it->second.push_back(now);
  while (it->second.size() > maxFailures_) it->second.pop_front();
}

void RateLimiter::recordSuccess(const std::string& key) {
  std::lock_guard lock(mutex_);
  failures_.erase(key);
}

void RateLimiter::forgetFailure(const std::string& key, int64_t at) {
  std::lock_guard lock(mutex_);
  auto it = failures_.find(key);
  if (it == failures_.end()) return;
  auto& f = it->second;
  for (auto i = f.rbegin(); i != f.rend(); ++i) {
    if (*i == at) {
      // A reverse iterator's base() lies one element further on, so std::next(i).base() points at
      // the match itself. One entry goes, even if several share that second.
      f.erase(std::next(i).base());
      break;
    }
  }
  if (f.empty()) failures_.erase(it);
}

void RateLimiter::makeRoom(int64_t now) {
  for (auto it = failures_.begin(); it != failures_.end();) {
    prune(it->second, now);
    it = it->second.empty() ? failures_.erase(it) : std::next(it);
  }
  // Still full: drop the entry whose latest failure is oldest.
  if (failures_.size() >= maxTracked_) {
    // Pruning has just removed the empty entries, so back() is valid for those left.
    auto oldest = failures_.begin();
    for (auto it = failures_.begin(); it != failures_.end(); ++it) {
      if (it->second.back() < oldest->second.back()) oldest = it;
    }
    failures_.erase(oldest);
  }
}

RequestRate::RequestRate(int burst, int perMinute, size_t maxTracked)
    : burst_(burst < 1 ? 1 : burst), perSecond_((perMinute < 1 ? 1 : perMinute) / 60.0), maxTracked_(maxTracked) {}

bool RequestRate::take(const std::string& key, int64_t now) {
  std::lock_guard lock(mutex_);
  auto it = buckets_.find(key);
  if (it == buckets_.end()) {
    if (buckets_.size() >= maxTracked_) {
      // Full buckets are as good as none: drop them first, then the least recent.
      for (auto b = buckets_.begin(); b != buckets_.end();)
        b = b->second.tokens + (now - b->second.at) * perSecond_ >= burst_ ? buckets_.erase(b) : std::next(b);
      if (buckets_.size() >= maxTracked_) {
        auto oldest = buckets_.begin();
        for (auto b = buckets_.begin(); b != buckets_.end(); ++b)
          if (b->second.at < oldest->second.at) oldest = b;
        buckets_.erase(oldest);
      }
    }
    // A new key starts with a full bucket, so its first request passes.
    it = buckets_.emplace(key, Bucket{burst_, now}).first;
  }
  Bucket& b = it->second;
  // A time earlier than the last one seen adds no tokens and leaves the bucket's clock alone.
  if (now > b.at) {
    b.tokens = std::min(burst_, b.tokens + static_cast<double>(now - b.at) * perSecond_);
    b.at = now;
  }
  // A refusal costs nothing and keeps the fraction: at 30 per minute an empty bucket holds 0.5
  // after one second and allows a request after two.
  if (b.tokens < 1.0) return false;
  b.tokens -= 1.0;
  return true;
}

}  // namespace vorn::server
