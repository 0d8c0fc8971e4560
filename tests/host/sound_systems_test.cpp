// Which sound systems the host offers mpv and SDL: only those whose server socket or
// device is there, read from a made-up machine (environment and folders).
#include <gtest/gtest.h>

#include <map>

#include "backends/sound/sound_systems.h"
#include "tls_fixture.h"

namespace vorn::backend {
namespace {

struct Machine {
  std::map<std::string, std::string> env;  // "$ROOT" in a value is the machine's folder
  std::vector<std::string> files;          // under the machine's folder
  std::string mpv;
  std::string sdl;
};

TEST(SoundSystems, OnlyTheSystemsThatAreThereAreTried) {
  const Machine machines[] = {
      {{}, {}, "null", ""},
      {{{"XDG_RUNTIME_DIR", "$ROOT/run/user/1000"}}, {}, "null", ""},
      // A desktop with PipeWire and its pulse server, and a sound card.
      {{{"XDG_RUNTIME_DIR", "$ROOT/run/user/1000"}},
       {"run/user/1000/pipewire-0", "run/user/1000/pulse/native", "dev/snd/pcmC0D0p", "dev/snd/controlC0"},
       "pipewire,pulse,alsa,null",
       "pipewire,pulseaudio,alsa"},
      {{{"XDG_RUNTIME_DIR", "$ROOT/run/user/1000"}}, {"run/user/1000/pulse/native"}, "pulse,null", "pulseaudio"},
      {{{"PIPEWIRE_RUNTIME_DIR", "$ROOT/pw"}}, {"pw/pipewire-0"}, "pipewire,null", "pipewire"},
      {{{"PIPEWIRE_REMOTE", "pipewire-1"}}, {}, "pipewire,null", "pipewire"},
      {{{"PULSE_SERVER", "tcp:10.0.0.2"}}, {}, "pulse,null", "pulseaudio"},
      {{}, {"run/pulse/native"}, "pulse,null", "pulseaudio"},
      // A card that only records is no output; a bare ALSA machine with a playback device is.
      {{}, {"dev/snd/pcmC0D0c", "dev/snd/controlC0", "dev/snd/timer"}, "null", ""},
      {{}, {"dev/snd/pcmC1D3p"}, "alsa,null", "alsa"},
      // ALSA sent elsewhere by the user's or the system's configuration.
      {{{"HOME", "$ROOT/home/pupil"}}, {"home/pupil/.asoundrc"}, "alsa,null", "alsa"},
      {{}, {"etc/asound.conf"}, "alsa,null", "alsa"},
      // Sockets of another user's session do not count.
      {{{"XDG_RUNTIME_DIR", "$ROOT/run/user/1000"}}, {"run/user/1001/pipewire-0"}, "null", ""},
  };
  for (size_t i = 0; i < std::size(machines); ++i) {
    const Machine& m = machines[i];
    testing::TempFolder root;
    for (const auto& f : m.files) {
      std::filesystem::create_directories((root / f).parent_path());
      testing::writeFile(root / f, "");
    }
    std::map<std::string, std::string> env;
    for (auto [k, v] : m.env) {
      if (auto at = v.find("$ROOT"); at != std::string::npos) v.replace(at, 5, root.path().string());
      env[k] = v;
    }
    const SoundSystems found = findSoundSystems(
        [&](const char* name) -> const char* {
          auto it = env.find(name);
          return it == env.end() ? nullptr : it->second.c_str();
        },
        root.path());
    EXPECT_EQ(mpvAudioOutputs(found), m.mpv) << "machine " << i;
    EXPECT_EQ(sdlAudioDrivers(found), m.sdl) << "machine " << i;
  }
}

}  // namespace
}  // namespace vorn::backend
