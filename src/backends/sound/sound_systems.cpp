#include "backends/sound/sound_systems.h"

#include <cstdlib>
#include <system_error>

namespace vorn::backend {

namespace {

std::string value(const EnvLookup& env, const char* name) {
  const char* v = env(name);
  return v ? std::string(v) : std::string();
}

bool present(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::exists(p, ec);
}

// An absolute path of the machine under `root`.
std::filesystem::path under(const std::filesystem::path& root, const std::string& absolute) {
  return root / std::filesystem::path(absolute).relative_path();
}

bool hasPlaybackDevice(const std::filesystem::path& snd) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(snd, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // pcmC<card>D<device>p: a playback device.
    if (name.rfind("pcmC", 0) == 0 && !name.empty() && name.back() == 'p') return true;
  }
  return false;
}

}  // namespace

SoundSystems findSoundSystems(const EnvLookup& env, const std::filesystem::path& root) {
  SoundSystems s;
  const std::string runtime = value(env, "XDG_RUNTIME_DIR");
  const std::string pwRuntime = value(env, "PIPEWIRE_RUNTIME_DIR");
  // A remote named in the environment is taken as there; it may be a name, not a path.
  s.pipewire = !value(env, "PIPEWIRE_REMOTE").empty() ||
               (!pwRuntime.empty() && present(std::filesystem::path(pwRuntime) / "pipewire-0")) ||
               (!runtime.empty() && present(std::filesystem::path(runtime) / "pipewire-0"));
  s.pulse = !value(env, "PULSE_SERVER").empty() ||
            (!runtime.empty() && present(std::filesystem::path(runtime) / "pulse" / "native")) ||
            present(under(root, "/run/pulse/native")) || present(under(root, "/var/run/pulse/native"));
  // A configuration may send ALSA somewhere without a device file (a Bluetooth or network
  // sink): then the user chose it, and it is tried.
  const std::string home = value(env, "HOME");
  s.alsa = hasPlaybackDevice(under(root, "/dev/snd")) || present(under(root, "/etc/asound.conf")) ||
           (!home.empty() && present(std::filesystem::path(home) / ".asoundrc")) ||
           !value(env, "ALSA_CONFIG_PATH").empty();
  return s;
}

SoundSystems findSoundSystems() {
  return findSoundSystems([](const char* name) { return static_cast<const char*>(std::getenv(name)); });
}

std::string mpvAudioOutputs(const SoundSystems& s) {
  std::string out;
  if (s.pipewire) out += "pipewire,";
  if (s.pulse) out += "pulse,";
  if (s.alsa) out += "alsa,";
  return out + "null";
}

std::string sdlAudioDrivers(const SoundSystems& s) {
  std::string out;
  if (s.pipewire) out += "pipewire,";
  if (s.pulse) out += "pulseaudio,";
  if (s.alsa) out += "alsa,";
  if (!out.empty()) out.pop_back();
  return out;
}

}  // namespace vorn::backend
