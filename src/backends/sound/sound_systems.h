#pragma once
// Implements no seam: the sound-system probe behind mpv's and SDL's audio choices.
//
// Which sound systems this machine offers, found without opening any. The sound libraries
// print their complaints about a system that is not there straight to standard error
// (libasound: "ALSA lib ... cannot find card '0'", libpipewire: "can't load config
// client.conf"), whoever asked; so the mixer and mpv are only asked to try the systems
// whose server socket or device exists.
//
// Threading: pure functions of what they are given; findSoundSystems() reads the
// environment and the file system, cheaply (a few stat calls).

#include <filesystem>
#include <functional>
#include <string>

namespace vorn::backend {

struct SoundSystems {
  bool pipewire = false;  // a PipeWire server's socket
  bool pulse = false;     // a PulseAudio server's socket (PipeWire's pulse server included)
  bool alsa = false;      // an ALSA playback device, or an ALSA configuration of the user's
};

using EnvLookup = std::function<const char*(const char*)>;

// `env` and `root` (what absolute paths such as /dev/snd lie under) are there for tests.
SoundSystems findSoundSystems(const EnvLookup& env, const std::filesystem::path& root = "/");
SoundSystems findSoundSystems();

// mpv's "ao" list: the systems found in mpv's own order of preference, then "null", which
// plays the picture at its pace with the sound dropped.
std::string mpvAudioOutputs(const SoundSystems& s);
// SDL's audio driver list in the same order; "" when none is found.
std::string sdlAudioDrivers(const SoundSystems& s);

}  // namespace vorn::backend
