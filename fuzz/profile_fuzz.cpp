// "myPlayer" with any content: reading gives a record (the empty one when damaged), and
// writing that record and reading it again gives the same record.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/profile.h"
#include "fuzz_check.h"
#include "headless/fakes.h"

using namespace vorn;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  headless::MemoryFiles files;
  headless::FakeKeyStore keys;
  keys.secrets["profile-password-key"] = std::string(32, '\x21');
  headless::CapturingLog log;
  ProfileStore profiles(files, keys, log);
  files.files()[kProfileFile] = std::string(reinterpret_cast<const char*>(data), size);

  const playerState first = profiles.read();
  FUZZ_CHECK(profiles.write(first, ProfileKeys::All));
  const playerState again = profiles.read();
  FUZZ_CHECK(again == first);
  // The written text never carries the password in the clear.
  if (first.pwd.size() >= 4) FUZZ_CHECK(files.files()[kProfileFile].find("\"pwd\":\"" + first.pwd + "\"") == std::string::npos);
  return 0;
}
