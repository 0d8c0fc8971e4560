#pragma once
// libmpv and the CA bundle, made ready once per device: opened and written on a thread of
// their own when warmUp() comes first (while the student still looks at a page that
// lists clips), else on the main thread by the first ready().
//
// Threading: warmUp(), ready() and the getters on the main thread. The warm-up's thread
// only opens the library and writes the CA file, and ready() waits for it to end before
// either is used; it never touches the log (its notes are told by ready()).
// Lifetime: the destructor waits for a warm-up still running and removes the CA file.

#include <future>
#include <string>

#include "backends/mpv/ca_bundle.h"
#include "backends/mpv/mpv_api.h"
#include "platform/log.h"

namespace vorn::backend {

class MpvLibrary {
 public:
  // `library`: the libmpv to open ("" for the system's); `extraCaPem`: the build's CA.
  MpvLibrary(platform::Log& log, std::string library, std::string extraCaPem);
  ~MpvLibrary();
  MpvLibrary(const MpvLibrary&) = delete;
  MpvLibrary& operator=(const MpvLibrary&) = delete;

  // Starts the loading on another thread, once; without a thread to spare, ready() loads.
  void warmUp();
  // Loads unless a warm-up did, waits for the warm-up, logs its notes; true when libmpv
  // was opened.
  bool ready();
  bool finished() const { return finished_; }
  bool loaded() const { return loaded_; }
  const MpvApi& api() const { return api_; }
  // The CA bundle's path, "" when none was written (valid once finished()).
  const std::string& caFile() const { return caFile_; }

 private:
  void load();

  platform::Log& log_;
  std::string library_, extraCaPem_;
  MpvApi api_;
  std::string caFile_;
  std::future<void> loading_;
  bool started_ = false, finished_ = false, loaded_ = false;
  LoadNotes notes_;  // told on the main thread
};

}  // namespace vorn::backend
