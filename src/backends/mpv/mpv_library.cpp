#include "backends/mpv/mpv_library.h"

#include <cstdio>
#include <system_error>
#include <utility>

namespace vorn::backend {

MpvLibrary::MpvLibrary(platform::Log& log, std::string library, std::string extraCaPem)
    : log_(log), library_(std::move(library)), extraCaPem_(std::move(extraCaPem)) {}

MpvLibrary::~MpvLibrary() {
  if (loading_.valid()) loading_.wait();
  if (!caFile_.empty()) std::remove(caFile_.c_str());
  // libmpv stays mapped: its threads are gone, but unloading decoders at exit gains nothing.
}

void MpvLibrary::warmUp() {
  if (started_) return;
  started_ = true;
  // About 60 ms of mapping and relocating libmpv and the hundreds of libraries it pulls
  // in, while the student still looks at the page. The log is not touched from there.
  try {
    loading_ = std::async(std::launch::async, [this] { load(); });
  } catch (const std::system_error&) {
    started_ = false;  // no thread to spare: the first playback loads it
  }
}

bool MpvLibrary::ready() {
  if (!started_) {
    started_ = true;
    load();
  }
  if (!finished_) {
    if (loading_.valid()) loading_.get();
    finished_ = true;
    for (const auto& [warning, line] : notes_) warning ? log_.warn(line) : log_.info(line);
    notes_.clear();
  }
  return loaded_;
}

void MpvLibrary::load() {
  std::string why;
  if (!api_.open(library_, &why)) {
    notes_.emplace_back(true, "video: libmpv could not be loaded: " + why);
    return;
  }
  caFile_ = writeCaBundle(extraCaPem_, notes_);
  loaded_ = true;
}

}  // namespace vorn::backend
