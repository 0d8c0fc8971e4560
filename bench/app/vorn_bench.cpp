// vorn_bench: the app as vorn_app builds it (the same host options, AppInstance and run
// loop), measured from inside through the host's frame hook. bench/bench.py runs it.
//
//   vorn_bench startup T0_NS      first presented frame: ms since T0 (CLOCK_MONOTONIC, ns,
//                                 taken by the launcher just before it started us) and the
//                                 peak memory so far
//   vorn_bench spinner SECONDS    login screen with its loading cover and turning spinner
//   vorn_bench menu ROUNDS        course menu entrance (Traditional edition, every course held)
//   vorn_bench idle | caret       login screen left alone (caret: account input focused);
//                                 the launcher measures CPU and wake-ups from outside
//   vorn_bench video SECONDS BASE ENDPOINT
//                                 the lesson video player playing BASE + C3P7.mp4, BASE an
//                                 https address ending in "/" (as the
//                                 calendar opens it), measured once its controls have
//                                 hidden: frames presented, pictures shown, CPU; the
//                                 player's requests (its record of the clip) go to
//                                 ENDPOINT (https), which must answer "1|ok"
//
// The video driver comes from the environment (SDL_VIDEODRIVER, DISPLAY), as for the app.
// Results are one JSON line on stdout. The app's files go to --data DIR (default: a fresh
// folder under /tmp). --ca FILE adds the PEM certificates of FILE to the CAs the build
// trusts besides the system's, as VORN_EXTRA_CA_FILE does for the app: the app speaks
// https only, so the launcher's loopback servers carry a certificate of a CA of its own.

#include <time.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "app/app_instance.h"
#include "backends/sdl/sdl_host.h"
#include "core/build_settings.h"
#include "engine/node.h"
#include "common/bench_util.h"

namespace {

using bench::FrameStats;
using bench::finish;
using bench::monotonic;
using bench::peakMiB;

int usage() {
  std::cerr << "usage: vorn_bench [--data DIR] [--ca FILE] startup T0_NS | spinner SECONDS | menu ROUNDS | idle | caret"
               " | video SECONDS BASE ENDPOINT\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::filesystem::path data;
  std::string caPem;
  while (args.size() >= 2 && (args[0] == "--data" || args[0] == "--ca")) {
    if (args[0] == "--data") {
      data = args[1];
    } else {
      std::ifstream in(args[1], std::ios::binary);
      std::ostringstream text;
      text << in.rdbuf();
      if (!in || text.str().find("-----BEGIN CERTIFICATE-----") == std::string::npos) {
        std::cerr << "vorn_bench: no certificate in " << args[1] << "\n";
        return 2;
      }
      caPem += text.str();
      if (caPem.back() != '\n') caPem += '\n';
    }
    args.erase(args.begin(), args.begin() + 2);
  }
  if (args.empty()) return usage();
  const std::string mode = args[0];
  const double arg = args.size() > 1 ? std::atof(args[1].c_str()) : 0;
  if (data.empty()) {
    char tmpl[] = "/tmp/vorn-bench-XXXXXX";
    if (!mkdtemp(tmpl)) return 3;
    data = tmpl;
  }

  // As the app's main() builds it, with the data folder of this run.
  const vorn::BuildSettings& settings = vorn::BuildSettings::fromBuild();
  vorn::backend::HostOptions options;
  options.extraCaPem = settings.extraCaPem;
  if (!caPem.empty()) {
    if (!options.extraCaPem.empty() && options.extraCaPem.back() != '\n') options.extraCaPem += '\n';
    options.extraCaPem += caPem;
  }
  options.windowTitle = "Vorn";
  options.dataDir = data;

  vorn::backend::SdlHost* hostPtr = nullptr;
  vorn::AppInstance* appPtr = nullptr;
  FrameStats stats;
  long seen = 0;
  size_t loads = 0;
  bool measuring = false;
  int rounds = 0;
  std::uint64_t lastPicture = 0;
  long pictures = 0;
  double firstPicture = -1;
  double lastPictureT = -1;
  long missedPictures = 0;
  std::function<void()> framePresented;  // the host's frame mark

  if (mode == "startup") {
    const double t0 = arg * 1e-9;
    framePresented = [t0] {
      char buf[128];
      std::snprintf(buf, sizeof buf, "{\"first_frame_ms\": %.2f, \"peak_mib\": %.2f}", (monotonic() - t0) * 1000.0,
                    peakMiB());
      finish(buf);
    };
  } else if (mode == "spinner") {
    framePresented = [&] {
      ++seen;
      if (seen == 30) stats.begin();  // after the warm-up
      if (seen <= 30) return;
      stats.frame();
      if (stats.wall >= arg) finish(stats.json());
    };
  } else if (mode == "menu") {
    // Each round loads the menu anew and measures its entrance, from the first frame the
    // new scene shows to the frame after which nothing moves. Round 0 warms up.
    framePresented = [&] {
      vorn::engine::Runtime& rt = appPtr->runtime();
      // A new scene may come to the old one's address: count loads instead.
      if (rt.sceneHistory().size() != loads) {
        loads = rt.sceneHistory().size();
        measuring = rounds > 0;
        if (measuring) stats.begin();
        return;
      }
      if (measuring) stats.frame();
      if (!rt.wantsNextFrame()) {
        if (++rounds > static_cast<int>(arg)) finish(stats.json());
        rt.loadScene("SelectMain");
      }
    };
  } else if (mode == "video") {
    if (args.size() < 4) return usage();
    // A clip that does not load (a certificate not trusted, a server gone) shows no
    // picture, and the player's error screen may present no frame at all: an alarm ends
    // the run unless the first picture comes.
    std::signal(SIGALRM, [](int) {
      static const char msg[] = "vorn_bench: no picture of the clip in 20 s (the log above says why)\n";
      (void)!::write(2, msg, sizeof msg - 1);
      _exit(3);
    });
    alarm(20);
    framePresented = [&] {
      vorn::engine::Scene* scene = appPtr->runtime().scene();
      if (!scene || scene->videos().empty()) return;
      const std::uint64_t serial = scene->videos().front().playback->picture().serial;
      const bool newPicture = serial != lastPicture && scene->videos().front().playback->picture().exists();
      lastPicture = serial;
      if (!newPicture && firstPicture < 0) return;
      const double t = monotonic();
      if (firstPicture < 0) {
        firstPicture = t;
        alarm(0);
      }
      // The controls hide 3 s after the last input and fade for a moment: measure after.
      if (!measuring) {
        if (t - firstPicture < 4.5) return;
        measuring = true;
        stats.begin();
        return;
      }
      stats.frame();
      if (newPicture) {
        ++pictures;
        // The app runs frames with the clip's pictures, not at 60 Hz: a gap of n picture
        // times (25 a second) between two pictures shown misses n - 1.
        if (lastPictureT >= 0) missedPictures += std::max(0L, std::lround((t - lastPictureT) * 25.0) - 1);
        lastPictureT = t;
      }
      if (stats.wall >= arg) {
        std::string j = stats.json();
        j.pop_back();
        finish(j + ", \"pictures\": " + std::to_string(pictures) + ", \"missed_pictures\": " +
               std::to_string(missedPictures) + "}");
      }
    };
  } else if (mode != "idle" && mode != "caret") {
    return usage();
  }

  try {
    vorn::backend::SdlHost host(options);
    host.control().onFramePresented(framePresented);
    hostPtr = &host;
    vorn::AppInstance app(host, settings, mode == "menu" ? "SelectMain" : "Login");
    appPtr = &app;
    if (mode == "menu") {
      auto& b = app.state().books;
      b.bookA = b.bookB = b.bookC = b.bookD = b.bookE = b.bookF = b.bookPA = b.bookAA = "1";
      app.state().app.language = "tw";
      app.runtime().loadScene("SelectMain");
    }
    if (mode == "video") {
      auto& b = app.state().books;
      b.playPage = "Calendar";  // as a class note of the calendar opens it
      b.playVideo = "C3P7";
      b.videoUrl = args[2];
      app.state().app.language = "cn";
      app.state().app.urlCN = args[3];
      app.runtime().loadScene("MoviePlayer/Scenes/VideoPlayer");
    }
    if (mode == "spinner") {
      vorn::engine::Node* cover = app.runtime().findNode("m_loading");
      if (!cover) return 3;
      cover->setActive(true);  // as a sign-in in flight shows it
    }
    if (mode == "caret") {
      vorn::engine::Node* input = app.runtime().findNode("inputUid");
      if (!input) return 3;
      const vorn::engine::Rect r = vorn::engine::worldRect(*input, app.runtime().canvasSize());
      host.control().injectPointer({r.x + r.w / 2, r.y + r.h / 2}, true);
      host.control().injectPointer({r.x + r.w / 2, r.y + r.h / 2}, false);
    }
    host.run(app.runtime());
  } catch (const std::exception& e) {
    std::cerr << "vorn_bench: " << e.what() << "\n";
    return 3;
  }
  (void)hostPtr;
  return 0;
}
