#pragma once
// Password storage: the server keeps Argon2id hashes (encoded form, with their own random
// salt and cost) of the two digests the app can send, never a password or a bare digest:
//   login_hash  of Md5Sum(password)              (what userLogin sends)
//   change_hash of Md5Sum(sharedKey + password)  (what updateUserPassword sends as "old")

#include <string>
#include <string_view>

#include "settings.h"

namespace vorn::server {

struct PasswordHashes {
  std::string loginHash;
  std::string changeHash;
};

// Hashes a digest with a fresh 16-byte salt. Throws std::runtime_error on failure.
std::string hashDigest(std::string_view digest, const Argon2Cost& cost);
// True when `digest` matches the encoded hash; false for a mismatch or a malformed hash.
bool verifyDigest(const std::string& encodedHash, std::string_view digest);

PasswordHashes hashPassword(std::string_view password, std::string_view sharedKey, const Argon2Cost& cost);

// At most `n` hashes (each takes argon2_memory_kib) are computed at once, the others wait
// their turn; 0 picks min(cores, 4). Large blocks are given back to the system when freed,
// so the memory of a burst of sign-ins does not stay with the process. Call once at start.
void limitConcurrentHashes(unsigned n);
unsigned concurrentHashLimit();
// The most hashes that ran at once since the limit was set.
unsigned peakConcurrentHashes();

// Random text from [a-z0-9] without look-alikes, for generated passwords.
std::string randomPassword(size_t length);

}  // namespace vorn::server
