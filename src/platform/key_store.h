#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace vorn::platform {

// The platform's secure store for small secrets of the app (raw bytes in a std::string).
// Threading: main thread only.
class KeyStore {
 public:
  virtual ~KeyStore() = default;
  virtual std::optional<std::string> load(std::string_view name) = 0;
  virtual bool store(std::string_view name, std::string_view secret) = 0;
};

}  // namespace vorn::platform
