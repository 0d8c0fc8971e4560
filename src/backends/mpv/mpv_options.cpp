#include "backends/mpv/mpv_options.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "backends/sound/sound_systems.h"

namespace vorn::backend {

std::vector<std::pair<const char*, std::string>> instanceOptions(const MpvSettings& settings, const std::string& caFile,
                                                                 bool skipOnDrop, double volume, bool mute) {
  const auto& lim = settings.limits;
  // One network time-out covers connecting and every read: the longer of the two limits,
  // so a slow but living line keeps playing as long as the HTTP client would wait.
  const int timeout = std::max(lim.connectTimeoutSeconds, lim.lowSpeedSeconds);
  return {
      {"config", "no"},          // never the user's mpv.conf
      {"load-scripts", "no"},    // nor scripts from its folders
      {"vo", "libmpv"},
      {"hwdec", "no"},
      // Every frame thread keeps a decoder state and pictures of its own (about 1.5 MiB
      // each at 720p) and adds a picture of delay before the first one shows. One
      // decodes the lesson clips (720p at a few hundred kbit/s) some thirty times faster
      // than they play, where mpv's default takes one per core and more.
      {"vd-lavc-threads", "1"},
      // Only the sound systems that are there: libasound and libpipewire print their
      // complaints about a missing one to the terminal at every clip.
      {"ao", settings.audio ? mpvAudioOutputs(findSoundSystems()) : "null"},
      {"audio-client-name", "Vorn"},
      {"keep-open", "yes"},
      {"idle", "yes"},
      {"terminal", "no"},
      {"osc", "no"},
      {"input-default-bindings", "no"},
      {"input-vo-keyboard", "no"},
      {"ytdl", "no"},
      {"sub-auto", "no"},
      {"audio-file-auto", "no"},
      {"tls-verify", "yes"},
      {"tls-ca-file", caFile},
      // The stream layer (FFmpeg's) opens https only. Its whitelist cannot tell a redirect
      // to plain http from https (both run over tcp, which tls needs), so no redirect is
      // followed, as by the HTTP client. The demuxer's own opens (a playlist's segments,
      // a reference inside a file) are held to https as well.
      {"stream-lavf-o", "protocol_whitelist=[https,tls,tcp],max_redirects=0"},
      {"demuxer-lavf-o", "protocol_whitelist=[https,tls,tcp]"},
      {"network-timeout", std::to_string(timeout)},
      // What is read ahead and kept behind stays in memory while the clip plays. mpv
      // would read a whole lesson ahead (30 MiB for ten minutes at 360 kbit/s). A stall
      // longer than the network time-out ends the stream anyway, so the time-out and ten
      // seconds more ride out every stall that lives (30 s by default, about 1.4 MiB of a
      // lesson clip; a minute held 2.6 MiB more while playing). A seek past what was read
      // ahead, or further back than the 2 MiB kept behind (some 45 s of a lesson clip),
      // fetches its range again.
      {"cache-secs", std::to_string(timeout + 10)},
      {"demuxer-max-bytes", "32MiB"},
      {"demuxer-max-back-bytes", "2MiB"},
      // The software renderer converts and scales each picture in one pass to the size it
      // is shown at (zimg, else libswscale). A bilinear filter without dithering costs
      // about half of the default lanczos with random dither at a quality a lesson clip
      // on a screen does not lose by; one thread, since zimg would take one per core
      // for a picture of a few hundred thousand pixels.
      {"zimg-scaler", "bilinear"},
      {"zimg-scaler-chroma", "bilinear"},
      {"zimg-dither", "no"},
      {"zimg-threads", "1"},
      {"zimg-fast", "yes"},
      {"sws-scaler", "bilinear"},
      {"sws-fast", "yes"},
      {"framedrop", skipOnDrop ? "vo" : "no"},
      {"pause", "yes"},
      {"volume", std::to_string(static_cast<int>(volume))},
      {"mute", mute ? "yes" : "no"},
  };
}

std::vector<std::pair<const char*, std::string>> tempoOptions(const MpvSettings& settings, double speed) {
  char text[32];
  std::snprintf(text, sizeof text, "%.4g", speed);
  std::vector<std::pair<const char*, std::string>> out{{"audio-pitch-correction", "yes"}, {"speed", text}};
  if (!settings.pcmCapture.empty()) {
    out.emplace_back("ao", "pcm");
    out.emplace_back("ao-pcm-file", settings.pcmCapture);
    out.emplace_back("audio-format", "s16");
  }
  return out;
}

std::string withLowerScheme(std::string url) {
  const auto colon = url.find("://");
  if (colon != std::string::npos)
    for (size_t i = 0; i < colon; ++i) url[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(url[i])));
  return url;
}

std::string schemeOf(const std::string& url) {
  const auto colon = url.find("://");
  if (colon == std::string::npos || colon + 3 >= url.size()) return {};
  return withLowerScheme(url.substr(0, colon + 3));
}

std::string refusalOf(const std::string& url) {
  const std::string scheme = schemeOf(url);
  if (scheme == "http://") return "video address refused: plain http is not played, only https";
  if (scheme != "https://") return "video address refused: only https addresses are played";
  return {};
}

}  // namespace vorn::backend
