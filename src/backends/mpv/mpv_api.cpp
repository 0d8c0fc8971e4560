/*
 * Opens libmpv and fills the function table by symbol name, succeeding only when each listed
 * symbol resolves. The first library name that loads ends the search, and a missing symbol in it
 * does not lead to trying the next name.
 */
#include "backends/mpv/mpv_api.h"

#include <dlfcn.h>

#include <type_traits>
#include <vector>

namespace vorn::backend {

bool MpvApi::open(const std::string& name, std::string* why) {
  for (const std::string& n : name.empty() ? std::vector<std::string>{"libmpv.so.2", "libmpv.so"}
                                          : std::vector<std::string>{name}) {
    // Lazy binding: libmpv and the decoders it pulls in have tens of thousands of
    // symbols, and binding them all at once costs about 80 ms of the first clip's start.
    lib = dlopen(n.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (lib) break;
    *why = dlerror();
  }
  // With both default names failing, why holds the second one's error. It can also hold text after
  // a success on the second name, so it counts only when false is returned.
  if (!lib) return false;
  bool ok = true;
  // The cast takes its type from the member passed in. A miss does not stop the lookups, so why
  // names the last missing symbol.
  auto sym = [&](auto& fn, const char* symbol) {
    fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(lib, symbol));
    if (!fn) {
      ok = false;
      *why = std::string("libmpv lacks ") + symbol;
    }
  };
  sym(create, "mpv_create");
  sym(initialize, "mpv_initialize");
  sym(setOptionString, "mpv_set_option_string");
  sym(commandAsync, "mpv_command_async");
  sym(setPropertyAsync, "mpv_set_property_async");
  sym(observeProperty, "mpv_observe_property");
  sym(waitEvent, "mpv_wait_event");
  sym(setWakeupCallback, "mpv_set_wakeup_callback");
  sym(requestLogMessages, "mpv_request_log_messages");
  sym(terminateDestroy, "mpv_terminate_destroy");
  sym(errorString, "mpv_error_string");
  sym(renderCreate, "mpv_render_context_create");
  sym(renderSetUpdateCallback, "mpv_render_context_set_update_callback");
  sym(renderUpdate, "mpv_render_context_update");
  sym(renderRender, "mpv_render_context_render");
  sym(renderFree, "mpv_render_context_free");
  if (!ok) {
    dlclose(lib);
    lib = nullptr;
  }
  return ok;
}

}  // namespace vorn::backend
