#pragma once
// Implements: platform::KeyStore (platform/key_store.h): FileKeyStore,
// SecretServiceKeyStore, and DesktopKeyStore, which chooses between the two.
//
// Key stores of the desktop: the Secret Service (libsecret) when the desktop runs one,
// else files readable only by the user in the app's private directory.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "backends/files/dir_file_store.h"
#include "platform/key_store.h"
#include "platform/log.h"

namespace vorn::backend {

// Secrets as files "<dir>/<name>.key" (hex text), the folder 0700 and each file 0600.
// Names are restricted to letters, digits, '-' and '_'. A write replaces the file as a
// whole (temporary file, flush, rename).
class FileKeyStore : public platform::KeyStore {
 public:
  FileKeyStore(std::filesystem::path dir, platform::Log& log) : dir_(dir), log_(log), files_(std::move(dir)) {}
  std::optional<std::string> load(std::string_view name) override;
  bool store(std::string_view name, std::string_view secret) override;
  const std::filesystem::path& dir() const { return dir_; }

 private:
  std::optional<std::filesystem::path> pathOf(std::string_view name) const;
  std::filesystem::path dir_;
  platform::Log& log_;
  DirFileStore files_;  // whole-file writes: temporary file, flush, rename
};

// Secrets in the desktop's Secret Service, under the app's own schema.
class SecretServiceKeyStore : public platform::KeyStore {
 public:
  explicit SecretServiceKeyStore(platform::Log& log) : log_(log) {}
  std::optional<std::string> load(std::string_view name) override;
  bool store(std::string_view name, std::string_view secret) override;

 private:
  platform::Log& log_;
};

// Whether a Secret Service can be reached on the session bus, decided within `timeoutMs`
// (no bus, a bus that does not answer, or no service on it: false). Never starts a bus.
bool secretServiceAvailable(int timeoutMs = 800);

// The app's key store: on first use it looks for the Secret Service and, when there is
// none (or it refuses a secret), keeps the keys in a FileKeyStore with a warning.
class DesktopKeyStore : public platform::KeyStore {
 public:
  enum class Mode { Auto, FileOnly };
  DesktopKeyStore(std::filesystem::path fileDir, platform::Log& log, Mode mode = Mode::Auto);
  ~DesktopKeyStore() override;
  std::optional<std::string> load(std::string_view name) override;
  bool store(std::string_view name, std::string_view secret) override;
  // Where the keys went: "secret-service" or "file" ("" before first use).
  std::string backendName() const;

 private:
  void choose();
  FileKeyStore file_;
  platform::Log& log_;
  Mode mode_;
  bool chosen_ = false;
  std::unique_ptr<SecretServiceKeyStore> secret_;
  bool warnedFile_ = false;
  // Once per run (one store per run), on the first key kept in or read from a file.
  void warnFile();
};

std::string toHex(std::string_view raw);
std::optional<std::string> fromHex(std::string_view hex);

}  // namespace vorn::backend
