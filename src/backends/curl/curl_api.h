#pragma once
// libcurl, opened at run time when the first transfer starts. Linked in, it and the
// libraries it pulls (TLS, Kerberos, LDAP, SSH, IDN, ...) would be loaded and set up
// before main() at every start, about 8 ms, although the first screen needs no network
// until the student signs in.

#include <curl/curl.h>

#include <string>

namespace vorn::backend {

struct CurlApi {
  decltype(&curl_global_init) globalInit = nullptr;
  decltype(&curl_version_info) versionInfo = nullptr;
  decltype(&curl_easy_init) easyInit = nullptr;
  decltype(&curl_easy_setopt) easySetopt = nullptr;
  decltype(&curl_easy_getinfo) easyGetinfo = nullptr;
  decltype(&curl_easy_strerror) easyStrerror = nullptr;
  decltype(&curl_easy_cleanup) easyCleanup = nullptr;
  decltype(&curl_multi_init) multiInit = nullptr;
  decltype(&curl_multi_add_handle) multiAddHandle = nullptr;
  decltype(&curl_multi_remove_handle) multiRemoveHandle = nullptr;
  decltype(&curl_multi_perform) multiPerform = nullptr;
  decltype(&curl_multi_info_read) multiInfoRead = nullptr;
  decltype(&curl_multi_timeout) multiTimeout = nullptr;
  decltype(&curl_multi_cleanup) multiCleanup = nullptr;
  decltype(&curl_multi_poll) multiPoll = nullptr;
  decltype(&curl_slist_append) slistAppend = nullptr;
  decltype(&curl_slist_free_all) slistFreeAll = nullptr;

  // The library, opened and initialised once (curl_global_init) on the first call, which
  // must come from the main thread; nullptr, with the reason in `why`, where it cannot be
  // opened. It stays loaded until the process ends.
  static const CurlApi* get(std::string* why = nullptr);
};

}  // namespace vorn::backend
