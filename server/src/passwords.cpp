/*
 * Makes and checks Argon2id hashes of password digests, and generates random passwords. Hashing
 * and verifying both hold a place in one process-wide gate while Argon2 runs, which bounds the
 * memory in use at once. hashPassword builds the two digests and passes each through hashDigest.
 */
#include "passwords.h"

#include <argon2.h>
#include <malloc.h>
#include <openssl/rand.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/md5.h"

namespace vorn::server {
namespace {

// hardware_concurrency() may return 0 when the count is unknown; the clamp turns that into 1, and
// 16 cores into 4.
unsigned defaultLimit() { return std::clamp(std::thread::hardware_concurrency(), 1u, 4u); }

// A counting gate: each hash takes a place for its run.
class HashGate {
 public:
  // Running hashes are not interrupted, so a lowered limit takes hold as they leave. A raised one
  // may admit several waiters, hence notify_all.
  void setLimit(unsigned n) {
    std::lock_guard lock(mutex_);
    limit_ = n == 0 ? defaultLimit() : n;
    peak_ = 0;
    changed_.notify_all();
  }
  unsigned limit() {
    std::lock_guard lock(mutex_);
    return limit_;
  }
  void enter() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return running_ < limit_; });
    ++running_;
    peak_ = std::max(peak_, running_);
  }
  unsigned peak() {
    std::lock_guard lock(mutex_);
    return peak_;
  }
  void leave() {
    std::lock_guard lock(mutex_);
    --running_;
    changed_.notify_one();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  unsigned limit_ = defaultLimit();
  unsigned running_ = 0;
  unsigned peak_ = 0;
};

HashGate& gate() {
  static HashGate g;
  return g;
}

// Gives the place back on every way out, exceptions included. A copy would leave the gate twice
// for one entry, so copying is deleted.
struct GatePlace {
  GatePlace() { gate().enter(); }
  ~GatePlace() { gate().leave(); }
  GatePlace(const GatePlace&) = delete;
  GatePlace& operator=(const GatePlace&) = delete;
};

}  // namespace

void limitConcurrentHashes(unsigned n) {
  // Blocks from 1 MiB up (an Argon2 block is 19 MiB) are mapped on their own and unmapped
  // when freed; without a fixed threshold glibc raises it after the first such free and
  // keeps later blocks in its arenas for good.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  gate().setLimit(n);
}

unsigned concurrentHashLimit() { return gate().limit(); }
unsigned peakConcurrentHashes() { return gate().peak(); }

std::string hashDigest(std::string_view digest, const Argon2Cost& cost) {
  unsigned char salt[16];
  if (RAND_bytes(salt, sizeof salt) != 1) throw std::runtime_error("no random bytes for a salt");
  constexpr size_t kHashLen = 32;
  // The length includes the terminating NUL, where the string built at the end stops.
  size_t encodedLen = argon2_encodedlen(cost.timeCost, cost.memoryKib, cost.parallelism, sizeof salt, kHashLen,
                                        Argon2_id);
  std::vector<char> encoded(encodedLen);
  GatePlace place;
  int rc = argon2id_hash_encoded(cost.timeCost, cost.memoryKib, cost.parallelism, digest.data(), digest.size(),
                                 salt, sizeof salt, kHashLen, encoded.data(), encoded.size());
  if (rc != ARGON2_OK) throw std::runtime_error(std::string("argon2: ") + argon2_error_message(rc));
  return std::string(encoded.data());
}

// Salt and cost are read from the encoded hash itself, so stored hashes still verify after the
// configured cost changes.
bool verifyDigest(const std::string& encodedHash, std::string_view digest) {
  GatePlace place;
  return argon2id_verify(encodedHash.c_str(), digest.data(), digest.size()) == ARGON2_OK;
}

PasswordHashes hashPassword(std::string_view password, std::string_view sharedKey, const Argon2Cost& cost) {
  std::string keyed(sharedKey);
  keyed += password;
  // The two hashes run one after the other, each taking and releasing its own place, so a limit of
  // 1 cannot deadlock here.
  return {hashDigest(Md5Sum(password), cost), hashDigest(Md5Sum(keyed), cost)};
}

std::string randomPassword(size_t length) {
  static constexpr char kChars[] = "abcdefghjkmnpqrstuvwxyz23456789";
  // 31 characters without the NUL. 256 % 31 is 8, so bytes 248 to 255 are dropped, and the other
  // 248 fall eight to each character.
  constexpr size_t kCount = sizeof kChars - 1;
  std::string out;
  while (out.size() < length) {
    unsigned char b[32];
    if (RAND_bytes(b, sizeof b) != 1) throw std::runtime_error("no random bytes");
    for (unsigned char c : b) {
      // Rejection sampling keeps every character equally likely.
      if (c < 256 - 256 % kCount && out.size() < length) out.push_back(kChars[c % kCount]);
    }
  }
  return out;
}

}  // namespace vorn::server
