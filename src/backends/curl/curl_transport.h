#pragma once
// Implements: platform::HttpTransport (platform/http.h).
//
// HTTP GET transport on libcurl's multi interface, driven by poll() once a frame: no
// blocking call and no thread of our own.
//
// - Certificates are always verified (peer and host name), against the system's CA store
//   plus the extra CA certificates of the build, which are added to each new TLS
//   context's certificate store (so both are trusted; a CA blob would replace the
//   system's). curl's CA cache stays on, and one multi handle keeps connections alive.
// - Every transfer has a connect time-out and a low-speed limit (HttpLimits), never a
//   limit on its total time.
// - A transfer that fails reports curl's error text and the kind of failure; a certificate
//   refused for its dates alone (not yet valid, expired) is told apart from an untrusted
//   one, as it mostly means that the device's clock is wrong. A reply with
//   a status outside 200..299 is a transport error too, "HTTP error <status>" (kind
//   HttpStatus), with the status kept; its body is dropped.
// - Every reply body has a cap (HttpLimits: an API reply, or a download's larger one). A
//   reply that announces more is refused before its body comes; one that does not say
//   (chunked, compressed) is aborted as soon as the bytes received pass the cap. Either is
//   TooLarge, and what arrived is dropped.
// - Only https, never plain http; redirects are not followed (and could lead nowhere
//   else). URLs are never logged (some carry a password digest).
// - Reply headers are collected (names in lower case) and the body buffer is reserved
//   from Content-Length, so a large download is not copied while it grows. A 304 reply
//   to a conditional request is a success with an empty body.
// - libcurl itself is opened when the first transfer starts (CurlApi).

#include <curl/curl.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "backends/curl/curl_api.h"
#include "platform/http.h"
#include "platform/log.h"

typedef struct x509_st X509;

namespace vorn::backend {

class CurlTransport : public platform::HttpTransport {
 public:
  // `extraCaPem`: PEM text of CA certificates trusted besides the system's; may be empty.
  CurlTransport(platform::Log& log, const std::string& extraCaPem, platform::HttpLimits limits = {});
  ~CurlTransport() override;
  CurlTransport(const CurlTransport&) = delete;
  CurlTransport& operator=(const CurlTransport&) = delete;

  platform::HttpRequestId start(const std::string& url) override;
  platform::HttpRequestId start(const std::string& url, const std::vector<platform::HttpHeader>& headers) override;
  platform::HttpRequestId startDownload(const std::string& url, const std::vector<platform::HttpHeader>& headers) override;
  std::optional<platform::HttpProgress> progress(platform::HttpRequestId id) const override;
  void cancel(platform::HttpRequestId id) override;
  void poll(std::vector<platform::HttpCompletion>& out) override;
  bool busy() const override { return !transfers_.empty() || !ready_.empty(); }

  // The kind of failure of a curl result code (None for CURLE_OK).
  static platform::HttpFailure failureOf(CURLcode code);
  // The kind of a certificate failure by OpenSSL's verify result (CURLINFO_SSL_VERIFYRESULT):
  // CertificateDate for a certificate not yet valid or expired, else Certificate.
  static platform::HttpFailure failureOfVerifyResult(long verifyResult);

  // Number of extra CA certificates read from the build's PEM.
  size_t extraCaCount() const { return extraCerts_.size(); }
  // Moves the transfers in flight on for up to `seconds` (the idle rest of a frame):
  // waits for their sockets and reads what arrives, so a download is not held to one
  // read a frame. Completions wait for the next poll(). Returns at once when no transfer
  // is in flight.
  void transferFor(double seconds);
  // Milliseconds the frame loop may wait before curl wants to be polled again (< 0: no
  // timer pending). A hint only; polling earlier is always fine.
  long suggestedWaitMs();

 private:
  struct Transfer {
    platform::HttpRequestId id = 0;
    CURL* easy = nullptr;
    std::string body;
    char error[CURL_ERROR_SIZE] = {};
    curl_slist* requestHeaders = nullptr;
    bool conditional = false;
    std::uint64_t maxBytes = 0;  // the reply body's cap
    bool tooLarge = false;       // aborted by the cap while the body arrived
    std::vector<platform::HttpHeader> replyHeaders;
    const CurlApi* curl = nullptr;
    ~Transfer();
  };
  static size_t onData(char* data, size_t size, size_t count, void* user);
  static size_t onHeader(char* data, size_t size, size_t count, void* user);
  static CURLcode onSslContext(CURL* easy, void* sslCtx, void* user);
  platform::HttpRequestId begin(const std::string& url, const std::vector<platform::HttpHeader>& headers,
                                std::uint64_t maxBytes);
  void finish(Transfer& t, CURLcode code, std::vector<platform::HttpCompletion>& out);
  // Runs the transfers and keeps the finished ones in ready_.
  void perform();
  bool ensureCurl();

  platform::Log& log_;
  platform::HttpLimits limits_;
  const CurlApi* curl_ = nullptr;
  bool curlTried_ = false;
  std::string curlError_;
  CURLM* multi_ = nullptr;
  std::map<platform::HttpRequestId, std::unique_ptr<Transfer>> transfers_;
  std::vector<platform::HttpCompletion> ready_;  // finished (or failed to start), not yet polled
  std::vector<X509*> extraCerts_;
  bool canAddCerts_ = false;
  platform::HttpRequestId next_ = 1;
};

}  // namespace vorn::backend
