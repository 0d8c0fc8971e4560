#pragma once
// The library loader: the part of libmpv's API the backend uses, resolved with dlopen at
// run time, so that starting the app never maps libmpv or the decoders it pulls in.
//
// Threading: open() may run on any one thread; once it returned, the table is read-only.
// Lifetime: libmpv stays mapped once opened (unloading decoders at exit gains nothing).

#include <mpv/client.h>
#include <mpv/render.h>

#include <string>

namespace vorn::backend {

// The part of libmpv's API the backend uses.
struct MpvApi {
  void* lib = nullptr;
  decltype(&mpv_create) create = nullptr;
  decltype(&mpv_initialize) initialize = nullptr;
  decltype(&mpv_set_option_string) setOptionString = nullptr;
  decltype(&mpv_command_async) commandAsync = nullptr;
  decltype(&mpv_set_property_async) setPropertyAsync = nullptr;
  decltype(&mpv_observe_property) observeProperty = nullptr;
  decltype(&mpv_wait_event) waitEvent = nullptr;
  decltype(&mpv_set_wakeup_callback) setWakeupCallback = nullptr;
  decltype(&mpv_request_log_messages) requestLogMessages = nullptr;
  decltype(&mpv_terminate_destroy) terminateDestroy = nullptr;
  decltype(&mpv_error_string) errorString = nullptr;
  decltype(&mpv_render_context_create) renderCreate = nullptr;
  decltype(&mpv_render_context_set_update_callback) renderSetUpdateCallback = nullptr;
  decltype(&mpv_render_context_update) renderUpdate = nullptr;
  decltype(&mpv_render_context_render) renderRender = nullptr;
  decltype(&mpv_render_context_free) renderFree = nullptr;

  // Opens `name`, or libmpv.so.2 then libmpv.so when it is empty; false with the reason
  // in `why` when no library loads or one lacks a symbol.
  bool open(const std::string& name, std::string* why);
};

}  // namespace vorn::backend
