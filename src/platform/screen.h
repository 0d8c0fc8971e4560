#pragma once

namespace vorn::platform {

enum class Orientation { Portrait, PortraitUpsideDown, LandscapeLeft, LandscapeRight };

// The screen the app draws on. Threading: main thread only.
class Screen {
 public:
  virtual ~Screen() = default;
  virtual int width() = 0;   // pixels
  virtual int height() = 0;  // pixels
  // true: never dim or sleep while shown; false: the system's setting.
  virtual void setSleepNever(bool never) = 0;
  virtual Orientation orientation() = 0;
  virtual void setOrientation(Orientation o) = 0;
  virtual void setAutoRotation(bool on) = 0;
  // Requests a resolution; 0 x 0 means "the window size the platform picks".
  virtual void setResolution(int width, int height, bool fullScreen) = 0;
  virtual bool fullScreen() = 0;
};

}  // namespace vorn::platform
