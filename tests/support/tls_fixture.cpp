/*
 * Builds the TLS side of the tests: a self-signed CA, server certificates signed by it, and an
 * HTTPS server that presents one and records what it was asked. TestCa makes keys and certificates
 * through the helpers at the top and hands them out as PEM text, which TestHttpsServer writes to
 * files for httplib to load. Replies come from the test's handler on httplib's threads, while the
 * list of seen requests is shared under a mutex. Small helpers for folders, files, environment
 * variables and a refusing port complete the set.
 */
#include "tls_fixture.h"

#include <netinet/in.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace vorn::testing {

namespace {

// The caller owns the key and must free it.
EVP_PKEY* newKey() {
  EVP_PKEY* k = EVP_EC_gen("P-256");
  if (!k) throw std::runtime_error("cannot make a test key");
  return k;
}

// The context names both certificates because some values are computed from them: "hash" uses the
// subject's public key, and "keyid" copies the issuer's key identifier. Both must therefore be in
// place before the call. X509_add_ext stores a copy, so the local extension is freed.
void addExt(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext) throw std::runtime_error(std::string("bad test certificate extension ") + value);
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// Returns an unfinished certificate that the caller owns: issuer, extensions and signature are
// still to be added, with the signature last.
X509* newCert(EVP_PKEY* subjectKey, const std::string& cn, long serial, CertValidity validity = {}) {
  X509* x = X509_new();
  // Versions count from zero, so 2 means X.509 v3, which extensions require.
  X509_set_version(x, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x), serial);
  // Both times are offsets from now, so the default of -3600 makes the certificate valid since an
  // hour ago, and a negative end gives an expired one.
  X509_gmtime_adj(X509_getm_notBefore(x), validity.fromSeconds);
  X509_gmtime_adj(X509_getm_notAfter(x), validity.untilSeconds);
  X509_set_pubkey(x, subjectKey);
  X509_NAME* name = X509_get_subject_name(x);
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Vorn tests"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1, 0);
  return x;
}

std::string pemOf(X509* x) {
  BIO* b = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(b, x);
  char* data = nullptr;
  const long n = BIO_get_mem_data(b, &data);
  // The bytes belong to the BIO, so they are copied before it is freed.
  std::string s(data, static_cast<size_t>(n));
  BIO_free(b);
  return s;
}

std::string pemOf(EVP_PKEY* k) {
  BIO* b = BIO_new(BIO_s_mem());
  // No cipher is given, so the key is written unencrypted and loads without a passphrase.
  PEM_write_bio_PrivateKey(b, k, nullptr, nullptr, 0, nullptr, nullptr);
  char* data = nullptr;
  const long n = BIO_get_mem_data(b, &data);
  std::string s(data, static_cast<size_t>(n));
  BIO_free(b);
  return s;
}

}  // namespace

TempFolder::TempFolder() {
  std::string t = (std::filesystem::temp_directory_path() / "vorn-test-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so the string holds the real folder name
  // afterwards.
  if (!mkdtemp(t.data())) throw std::runtime_error("cannot make a temporary folder");
  path_ = t;
}

TempFolder::~TempFolder() {
  // The error-code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

TestCa::TestCa(const std::string& commonName) {
  EVP_PKEY* k = newKey();
  X509* x = newCert(k, commonName, 1);
  // Issuer and subject are the same name, and the certificate is signed with its own key below,
  // which makes it a root.
  X509_set_issuer_name(x, X509_get_subject_name(x));
  addExt(x, x, NID_basic_constraints, "critical,CA:TRUE");
  addExt(x, x, NID_key_usage, "critical,keyCertSign,cRLSign");
  // issueServer relies on this identifier: the authority key identifier of each server certificate
  // is copied from it.
  addExt(x, x, NID_subject_key_identifier, "hash");
  X509_sign(x, k, EVP_sha256());
  key_ = k;
  cert_ = x;
  certPem_ = pemOf(x);
}

TestCa::~TestCa() {
  X509_free(static_cast<X509*>(cert_));
  EVP_PKEY_free(static_cast<EVP_PKEY*>(key_));
}

PemPair TestCa::issueServer(const std::string& commonName, const std::string& altNames, CertValidity validity) {
  auto* caCert = static_cast<X509*>(cert_);
  EVP_PKEY* k = newKey();
  // The counter is raised first, so server certificates get serials 1001, 1002 and so on, apart
  // from the CA's own 1.
  X509* x = newCert(k, commonName, ++serial_, validity);
  X509_set_issuer_name(x, X509_get_subject_name(caCert));
  addExt(x, caCert, NID_basic_constraints, "critical,CA:FALSE");
  addExt(x, caCert, NID_key_usage, "critical,digitalSignature");
  addExt(x, caCert, NID_ext_key_usage, "serverAuth");
  addExt(x, caCert, NID_subject_alt_name, altNames.c_str());
  addExt(x, caCert, NID_authority_key_identifier, "keyid:always");
  // The signature covers the names, dates and extensions, so nothing in the certificate may change
  // after this.
  X509_sign(x, static_cast<EVP_PKEY*>(key_), EVP_sha256());
  PemPair out{pemOf(x), pemOf(k)};
  X509_free(x);
  EVP_PKEY_free(k);
  return out;
}

void writeFile(const std::filesystem::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + p.string());
}

// Unlike writeFile, this does not throw: a file that cannot be opened reads as an empty string.
std::string readFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TestHttpsServer::TestHttpsServer(const PemPair& identity, const std::filesystem::path& dir, Handler handler)
    : handler_(std::move(handler)) {
  // Shared by all servers in the process, so several can use one folder without overwriting each
  // other's files.
  static std::atomic<int> counter{0};
  const std::string stem = "server" + std::to_string(counter++);
  const auto certFile = dir / (stem + ".pem");
  const auto keyFile = dir / (stem + ".key");
  writeFile(certFile, identity.certPem);
  writeFile(keyFile, identity.keyPem);
  server_ = std::make_unique<httplib::SSLServer>(certFile.c_str(), keyFile.c_str());
  if (!server_->is_valid()) throw std::runtime_error("the test HTTPS server cannot use its certificate");
  server_->set_tcp_nodelay(true);
  server_->Get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
    Seen s;
    s.path = req.path;
    for (auto& [k, v] : req.params) s.params.emplace(k, v);
    {
      // The request is recorded before the handler runs, so a handler that calls requests() finds
      // its own request there. The lock is released first, since that call takes the same mutex.
      // Handlers may run at the same time on different threads.
      std::lock_guard<std::mutex> lock(mutex_);
      seen_.push_back(s);
    }
    const Reply r = handler_(s);
    res.status = r.status;
    res.set_content(r.body, "text/plain; charset=utf-8");
  });
  // Binding happens here rather than in the thread, so port() and url() are right as soon as the
  // constructor returns.
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("the test HTTPS server cannot bind");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
}

TestHttpsServer::~TestHttpsServer() {
  // stop() makes listen_after_bind return; without it the join would wait for ever.
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

std::vector<TestHttpsServer::Seen> TestHttpsServer::requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return seen_;
}

ScopedEnv::ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
  // The old value is copied because changing the variable may invalidate the pointer from getenv.
  // A variable that was unset stays distinct from an empty one, so the destructor unsets it again.
  // Nested objects for the same name must go in reverse order.
  if (const char* old = std::getenv(name)) old_ = old;
  if (value) ::setenv(name, value->c_str(), 1);
  else ::unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
  if (old_) ::setenv(name_.c_str(), old_->c_str(), 1);
  else ::unsetenv(name_.c_str());
}

int closedPort() {
  // Bound and never listened on: a connection is refused, and no other process can bind
  // the port while this one holds it. Kept open until the process ends on purpose; a port
  // bound and released here could be taken by a test running in parallel.
  static const int port = [] {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("cannot make a socket for a closed port");
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free port, which getsockname then reports. If a step throws,
    // the static stays uninitialised and the next call tries again.
    a.sin_port = 0;
    socklen_t len = sizeof a;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      throw std::runtime_error("cannot bind a closed port");
    return static_cast<int>(ntohs(a.sin_port));
  }();
  return port;
}

}  // namespace vorn::testing
