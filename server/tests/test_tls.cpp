#include "test_tls.h"

#include <unistd.h>

#include "tls_fixture.h"

namespace vorn::server::testing {
namespace {

TestPki make() {
  TestPki p;
  p.dir = std::filesystem::temp_directory_path() / ("vorn-test-pki-" + std::to_string(getpid()));
  std::filesystem::create_directories(p.dir);
  p.caPem = p.dir / "ca.pem";
  p.serverPem = p.dir / "server.pem";
  p.serverKey = p.dir / "server.key";
  p.otherCaPem = p.dir / "other-ca.pem";

  vorn::testing::TestCa ca("vorn test CA");
  const vorn::testing::PemPair server = ca.issueServer("localhost");
  vorn::testing::TestCa other("vorn other CA");
  vorn::testing::writeFile(p.caPem, ca.certPem());
  vorn::testing::writeFile(p.serverPem, server.certPem);
  vorn::testing::writeFile(p.serverKey, server.keyPem);
  vorn::testing::writeFile(p.otherCaPem, other.certPem());
  return p;
}

struct Cleanup {
  std::filesystem::path dir;
  ~Cleanup() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

}  // namespace

const TestPki& TestPki::get() {
  static const TestPki pki = make();
  static const Cleanup cleanup{pki.dir};
  return pki;
}

}  // namespace vorn::server::testing
