/*
 * Joins the first system certificate file that really holds a certificate with the extra CA and
 * writes both to a fresh temporary file. A missing system store only adds a warning, and the extra
 * CA is still written. Only a failure to create the file gives an empty path; a short write keeps
 * the path and adds a note.
 */
#include "backends/mpv/ca_bundle.h"

#include <openssl/x509.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "backends/curl/curl_api.h"

namespace vorn::backend {

namespace {

std::string readWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The system's CA bundle as the HTTP client finds it: curl's built-in bundle, else
// OpenSSL's (SSL_CERT_FILE or its default file).
std::string systemCaPem(std::string* source) {
  std::vector<std::string> candidates;
  // The age is tested before cainfo is read, as an older libcurl returns a shorter struct without
  // that field.
  if (const CurlApi* curl = CurlApi::get())
    if (const curl_version_info_data* v = curl->versionInfo(CURLVERSION_NOW); v && v->age >= 9 && v->cainfo)
      candidates.emplace_back(v->cainfo);
  if (const char* env = std::getenv(X509_get_default_cert_file_env())) candidates.emplace_back(env);
  candidates.emplace_back(X509_get_default_cert_file());
  for (const auto& c : candidates) {
    std::string pem = readWhole(c);
    if (pem.find("-----BEGIN CERTIFICATE-----") != std::string::npos) {
      *source = c;
      return pem;
    }
  }
  return {};
}

}  // namespace

std::string writeCaBundle(const std::string& extraCaPem, LoadNotes& notes) {
  std::string source;
  std::string pem = systemCaPem(&source);
  if (pem.empty())
    notes.emplace_back(true, "video: the system's CA certificates were not found; only the build's CA is trusted");
  // Without this newline the last END line and the next BEGIN line would run together.
  if (!pem.empty() && pem.back() != '\n') pem += '\n';
  pem += extraCaPem;
  std::error_code ec;
  std::string dir = std::filesystem::temp_directory_path(ec).string();
  if (ec || dir.empty()) dir = "/tmp";
  std::string tmpl = dir + "/vorn-video-ca-XXXXXX";
  // mkstemp replaces the X's in place, so it needs a writable, null-terminated copy.
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back('\0');
  const int fd = mkstemp(name.data());  // 0600
  if (fd < 0) {
    notes.emplace_back(true, "video: cannot write the CA bundle; streams over HTTPS will not play");
    return {};
  }
  size_t done = 0;
  // write may take fewer bytes than asked; done marks where the next call resumes.
  while (done < pem.size()) {
    const ssize_t n = ::write(fd, pem.data() + done, pem.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  if (done != pem.size()) notes.emplace_back(true, "video: the CA bundle was written incompletely");
  return name.data();
}

}  // namespace vorn::backend
