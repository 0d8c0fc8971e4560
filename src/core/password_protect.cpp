// The remembered password is kept as "v1:" + base64(nonce | ciphertext | tag), AES-256-GCM
// under a random key that the platform's key store holds. Anything that does not open
// this way (a plain text of a version before protection, a damaged or planted value, a
// value whose key is gone) is dropped: it is never sent as a password, and the student
// types the password again.
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>
#include <vector>

#include "core/profile.h"

namespace vorn {

namespace {

// Stored passwords depend on this name: under another name the key is not found, and they no
// longer open.
constexpr const char* kKeyName = "profile-password-key";
constexpr std::string_view kPrefix = "v1:";
// Authenticated along with the ciphertext but not stored in the value. Encryption and decryption
// must feed the same bytes; changing them makes the tag check fail for each value already stored.
constexpr std::string_view kAad = "myPlayer.pwd.v1";
// These sizes are also the offsets of the stored layout. An 8-byte password takes 12 + 8 + 16 = 36
// bytes, which is 48 base64 characters after the prefix.
constexpr int kNonce = 12;
constexpr int kTag = 16;
constexpr int kKeyLen = 32;

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

std::string base64(const std::string& raw) {
  // EVP_EncodeBlock also writes a closing NUL that its return value leaves out. For 36 bytes the
  // buffer holds 49 characters and is then cut to 48.
  std::string out(4 * ((raw.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(raw.data()), static_cast<int>(raw.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

std::optional<std::string> unbase64(std::string_view text) {
  if (text.empty() || text.size() % 4 != 0) return std::nullopt;
  // EVP_DecodeBlock tolerates white space around the text, so the alphabet is checked here first
  // to refuse it.
  for (char c : text)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' || c == '='))
      return std::nullopt;
  std::string out(3 * text.size() / 4, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0) return std::nullopt;
  size_t len = static_cast<size_t>(n);
  // EVP_DecodeBlock counts padding as decoded zero bytes: "QQ==" gives 3, and the two '=' bring
  // the length down to the 1 real byte.
  if (text.size() >= 1 && text[text.size() - 1] == '=') --len;
  if (text.size() >= 2 && text[text.size() - 2] == '=') --len;
  out.resize(len);
  return out;
}

}  // namespace

// A key of the wrong length counts as missing. Only protect asks for creation; unprotect must not,
// since a new key could never open an old value.
std::optional<std::string> PasswordProtector::key(bool create) {
  if (auto k = keys_.load(kKeyName); k && k->size() == kKeyLen) return k;
  if (!create) return std::nullopt;
  std::string k(kKeyLen, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(k.data()), kKeyLen) != 1) return std::nullopt;
  // The key is handed out only once it is stored; otherwise a password could be encrypted under a
  // key that is lost when the program ends.
  if (!keys_.store(kKeyName, k)) return std::nullopt;
  return k;
}

std::optional<std::string> PasswordProtector::protect(const std::string& password) {
  if (password.empty()) return std::string();
  auto k = key(true);
  if (!k) return std::nullopt;
  std::string nonce(kNonce, '\0');
  // GCM needs a fresh nonce for each encryption under the same key. It is not secret, so it
  // travels in front of the ciphertext.
  if (RAND_bytes(reinterpret_cast<unsigned char*>(nonce.data()), kNonce) != 1) return std::nullopt;
  CipherCtx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  std::string cipher(password.size(), '\0');
  std::string tag(kTag, '\0');
  int len = 0;
  auto u = [](std::string& s) { return reinterpret_cast<unsigned char*>(s.data()); };
  auto cu = [](std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); };
  // The order matters: cipher, nonce length, then key and nonce; the additional data (null output)
  // before the password; the tag only after the final step. The first failing call ends the chain.
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonce, nullptr) != 1 ||
      EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, cu(*k), cu(nonce)) != 1 ||
      EVP_EncryptUpdate(ctx.get(), nullptr, &len, cu(kAad), static_cast<int>(kAad.size())) != 1 ||
      EVP_EncryptUpdate(ctx.get(), u(cipher), &len, cu(password), static_cast<int>(password.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), u(cipher) + len, &len) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTag, tag.data()) != 1) {
    return std::nullopt;
  }
  return std::string(kPrefix) + base64(nonce + cipher + tag);
}

std::string PasswordProtector::unprotect(const std::string& stored) {
  if (stored.empty()) return {};
  // The log says why, never what the value holds.
  auto drop = [&](const char* why) {
    log_.warn(std::string("the remembered password is dropped: ") + why);
    return std::string();
  };
  if (stored.rfind(kPrefix, 0) != 0) return drop("it is not in the protected form");
  auto raw = unbase64(std::string_view(stored).substr(kPrefix.size()));
  // The minimum of 28 bytes keeps the length subtraction below from wrapping around.
  if (!raw || raw->size() < static_cast<size_t>(kNonce + kTag)) return drop("it is damaged");
  auto k = key(false);
  if (!k) return drop("its key is gone");
  const std::string nonce = raw->substr(0, kNonce);
  const std::string cipher = raw->substr(kNonce, raw->size() - kNonce - kTag);
  std::string tag = raw->substr(raw->size() - kTag);
  std::string plain(cipher.size(), '\0');
  CipherCtx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  int len = 0;
  auto cu = [](std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); };
  // Mirrors the steps of protect, with the tag set before the final call. That call verifies it,
  // so the decrypted bytes in plain must not be used until the whole chain has succeeded.
  if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonce, nullptr) != 1 ||
      EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, cu(*k), cu(nonce)) != 1 ||
      EVP_DecryptUpdate(ctx.get(), nullptr, &len, cu(kAad), static_cast<int>(kAad.size())) != 1 ||
      EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()), &len, cu(cipher),
                        static_cast<int>(cipher.size())) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTag, tag.data()) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()) + len, &len) != 1) {
    return drop("it does not decrypt");
  }
  return plain;
}

}  // namespace vorn
