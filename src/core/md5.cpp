/*
 * Hashes a text in one OpenSSL call and spells the digest in hexadecimal, throwing when OpenSSL
 * reports failure.
 */
#include "core/md5.h"

#include <openssl/evp.h>

#include <array>
#include <stdexcept>

namespace vorn {

std::string Md5Sum(std::string_view text) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int len = 0;
  if (EVP_Digest(text.data(), text.size(), digest.data(), &len, EVP_md5(), nullptr) != 1) {
    throw std::runtime_error("MD5 digest failed");
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(len * 2);
  for (unsigned int i = 0; i < len; ++i) {
    // The high half of each byte goes first, so byte 0x0a becomes "0a" and keeps its leading zero.
    out.push_back(kHex[digest[i] >> 4]);
    out.push_back(kHex[digest[i] & 0x0f]);
  }
  return out;
}

}  // namespace vorn
