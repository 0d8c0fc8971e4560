// bare_mpv: the baseline of the video player's benchmark. A plain SDL program that plays
// a clip with libmpv the way the app does (software render API, "bgr0" pictures of the
// clip's own size into a streaming texture, no hardware decoding) and shows it where the
// player shows it, over the player's background and TV frame, with the app's 60 Hz pacing
// and renderer, everything drawn again every frame. A program of its own, so that the
// other baselines do not load libmpv. The clip comes over https, as the app's do, with
// mpv's certificate check on and the CA of --ca FILE trusted (the app's CA bundle holds
// the system's and its build's; the launcher's server is signed by a CA of the run).
//
//   bare_mpv --assets DIR --ca FILE video SECONDS CLIP
//
// Output: one JSON line, the same keys as vorn_bench video.

#include <SDL.h>
#include <SDL_image.h>
#include <mpv/client.h>
#include <mpv/render.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "common/bench_util.h"

namespace {

using bench::FrameStats;
using bench::finish;
using bench::monotonic;

constexpr double kFrame = 1.0 / 60.0;
std::atomic<bool> gFrameDue{false};

SDL_Texture* image(SDL_Renderer* r, const std::string& path) {
  SDL_Texture* t = IMG_LoadTexture(r, path.c_str());
  if (!t) {
    std::cerr << "bare_mpv: cannot load " << path << ": " << IMG_GetError() << "\n";
    std::exit(3);
  }
  SDL_SetTextureScaleMode(t, SDL_ScaleModeLinear);
  return t;
}

int usage() {
  std::cerr << "usage: bare_mpv --assets DIR --ca FILE video SECONDS CLIP\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string assets, ca;
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--assets" && i + 1 < argc) assets = argv[++i];
    else if (a == "--ca" && i + 1 < argc) ca = argv[++i];
    else args.push_back(a);
  }
  if (assets.empty() || ca.empty() || args.size() < 3 || args[0] != "video") return usage();
  const double seconds = std::atof(args[1].c_str());
  const std::string clip = args[2];

  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (SDL_Init(SDL_INIT_VIDEO) != 0 || (IMG_Init(IMG_INIT_PNG) & IMG_INIT_PNG) == 0) {
    std::cerr << "bare_mpv: " << SDL_GetError() << "\n";
    return 3;
  }
  SDL_Window* w = SDL_CreateWindow("bare", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 1280, 720, SDL_WINDOW_HIDDEN);
  SDL_Renderer* r = w ? SDL_CreateRenderer(w, -1, SDL_RENDERER_SOFTWARE) : nullptr;
  if (!r) {
    std::cerr << "bare_mpv: " << SDL_GetError() << "\n";
    return 3;
  }
  SDL_Texture* bg = image(r, assets + "/player/bg.png");
  SDL_SetTextureBlendMode(bg, SDL_BLENDMODE_NONE);
  SDL_Texture* tv = image(r, assets + "/player/tv_frame.png");

  mpv_handle* h = mpv_create();
  if (!h) return 3;
  const char* options[][2] = {{"config", "no"},  {"vo", "libmpv"},      {"hwdec", "no"},     {"terminal", "no"},
                              {"ytdl", "no"},    {"keep-open", "yes"},  {"framedrop", "vo"}, {"osc", "no"},
                              {"input-default-bindings", "no"},
                              // Decoding as the app decodes: one thread, none of mpv's own scripts.
                              {"vd-lavc-threads", "1"}, {"load-scripts", "no"}, {"load-stats-overlay", "no"},
                              {"load-osd-console", "no"}, {"load-auto-profiles", "no"},
                              // Over TLS with the certificate checked, through the stream
                              // layer the app allows (https and what it runs on).
                              {"tls-verify", "yes"}, {"tls-ca-file", ca.c_str()},
                              {"stream-lavf-o", "protocol_whitelist=[https,tls,tcp],max_redirects=0"},
                              {"demuxer-lavf-o", "protocol_whitelist=[https,tls,tcp]"}};
  for (auto& o : options)
    if (mpv_set_option_string(h, o[0], o[1]) < 0) {
      std::cerr << "bare_mpv: mpv refused the option " << o[0] << "\n";
      return 3;
    }
  if (mpv_initialize(h) < 0) return 3;
  mpv_request_log_messages(h, "error");  // why a clip fails (a refused certificate, say)
  mpv_render_param params[] = {{MPV_RENDER_PARAM_API_TYPE, const_cast<char*>(MPV_RENDER_API_TYPE_SW)},
                               {MPV_RENDER_PARAM_INVALID, nullptr}};
  mpv_render_context* rc = nullptr;
  if (mpv_render_context_create(&rc, h, params) < 0) return 3;
  mpv_render_context_set_update_callback(rc, [](void*) { gFrameDue = true; }, nullptr);
  // Sizes as events, not asked for: a synchronous property read can stall a frame.
  mpv_observe_property(h, 1, "dwidth", MPV_FORMAT_INT64);
  mpv_observe_property(h, 2, "dheight", MPV_FORMAT_INT64);
  int64_t dw = 0, dh = 0;
  const char* cmd[] = {"loadfile", clip.c_str(), nullptr};
  mpv_command(h, cmd);

  SDL_Texture* video = nullptr;
  int vw = 0, vh = 0;
  std::vector<std::uint8_t> pixels;
  FrameStats stats;
  long pictures = 0;
  long missedPictures = 0;
  double lastPictureT = -1;
  double firstPicture = -1;
  bool measuring = false, shown = false;
  for (;;) {
    const double start = monotonic();
    SDL_Event e;
    while (SDL_PollEvent(&e))
      if (e.type == SDL_QUIT) return 0;
    while (mpv_event* ev = mpv_wait_event(h, 0)) {
      if (ev->event_id == MPV_EVENT_NONE) break;
      if (ev->event_id == MPV_EVENT_PROPERTY_CHANGE) {
        auto* p = static_cast<mpv_event_property*>(ev->data);
        if (p->format == MPV_FORMAT_INT64) (ev->reply_userdata == 1 ? dw : dh) = *static_cast<int64_t*>(p->data);
      }
      if (ev->event_id == MPV_EVENT_LOG_MESSAGE) {
        auto* m = static_cast<mpv_event_log_message*>(ev->data);
        std::cerr << "bare_mpv: mpv: [" << m->prefix << "] " << m->text;
      }
      if (ev->event_id == MPV_EVENT_END_FILE) {
        std::cerr << "bare_mpv: the clip ended or failed\n";
        return 3;
      }
    }
    bool newPicture = false;
    if (gFrameDue.exchange(false) && (mpv_render_context_update(rc) & MPV_RENDER_UPDATE_FRAME)) {
      if (dw > 0 && dh > 0) {
        if (dw != vw || dh != vh) {
          vw = static_cast<int>(dw), vh = static_cast<int>(dh);
          if (video) SDL_DestroyTexture(video);
          video = SDL_CreateTexture(r, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, vw, vh);
          SDL_SetTextureBlendMode(video, SDL_BLENDMODE_NONE);
          pixels.resize(static_cast<size_t>(vw) * vh * 4);
        }
        int size[2] = {vw, vh};
        size_t stride = static_cast<size_t>(vw) * 4;
        int block = 0;
        mpv_render_param rp[] = {{MPV_RENDER_PARAM_SW_SIZE, size},
                                 {MPV_RENDER_PARAM_SW_FORMAT, const_cast<char*>("bgr0")},
                                 {MPV_RENDER_PARAM_SW_STRIDE, &stride},
                                 {MPV_RENDER_PARAM_SW_POINTER, pixels.data()},
                                 {MPV_RENDER_PARAM_BLOCK_FOR_TARGET_TIME, &block},
                                 {MPV_RENDER_PARAM_INVALID, nullptr}};
        if (mpv_render_context_render(rc, rp) >= 0) {
          SDL_UpdateTexture(video, nullptr, pixels.data(), static_cast<int>(stride));
          newPicture = true;
        }
      }
    }
    // The player's picture: background, TV frame, the video fitted into its screen.
    SDL_RenderCopy(r, bg, nullptr, nullptr);
    const SDL_FRect tvRect{140, 10, 1000, 580};
    SDL_RenderCopyF(r, tv, nullptr, &tvRect);
    const SDL_FRect screen{170, 36, 940, 528};
    SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_NONE);
    SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
    SDL_RenderFillRectF(r, &screen);
    if (video) {
      const float k = std::min(screen.w / static_cast<float>(vw), screen.h / static_cast<float>(vh));
      const float fw = static_cast<float>(vw) * k, fh = static_cast<float>(vh) * k;
      const SDL_FRect fit{screen.x + (screen.w - fw) / 2, screen.y + (screen.h - fh) / 2, fw, fh};
      SDL_RenderCopyF(r, video, nullptr, &fit);
    }
    SDL_RenderPresent(r);
    if (!shown) SDL_ShowWindow(w), shown = true;
    const double t = monotonic();
    if (newPicture && firstPicture < 0) firstPicture = t;
    if (firstPicture >= 0) {
      // The same warm-up as the app's (which waits for its controls to hide).
      if (!measuring && t - firstPicture >= 4.5) {
        measuring = true;
        stats.begin();
      } else if (measuring) {
        stats.frame();
        if (newPicture) {
          ++pictures;
          // A gap of n picture times (25 a second) between two pictures shown misses n - 1.
          if (lastPictureT >= 0) missedPictures += std::max(0L, std::lround((t - lastPictureT) * 25.0) - 1);
          lastPictureT = t;
        }
        if (stats.wall >= seconds) {
          std::string j = stats.json();
          j.pop_back();
          finish(j + ", \"pictures\": " + std::to_string(pictures) + ", \"missed_pictures\": " +
                 std::to_string(missedPictures) + "}");
        }
      }
    }
    const double left = kFrame - (monotonic() - start);
    if (left > 0.0005) SDL_Delay(static_cast<Uint32>(left * 1000.0));
  }
}
