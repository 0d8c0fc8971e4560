#pragma once
#include <string_view>

namespace vorn::platform {

// Diagnostic log: plain lines of text.
// Threading: main thread only. Never pass a password, its digest, a request URL that
// carries either, or profile content.
class Log {
 public:
  virtual ~Log() = default;
  virtual void info(std::string_view line) = 0;
  virtual void warn(std::string_view line) = 0;
};

}  // namespace vorn::platform
