// The stored form of the remembered password: any text must decode without harm (a value
// that does not open gives no password at all), and what protect() wrote opens to the password.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/profile.h"
#include "fuzz_check.h"
#include "headless/fakes.h"

using namespace vorn;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  headless::FakeKeyStore keys;
  keys.secrets["profile-password-key"] = std::string(32, '\x5a');
  headless::CapturingLog log;
  PasswordProtector protector(keys, log);

  // Any stored text: a decryption or nothing; never a crash, never the text itself.
  const std::string opened = protector.unprotect(text);
  const bool looksOurs = text.rfind("v1:", 0) == 0;
  if (!looksOurs) FUZZ_CHECK(opened.empty());
  // Also with "v1:" in front, so the base64 and cipher paths see the bytes.
  (void)protector.unprotect("v1:" + text);

  // Round trip: the bytes as a password.
  const auto stored = protector.protect(text);
  FUZZ_CHECK(stored.has_value());
  FUZZ_CHECK(protector.unprotect(*stored) == text);
  return 0;
}
