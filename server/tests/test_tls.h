#pragma once
// A throw-away certificate authority and a server certificate for 127.0.0.1/localhost,
// made once per test process with OpenSSL, in a temporary folder.

#include <filesystem>

namespace vorn::server::testing {

struct TestPki {
  std::filesystem::path dir;
  std::filesystem::path caPem;
  std::filesystem::path serverPem;
  std::filesystem::path serverKey;
  std::filesystem::path otherCaPem;  // a CA that did not sign the server certificate

  static const TestPki& get();
};

}  // namespace vorn::server::testing
