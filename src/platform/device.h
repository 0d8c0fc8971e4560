#pragma once
#include <cstdint>
#include <string>

namespace vorn::platform {

struct LocalDate {
  int year = 1970;
  int month = 1;  // 1..12
  int day = 1;    // 1..31
};

// Device and system services. Threading: main thread only.
class Device {
 public:
  virtual ~Device() = default;
  virtual std::string osDescription() = 0;
  // BCP 47 tag of the system language, e.g. "zh-TW", "zh-Hant-HK", "zh-CN", "en-US".
  virtual std::string systemLanguage() = 0;
  virtual LocalDate localDate() = 0;
  // Milliseconds since 1970-01-01 00:00 UTC.
  virtual std::int64_t utcMillis() = 0;
  // Uniform integer in [low, high).
  virtual int randomInt(int low, int high) = 0;
  // Opens an http or https URL in the browser; refuses (returns false) anything else.
  virtual bool openUrl(const std::string& url) = 0;
  virtual void quit() = 0;
  virtual void setRunInBackground(bool on) = 0;
};

}  // namespace vorn::platform
