#pragma once
// Test certificates made on the fly (a CA and server certificates for 127.0.0.1 and
// localhost) and a loopback HTTPS server whose replies a test sets.

#include <httplib.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vorn::testing {

// A temporary folder, removed with the object.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

struct PemPair {
  std::string certPem;
  std::string keyPem;
};

// When a certificate is valid, in seconds from now (negative: in the past).
struct CertValidity {
  long fromSeconds = -3600;
  long untilSeconds = 30L * 24 * 3600;
};

// A certificate authority with an EC P-256 key.
class TestCa {
 public:
  explicit TestCa(const std::string& commonName);
  ~TestCa();
  TestCa(const TestCa&) = delete;
  TestCa& operator=(const TestCa&) = delete;
  const std::string& certPem() const { return certPem_; }
  // A server certificate signed by this CA for the given names ("IP:127.0.0.1,DNS:localhost").
  PemPair issueServer(const std::string& commonName, const std::string& altNames = "IP:127.0.0.1,DNS:localhost",
                      CertValidity validity = {});

 private:
  void* key_ = nullptr;   // EVP_PKEY
  void* cert_ = nullptr;  // X509
  std::string certPem_;
  long serial_ = 1000;
};

// Sets (or, with nullopt, unsets) an environment variable and restores it when it goes.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::optional<std::string>& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

void writeFile(const std::filesystem::path& p, const std::string& text);
std::string readFile(const std::filesystem::path& p);

// An HTTPS server on 127.0.0.1 (a free port) answering every GET with `reply`.
class TestHttpsServer {
 public:
  struct Seen {
    std::string path;
    std::multimap<std::string, std::string> params;
    std::string param(const std::string& key) const {
      auto it = params.find(key);
      return it == params.end() ? std::string() : it->second;
    }
  };
  struct Reply {
    int status = 200;
    std::string body;
  };
  using Handler = std::function<Reply(const Seen&)>;

  TestHttpsServer(const PemPair& identity, const std::filesystem::path& dir, Handler handler);
  ~TestHttpsServer();
  int port() const { return port_; }
  std::string url() const { return "https://127.0.0.1:" + std::to_string(port_); }
  std::vector<Seen> requests() const;

 private:
  std::unique_ptr<httplib::SSLServer> server_;
  std::thread thread_;
  int port_ = 0;
  Handler handler_;
  mutable std::mutex mutex_;
  std::vector<Seen> seen_;
};

// A loopback port that refuses connections: bound by this process (never listened on)
// for as long as the process runs, so no parallel test can take it.
int closedPort();

}  // namespace vorn::testing
