#include "passwords.h"

#include <argon2.h>
#include <openssl/rand.h>

#include <stdexcept>
#include <vector>

#include "core/md5.h"

namespace vorn::server {

std::string hashDigest(std::string_view digest, const Argon2Cost& cost) {
  unsigned char salt[16];
  if (RAND_bytes(salt, sizeof salt) != 1) throw std::runtime_error("no random bytes for a salt");
  constexpr size_t kHashLen = 32;
  size_t encodedLen = argon2_encodedlen(cost.timeCost, cost.memoryKib, cost.parallelism, sizeof salt, kHashLen,
                                        Argon2_id);
  std::vector<char> encoded(encodedLen);
  int rc = argon2id_hash_encoded(cost.timeCost, cost.memoryKib, cost.parallelism, digest.data(), digest.size(),
                                 salt, sizeof salt, kHashLen, encoded.data(), encoded.size());
  if (rc != ARGON2_OK) throw std::runtime_error(std::string("argon2: ") + argon2_error_message(rc));
  return std::string(encoded.data());
}

bool verifyDigest(const std::string& encodedHash, std::string_view digest) {
  return argon2id_verify(encodedHash.c_str(), digest.data(), digest.size()) == ARGON2_OK;
}

PasswordHashes hashPassword(std::string_view password, std::string_view sharedKey, const Argon2Cost& cost) {
  std::string keyed(sharedKey);
  keyed += password;
  return {hashDigest(Md5Sum(password), cost), hashDigest(Md5Sum(keyed), cost)};
}

std::string randomPassword(size_t length) {
  static constexpr char kChars[] = "abcdefghjkmnpqrstuvwxyz23456789";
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
