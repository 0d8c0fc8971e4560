/*
 * Fills a table of libcurl function pointers through dlopen and dlsym. The first CurlApi::get call
 * builds one static Loaded, whose constructor opens the library, looks up the symbols and
 * initialises it, in that order. Later calls only read the stored outcome, so a failure is kept
 * with its reason and not tried again.
 */
#include "backends/curl/curl_api.h"

#include <dlfcn.h>

#include <type_traits>

namespace vorn::backend {

namespace {

struct Loaded {
  CurlApi api;
  bool ok = false;
  std::string why;

  Loaded() {
    // The soname of the libcurl the build was made against (its OpenSSL flavour).
    void* lib = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
      const char* e = dlerror();
      why = std::string("libcurl cannot be opened: ") + (e ? e : "unknown error");
      return;
    }
    // Set before the lookups because sym only ever clears it: the first missing symbol fills why,
    // and later ones leave that reason alone.
    ok = true;
    auto sym = [&](auto& fn, const char* symbol) {
      fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(lib, symbol));
      if (!fn && ok) {
        ok = false;
        why = std::string("libcurl lacks ") + symbol;
      }
    };
    sym(api.globalInit, "curl_global_init");
    sym(api.versionInfo, "curl_version_info");
    sym(api.easyInit, "curl_easy_init");
    sym(api.easySetopt, "curl_easy_setopt");
    sym(api.easyGetinfo, "curl_easy_getinfo");
    sym(api.easyStrerror, "curl_easy_strerror");
    sym(api.easyCleanup, "curl_easy_cleanup");
    sym(api.multiInit, "curl_multi_init");
    sym(api.multiAddHandle, "curl_multi_add_handle");
    sym(api.multiRemoveHandle, "curl_multi_remove_handle");
    sym(api.multiPerform, "curl_multi_perform");
    sym(api.multiInfoRead, "curl_multi_info_read");
    sym(api.multiTimeout, "curl_multi_timeout");
    sym(api.multiCleanup, "curl_multi_cleanup");
    sym(api.multiPoll, "curl_multi_poll");
    sym(api.slistAppend, "curl_slist_append");
    sym(api.slistFreeAll, "curl_slist_free_all");
    // Calls through the table only when every lookup succeeded, as a missing symbol leaves a null
    // pointer in it.
    if (ok && api.globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
      ok = false;
      why = "libcurl could not be initialised";
    }
    // No curl_global_cleanup: transfers may still be ending while static objects go.
  }
};

}  // namespace

const CurlApi* CurlApi::get(std::string* why) {
  static const Loaded loaded;  // once, thread-safe
  if (!loaded.ok && why) *why = loaded.why;
  return loaded.ok ? &loaded.api : nullptr;
}

}  // namespace vorn::backend
