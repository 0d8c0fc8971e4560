#include "backends/curl/curl_transport.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cctype>
#include <string_view>
#include <cstring>

namespace vorn::backend {

namespace {

std::vector<X509*> readCertificates(const std::string& pem, bool* junk) {
  std::vector<X509*> out;
  *junk = false;
  if (pem.find_first_not_of(" \t\r\n") == std::string::npos) return out;
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  if (!bio) return out;
  while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) out.push_back(cert);
  // The loop ends at the end of the text (PEM_R_NO_START_LINE) or at a damaged entry.
  const unsigned long err = ERR_peek_last_error();
  if (err && !(ERR_GET_LIB(err) == ERR_LIB_PEM && ERR_GET_REASON(err) == PEM_R_NO_START_LINE)) *junk = true;
  ERR_clear_error();
  BIO_free(bio);
  return out;
}

bool isPlainHttp(const std::string& url) {
  if (url.size() < 7) return false;
  for (size_t i = 0; i < 7; ++i)
    if (std::tolower(static_cast<unsigned char>(url[i])) != "http://"[i]) return false;
  return true;
}

}  // namespace

CurlTransport::CurlTransport(platform::Log& log, const std::string& extraCaPem, platform::HttpLimits limits)
    : log_(log), limits_(limits) {
  bool junk = false;
  extraCerts_ = readCertificates(extraCaPem, &junk);
  if (junk) log_.warn("HTTP: part of the build's extra CA certificates could not be read and is ignored");
}

bool CurlTransport::ensureCurl() {
  if (curl_ || curlTried_) return curl_ != nullptr;
  curlTried_ = true;
  std::string why;
  curl_ = CurlApi::get(&why);
  if (!curl_) {
    curlError_ = "HTTP: " + why;
    log_.warn(curlError_);
    return false;
  }
  multi_ = curl_->multiInit();
  const curl_version_info_data* info = curl_->versionInfo(CURLVERSION_NOW);
  canAddCerts_ = info && info->ssl_version && std::strstr(info->ssl_version, "OpenSSL") != nullptr;
  if (!extraCerts_.empty() && !canAddCerts_) {
    log_.warn("HTTP: this libcurl does not use OpenSSL; the build's extra CA certificates are not trusted");
  }
  return true;
}

CurlTransport::Transfer::~Transfer() {
  if (requestHeaders) curl->slistFreeAll(requestHeaders);
}

CurlTransport::~CurlTransport() {
  for (auto& [id, t] : transfers_) {
    curl_->multiRemoveHandle(multi_, t->easy);
    curl_->easyCleanup(t->easy);
  }
  transfers_.clear();
  if (multi_) curl_->multiCleanup(multi_);
  for (X509* c : extraCerts_) X509_free(c);
}

size_t CurlTransport::onData(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  // The announced length is refused up front (CURLOPT_MAXFILESIZE_LARGE); this catches a
  // reply that announces none, or whose decoded size is larger than it said.
  if (n > t->maxBytes - std::min<std::uint64_t>(t->body.size(), t->maxBytes)) {
    t->tooLarge = true;
    std::string().swap(t->body);
    return 0;  // anything but n aborts the transfer
  }
  if (t->body.empty()) {
    // One buffer of the announced length (within the cap), instead of growing by copies.
    curl_off_t length = -1;
    if (t->curl->easyGetinfo(t->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length > 0 &&
        static_cast<std::uint64_t>(length) <= t->maxBytes)
      t->body.reserve(static_cast<size_t>(length));
  }
  t->body.append(data, n);
  return n;
}

size_t CurlTransport::onHeader(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::string_view line(data, size * count);
  if (line.rfind("HTTP/", 0) == 0) {
    t->replyHeaders.clear();  // a new reply (after a 100 Continue, say) starts over
    return size * count;
  }
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos || colon == 0) return size * count;
  std::string name(line.substr(0, colon));
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' ')) value.remove_suffix(1);
  if (t->replyHeaders.size() < 100) t->replyHeaders.push_back({std::move(name), std::string(value)});
  return size * count;
}

CURLcode CurlTransport::onSslContext(CURL*, void* sslCtx, void* user) {
  auto* self = static_cast<CurlTransport*>(user);
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslCtx));
  if (!store) return CURLE_SSL_CERTPROBLEM;
  // The store may be curl's cached one, shared by later connections; adding a
  // certificate that is already there is harmless.
  for (X509* cert : self->extraCerts_) X509_STORE_add_cert(store, cert);
  ERR_clear_error();
  return CURLE_OK;
}

platform::HttpRequestId CurlTransport::start(const std::string& url) { return start(url, {}); }

platform::HttpRequestId CurlTransport::start(const std::string& url, const std::vector<platform::HttpHeader>& headers) {
  return begin(url, headers, limits_.maxReplyBytes);
}

platform::HttpRequestId CurlTransport::startDownload(const std::string& url,
                                                     const std::vector<platform::HttpHeader>& headers) {
  return begin(url, headers, limits_.maxDownloadBytes);
}

platform::HttpRequestId CurlTransport::begin(const std::string& url, const std::vector<platform::HttpHeader>& headers,
                                             std::uint64_t maxBytes) {
  const platform::HttpRequestId id = next_++;
  auto t = std::make_unique<Transfer>();
  t->id = id;
  t->maxBytes = std::max<std::uint64_t>(1, maxBytes);
  if (isPlainHttp(url)) {
    // curl would refuse it too (CURLOPT_PROTOCOLS_STR), in words the student cannot tell
    // from any other fault.
    ready_.push_back({id, "plain http refused: only https addresses are fetched", 0, {}, platform::HttpFailure::Insecure});
    return id;
  }
  if (!ensureCurl()) {
    ready_.push_back({id, curlError_, 0, {}, platform::HttpFailure::Other});
    return id;
  }
  t->curl = curl_;
  t->easy = curl_->easyInit();
  if (!t->easy || !multi_) {
    if (t->easy) curl_->easyCleanup(t->easy);
    ready_.push_back({id, "HTTP: cannot start a transfer", 0, {}, platform::HttpFailure::Other});
    return id;
  }
  CURL* e = t->easy;
  auto set = [&](CURLoption option, auto value) { curl_->easySetopt(e, option, value); };
  set(CURLOPT_URL, url.c_str());
  // Every address the app fetches carries a password digest, a device identifier or the
  // school's content: never in clear. Redirects are not followed; should that change, they
  // stay on https as well.
  set(CURLOPT_PROTOCOLS_STR, "https");
  set(CURLOPT_REDIR_PROTOCOLS_STR, "https");
  set(CURLOPT_FOLLOWLOCATION, 0L);
  set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(std::min<std::uint64_t>(t->maxBytes, INT64_MAX)));
  set(CURLOPT_HTTPGET, 1L);
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_ERRORBUFFER, t->error);
  set(CURLOPT_WRITEFUNCTION, &CurlTransport::onData);
  set(CURLOPT_WRITEDATA, t.get());
  set(CURLOPT_HEADERFUNCTION, &CurlTransport::onHeader);
  set(CURLOPT_HEADERDATA, t.get());
  for (const auto& h : headers) {
    // A header name or value with a line break would add header lines of its own.
    if (h.name.empty() || h.name.find_first_of(":\r\n") != std::string::npos ||
        h.value.find_first_of("\r\n") != std::string::npos)
      continue;
    t->requestHeaders = curl_->slistAppend(t->requestHeaders, (h.name + ": " + h.value).c_str());
    std::string lower = h.name;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower == "if-none-match" || lower == "if-modified-since") t->conditional = true;
  }
  if (t->requestHeaders) set(CURLOPT_HTTPHEADER, t->requestHeaders);
  set(CURLOPT_USERAGENT, "vorn-course-app/1.4.1");
  // gzip only: a server that compresses each reply as it goes spends far longer on brotli
  // (cpp-httplib's, at its best quality: 170 ms for a month of 1,000 calendar notes, 79 KB,
  // against 3 ms for gzip), for a few bytes less.
  set(CURLOPT_ACCEPT_ENCODING, "gzip");
  // A server that accepts and then goes silent must not hold the app for ever, and a long
  // download on a slow but living line must still complete: a connect time-out and a
  // low-speed rule, no total time-out.
  set(CURLOPT_CONNECTTIMEOUT, static_cast<long>(std::max(1, limits_.connectTimeoutSeconds)));
  set(CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(std::max(1, limits_.lowSpeedBytesPerSecond)));
  set(CURLOPT_LOW_SPEED_TIME, static_cast<long>(std::max(1, limits_.lowSpeedSeconds)));
  set(CURLOPT_TIMEOUT, 0L);
  // Verification is never switched off.
  set(CURLOPT_SSL_VERIFYPEER, 1L);
  set(CURLOPT_SSL_VERIFYHOST, 2L);
  // Without a CA path curl may cache the parsed system bundle between connections;
  // with one, every new connection re-reads the certificates (tens of milliseconds).
  set(CURLOPT_CAPATH, nullptr);
  if (canAddCerts_ && !extraCerts_.empty()) {
    set(CURLOPT_SSL_CTX_FUNCTION, &CurlTransport::onSslContext);
    set(CURLOPT_SSL_CTX_DATA, this);
  }
  if (curl_->multiAddHandle(multi_, e) != CURLM_OK) {
    curl_->easyCleanup(e);
    ready_.push_back({id, "HTTP: cannot start a transfer", 0, {}, platform::HttpFailure::Other});
    return id;
  }
  transfers_.emplace(id, std::move(t));
  return id;
}

void CurlTransport::cancel(platform::HttpRequestId id) {
  auto it = transfers_.find(id);
  if (it != transfers_.end()) {
    curl_->multiRemoveHandle(multi_, it->second->easy);
    curl_->easyCleanup(it->second->easy);
    transfers_.erase(it);
  }
  std::erase_if(ready_, [&](const platform::HttpCompletion& c) { return c.id == id; });
}

platform::HttpFailure CurlTransport::failureOf(CURLcode code) {
  using F = platform::HttpFailure;
  switch (code) {
    case CURLE_OK:
      return F::None;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
      return F::CannotConnect;
    case CURLE_OPERATION_TIMEDOUT:  // connect time-out and the low-speed rule alike
      return F::TimedOut;
    case CURLE_PEER_FAILED_VERIFICATION:  // unknown issuer, expired, wrong host name
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
      return F::Certificate;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_USE_SSL_FAILED:
      return F::SecureChannel;
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_HTTP3:
      return F::ConnectionLost;
    case CURLE_FILESIZE_EXCEEDED:  // the announced length is past the cap
      return F::TooLarge;
    default:
      return F::Other;
  }
}

platform::HttpFailure CurlTransport::failureOfVerifyResult(long verifyResult) {
  // A trusted certificate outside its dates: the server's, or one of its chain's.
  if (verifyResult == X509_V_ERR_CERT_NOT_YET_VALID || verifyResult == X509_V_ERR_CERT_HAS_EXPIRED)
    return platform::HttpFailure::CertificateDate;
  return platform::HttpFailure::Certificate;
}

void CurlTransport::finish(Transfer& t, CURLcode code, std::vector<platform::HttpCompletion>& out) {
  platform::HttpCompletion c;
  c.id = t.id;
  long status = 0;
  curl_->easyGetinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
  c.status = static_cast<int>(status);
  if (t.tooLarge || code == CURLE_FILESIZE_EXCEEDED) {
    c.error = "the reply is larger than " + std::to_string(t.maxBytes) + " bytes";
    c.failure = platform::HttpFailure::TooLarge;
  } else if (code != CURLE_OK) {
    c.error = t.error[0] ? std::string(t.error) : std::string(curl_->easyStrerror(code));
    while (!c.error.empty() && (c.error.back() == '\n' || c.error.back() == ' ')) c.error.pop_back();
    c.failure = failureOf(code);
    long verify = X509_V_OK;
    if (c.failure == platform::HttpFailure::Certificate &&
        curl_->easyGetinfo(t.easy, CURLINFO_SSL_VERIFYRESULT, &verify) == CURLE_OK)
      c.failure = failureOfVerifyResult(verify);
  } else if (status == 304 && t.conditional) {
    c.headers = std::move(t.replyHeaders);  // not modified: the caller's copy stands
  } else if (status < 200 || status > 299) {
    c.error = "HTTP error " + std::to_string(status);
    c.failure = platform::HttpFailure::HttpStatus;
  } else {
    c.body = std::move(t.body);
    c.headers = std::move(t.replyHeaders);
  }
  out.push_back(std::move(c));
}

void CurlTransport::perform() {
  int running = 0;
  curl_->multiPerform(multi_, &running);
  int left = 0;
  while (CURLMsg* msg = curl_->multiInfoRead(multi_, &left)) {
    if (msg->msg != CURLMSG_DONE) continue;
    CURL* easy = msg->easy_handle;
    const CURLcode code = msg->data.result;
    auto it = std::find_if(transfers_.begin(), transfers_.end(), [&](auto& kv) { return kv.second->easy == easy; });
    if (it == transfers_.end()) continue;
    finish(*it->second, code, ready_);
    curl_->multiRemoveHandle(multi_, easy);
    curl_->easyCleanup(easy);
    transfers_.erase(it);
  }
}

void CurlTransport::poll(std::vector<platform::HttpCompletion>& out) {
  if (!transfers_.empty()) perform();
  for (auto& c : ready_) out.push_back(std::move(c));
  ready_.clear();
}

void CurlTransport::transferFor(double seconds) {
  using Clock = std::chrono::steady_clock;
  const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  while (!transfers_.empty()) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    if (ms <= 0) return;
    int events = 0;
    curl_->multiPoll(multi_, nullptr, 0, static_cast<int>(ms), &events);
    perform();
  }
}

std::optional<platform::HttpProgress> CurlTransport::progress(platform::HttpRequestId id) const {
  auto it = transfers_.find(id);
  if (it == transfers_.end()) return std::nullopt;
  platform::HttpProgress p;
  p.received = it->second->body.size();
  curl_off_t length = -1;
  if (curl_->easyGetinfo(it->second->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0)
    p.total = length;
  return p;
}

long CurlTransport::suggestedWaitMs() {
  long ms = -1;
  if (multi_) curl_->multiTimeout(multi_, &ms);
  return ms;
}

}  // namespace vorn::backend
