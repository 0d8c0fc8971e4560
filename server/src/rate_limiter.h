#pragma once
// Per-account limit of failed password checks: after `maxFailures` failures within
// `window` seconds the account is refused, right password or not, until the oldest of
// those failures leaves the window. Kept in memory; a restart forgets it.
//
// Threading: all methods may be called from any thread.

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>

namespace vorn::server {

class RateLimiter {
 public:
  RateLimiter(int maxFailures, int64_t windowSeconds, size_t maxTracked = 100000);

  // Seconds until the next attempt is allowed; 0 when allowed now.
  int64_t waitSeconds(const std::string& key, int64_t now);
  void recordFailure(const std::string& key, int64_t now);
  void recordSuccess(const std::string& key);
  // Takes back one failure recorded at `at` (a check counted in advance that succeeded).
  void forgetFailure(const std::string& key, int64_t at);

 private:
  void prune(std::deque<int64_t>& failures, int64_t now) const;
  void makeRoom(int64_t now);

  const size_t maxFailures_;
  const int64_t window_;
  const size_t maxTracked_;
  std::mutex mutex_;
  std::unordered_map<std::string, std::deque<int64_t>> failures_;
};

// Requests per key: a bucket of `burst` tokens refilled at `perMinute` a minute; a request
// takes one or is over the rate. Kept in memory, at most `maxTracked` keys.
//
// Threading: all methods may be called from any thread.
class RequestRate {
 public:
  RequestRate(int burst, int perMinute, size_t maxTracked = 100000);
  bool take(const std::string& key, int64_t now);

 private:
  struct Bucket {
    double tokens;
    int64_t at;
  };
  const double burst_;
  const double perSecond_;
  const size_t maxTracked_;
  std::mutex mutex_;
  std::unordered_map<std::string, Bucket> buckets_;
};

}  // namespace vorn::server
