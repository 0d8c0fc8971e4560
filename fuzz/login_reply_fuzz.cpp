// The userLogin reply as the server may send it: any bytes. A reply that is refused or
// cannot be used must leave the remembered profile as it was; a usable one stores a
// profile that reads back.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/login_exchange.h"
#include "core/profile.h"
#include "fuzz_check.h"
#include "headless/fakes.h"

using namespace vorn;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string body(reinterpret_cast<const char*>(data), size);
  headless::MemoryFiles files;
  headless::FakeKeyStore keys;
  headless::CapturingLog log;
  ProfileStore profiles(files, keys, log);
  const std::string before = R"({"uid":"amy","pwd":"","islogin":0})";
  files.files()[kProfileFile] = before;

  SharedState s;
  s.app.language = (size & 1) ? "tw" : "cn";
  s.player.uid = "amy";
  s.player.pwd = "secret1";
  const LoginOutcome out = applyUserLoginReply(s, "0123456789abcdef", "", body, profiles, log);
  using K = LoginOutcome::Kind;
  switch (out.kind) {
    case K::OpenSelectMain:
    case K::ShowUpdatePanel: {
      FUZZ_CHECK(files.files().count(kProfileFile) == 1);
      const playerState p = profiles.read();
      FUZZ_CHECK(p.uid == "amy");
      break;
    }
    case K::BadReply:
    case K::ShowMessage:
    case K::VersionRefused:
      FUZZ_CHECK(files.files()[kProfileFile] == before);
      break;
    case K::TransportError:
      FUZZ_CHECK(false);  // no transport error was given
  }
  return 0;
}
