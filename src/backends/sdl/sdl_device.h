#pragma once
// Device and system services of a desktop: OS description, system language, clocks,
// random numbers, the browser and quitting.

#include <functional>
#include <random>
#include <string>

#include "platform/device.h"
#include "platform/log.h"

namespace vorn::backend {

class SdlDevice : public platform::Device {
 public:
  // Hands a URL to the desktop's browser; true when it was handed over.
  using UrlOpener = std::function<bool(const std::string& url)>;

  // `opener` defaults to SDL_OpenURL; tests pass their own.
  explicit SdlDevice(platform::Log& log, UrlOpener opener = {});

  std::string osDescription() override;
  std::string systemLanguage() override;
  platform::LocalDate localDate() override;
  std::int64_t utcMillis() override;
  int randomInt(int low, int high) override;
  bool openUrl(const std::string& url) override;
  void quit() override { quitRequested_ = true; }
  void setRunInBackground(bool on) override { runInBackground_ = on; }

  bool quitRequested() const { return quitRequested_; }
  bool runInBackground() const { return runInBackground_; }

  // True for an absolute http or https URL with a host and no spaces or control
  // characters: the only addresses the app hands to the browser.
  static bool isWebUrl(const std::string& url);

 private:
  platform::Log& log_;
  UrlOpener opener_;
  std::mt19937 rng_;
  bool quitRequested_ = false;
  bool runInBackground_ = false;
};

}  // namespace vorn::backend
