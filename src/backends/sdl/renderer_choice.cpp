#include "backends/sdl/renderer_choice.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

namespace vorn::backend {

namespace {

// True when the renderer draws through OpenGL on a software rasterizer (Mesa's llvmpipe
// and friends, e.g. under Xvfb or in a virtual machine): SDL's own software renderer
// does the app's 2D work with far less CPU there.
bool onSoftwareOpenGl(SDL_Renderer* r) {
  SDL_RendererInfo info{};
  if (SDL_GetRendererInfo(r, &info) != 0 || std::strncmp(info.name, "opengl", 6) != 0) return false;
  using GetString = const unsigned char* (*)(unsigned int);
  auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  if (!getString) return false;
  const auto* name = reinterpret_cast<const char*>(getString(0x1F01 /* GL_RENDERER */));
  if (!name) return false;
  for (const char* soft : {"llvmpipe", "softpipe", "swrast", "Software Rasterizer"})
    if (std::strstr(name, soft)) return true;
  return false;
}

// True where OpenGL could only run on a software rasterizer, found without creating
// anything: the offscreen driver, Mesa told to rasterize in software, or no GPU device
// that this user may open. Loading OpenGL there costs about 90 ms and 70 MiB that stay
// with the process, for drawing that SDL's software renderer does faster.
bool noGpuForOpenGl() {
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0)) return true;
#ifdef __linux__
  if (const char* sw = std::getenv("LIBGL_ALWAYS_SOFTWARE"); sw && *sw && std::strcmp(sw, "0") != 0) return true;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/dev/dri", ec)) {
    const std::string name = e.path().filename().string();
    if ((name.rfind("renderD", 0) == 0 || name.rfind("card", 0) == 0) && access(e.path().c_str(), R_OK | W_OK) == 0)
      return false;
  }
  return true;
#else
  return false;
#endif
}

}  // namespace

RendererChoice chooseRenderer(SDL_Window* window, bool headless) {
  RendererChoice c;
  SDL_Renderer*& renderer = c.renderer;
  if (!headless && noGpuForOpenGl()) {
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
  } else if (!headless) {
    // A GPU may be there; Xvfb on a machine with one still gets software OpenGL, seen
    // only once a renderer exists.
    renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
    if (renderer && onSoftwareOpenGl(renderer)) {
      SDL_DestroyRenderer(renderer);
      SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
      renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
      if (!renderer) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
    }
  }
  if (!renderer) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
  if (!renderer) return c;
  SDL_RendererInfo info{};
  SDL_GetRendererInfo(renderer, &info);
  c.software = (info.flags & SDL_RENDERER_SOFTWARE) != 0;
  c.vsync = (info.flags & SDL_RENDERER_PRESENTVSYNC) != 0 && !c.software;
  return c;
}

}  // namespace vorn::backend
