#include "test_tls.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

namespace vorn::server::testing {
namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Cert = std::unique_ptr<X509, decltype(&X509_free)>;

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test PKI: ") + what);
}

Key newKey() {
  Key k(EVP_EC_gen("P-256"), EVP_PKEY_free);
  check(k != nullptr, "key generation");
  return k;
}

void addExt(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  check(ext != nullptr, "extension");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

Cert makeCert(EVP_PKEY* key, const char* cn, X509* issuer, EVP_PKEY* issuerKey, bool ca, long serial) {
  Cert cert(X509_new(), X509_free);
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 2L * 24 * 3600);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
  X509* iss = issuer ? issuer : cert.get();
  X509_set_issuer_name(cert.get(), X509_get_subject_name(iss));
  if (ca) {
    addExt(cert.get(), iss, NID_basic_constraints, "critical,CA:TRUE");
    addExt(cert.get(), iss, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    addExt(cert.get(), iss, NID_basic_constraints, "CA:FALSE");
    addExt(cert.get(), iss, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    addExt(cert.get(), iss, NID_ext_key_usage, "serverAuth");
  }
  check(X509_sign(cert.get(), issuerKey, EVP_sha256()) > 0, "signing");
  return cert;
}

void writeCert(const std::filesystem::path& p, X509* c) {
  FILE* f = std::fopen(p.c_str(), "w");
  check(f && PEM_write_X509(f, c) == 1, "writing a certificate");
  std::fclose(f);
}

void writeKey(const std::filesystem::path& p, EVP_PKEY* k) {
  FILE* f = std::fopen(p.c_str(), "w");
  check(f && PEM_write_PrivateKey(f, k, nullptr, nullptr, 0, nullptr, nullptr) == 1, "writing a key");
  std::fclose(f);
}

TestPki make() {
  TestPki p;
  p.dir = std::filesystem::temp_directory_path() / ("vorn-test-pki-" + std::to_string(getpid()));
  std::filesystem::create_directories(p.dir);
  p.caPem = p.dir / "ca.pem";
  p.serverPem = p.dir / "server.pem";
  p.serverKey = p.dir / "server.key";
  p.otherCaPem = p.dir / "other-ca.pem";

  Key caKey = newKey();
  Cert ca = makeCert(caKey.get(), "vorn test CA", nullptr, caKey.get(), true, 1);
  Key serverKey = newKey();
  Cert server = makeCert(serverKey.get(), "localhost", ca.get(), caKey.get(), false, 2);
  Key otherKey = newKey();
  Cert other = makeCert(otherKey.get(), "vorn other CA", nullptr, otherKey.get(), true, 3);
  writeCert(p.caPem, ca.get());
  writeCert(p.serverPem, server.get());
  writeKey(p.serverKey, serverKey.get());
  writeCert(p.otherCaPem, other.get());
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
