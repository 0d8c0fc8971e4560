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
#include <string_view>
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

// Failed password checks: one account from one address locks that pair only, so a
// stranger's guesses do not lock the owner out everywhere; a much higher cap per account
// (guessing from many addresses); and, when `perAddress`, a cap per address on attempts
// from devices that never signed in to the account they try (one client spraying many
// accounts), which a pupil on a device of their own never meets, however many share the
// address. The pupils' sign-ins, their password changes and the staff's sign-ins each have
// an instance of their own.
//
// begin() checks every cap and counts the attempt as a failure in one step, before the
// hash is computed, so attempts arriving together cannot pass a cap between the check
// and the count; succeeded() takes the count back.
//
// Threading: all methods may be called from any thread.
class PasswordCheckLimits {
 public:
  struct Caps {
    int pair = 5;        // one account from one address
    int account = 50;    // one account from all addresses
    int address = 1000;  // one address, devices new to the account they try
    int windowSeconds = 900;
  };
  PasswordCheckLimits(const Caps& caps, bool perAddress);
  // Seconds to wait (refused, nothing counted), or 0: counted, go on with the check.
  int64_t begin(const std::string& account, std::string_view client, bool knownDevice, int64_t now);
  void succeeded(const std::string& account, std::string_view client, bool knownDevice, int64_t now);

 private:
  std::mutex mutex_;
  RateLimiter pair_, account_, address_;
  const bool perAddress_;
};

}  // namespace vorn::server
