/*
 * Answers questions about the machine by asking the system at each call: uname and the os-release
 * files, SDL's locale list, the system clocks. Between calls the code keeps a random engine,
 * seeded once at construction and advanced by randomInt. openUrl hands an address to the opener
 * only after isWebUrl accepts it; a refusal or a failed start is logged and returns false.
 */
#include "backends/sdl/sdl_device.h"

#include <SDL.h>
#include <sys/utsname.h>

#include <array>
#include <cctype>
#include <chrono>
#include <ctime>
#include <fstream>

namespace vorn::backend {

namespace {

std::mt19937 seededEngine() {
  // Eight random words go through seed_seq to fill the engine's large state; a single 32-bit seed
  // could start it in at most 2^32 ways.
  std::random_device rd;
  std::array<std::uint32_t, 8> seed{};
  for (auto& s : seed) s = rd();
  std::seed_seq seq(seed.begin(), seed.end());
  return std::mt19937(seq);
}

// PRETTY_NAME of /etc/os-release, unquoted; empty when unknown.
std::string distributionName() {
  for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
      if (line.rfind("PRETTY_NAME=", 0) != 0) continue;
      std::string v = line.substr(12);
      // Quotes go only as a matching pair; the size test keeps a lone quote from counting as both
      // ends.
      if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.substr(1, v.size() - 2);
      return v;
    }
  }
  return {};
}

}  // namespace

SdlDevice::SdlDevice(platform::Log& log, UrlOpener opener)
    : log_(log), opener_(std::move(opener)), rng_(seededEngine()) {
  if (!opener_) opener_ = [](const std::string& url) { return SDL_OpenURL(url.c_str()) == 0; };
}

std::string SdlDevice::osDescription() {
  // "Debian GNU/Linux 12 (bookworm) / Linux 6.1.0-18-amd64 x86_64"
  std::string kernel;
  utsname u{};
  if (::uname(&u) == 0) kernel = std::string(u.sysname) + " " + u.release + " " + u.machine;
  else kernel = SDL_GetPlatform();
  const std::string distro = distributionName();
  return distro.empty() ? kernel : distro + " / " + kernel;
}

std::string SdlDevice::systemLanguage() {
  // SDL reads the desktop's preferred locales (LANGUAGE, LC_ALL, LANG... on Unix).
  std::string tag;
  if (SDL_Locale* locales = SDL_GetPreferredLocales()) {
    // The list ends with an entry whose language is null, so this test also covers an empty list.
    // "pt" with country "BR" gives "pt-BR", without a country just "pt".
    if (locales[0].language) {
      tag = locales[0].language;
      if (locales[0].country) tag += std::string("-") + locales[0].country;
    }
    SDL_free(locales);
  }
  return tag;
}

platform::LocalDate SdlDevice::localDate() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
}

std::int64_t SdlDevice::utcMillis() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

int SdlDevice::randomInt(int low, int high) {
  // The upper end is excluded: (0, 3) gives 0, 1 or 2. An empty range returns low, since the
  // distribution needs its first bound not above its second.
  if (high <= low) return low;
  return std::uniform_int_distribution<int>(low, high - 1)(rng_);
}

bool SdlDevice::isWebUrl(const std::string& url) {
  auto startsWithNoCase = [&](std::string_view prefix) {
    if (url.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
      if (std::tolower(static_cast<unsigned char>(url[i])) != prefix[i]) return false;
    return true;
  };
  size_t rest = 0;
  if (startsWithNoCase("https://")) rest = 8;
  else if (startsWithNoCase("http://")) rest = 7;
  else return false;
  if (url.size() <= rest || url[rest] == '/') return false;  // no host
  for (const char c : url) {
    // Without the cast, a UTF-8 byte could be a negative char and be refused like a control
    // character.
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7f) return false;
  }
  return true;
}

bool SdlDevice::openUrl(const std::string& url) {
  if (!isWebUrl(url)) {
    // Only the scheme is logged: the rest may be anything the server sent.
    const auto colon = url.find(':');
    log_.warn("refused to open an address that is not http or https (scheme '" +
              (colon == std::string::npos || colon > 16 ? std::string("none") : url.substr(0, colon)) + "')");
    return false;
  }
  if (!opener_(url)) {
    log_.warn(std::string("the browser could not be started: ") + SDL_GetError());
    return false;
  }
  return true;
}

}  // namespace vorn::backend
