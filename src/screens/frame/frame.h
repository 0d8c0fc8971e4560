#pragma once
// The frame most screens share: header texts, the logout panel, the Back key, navigation
// handlers and the set-up steps. One implementation; the differences between the screens
// are rows of a table (frame.cpp).

#include <string>

#include "core/profile.h"
#include "screens/base/screen_base.h"

namespace vorn {

enum FrameOp : unsigned {
  kLogoutWindow = 1u << 0,
  kQuitApp = 1u << 1,
  kLogoutApp = 1u << 2,
  kCancelApp = 1u << 3,
  kCalendarApp = 1u << 4,
  kSettingApp = 1u << 5,
  kBookApp = 1u << 6,
  kStartSelectMain = 1u << 7,
  kStartSelectA = 1u << 8,
  kStartSelectB = 1u << 9,
  kSetFullScreen = 1u << 10,
};

enum class BackKey {
  TogglePanel,   // open or close the logout panel
  CloseOrBack,   // close the panel when open, else back to the book page
  OpenPanel,     // the panel only opens
  Nothing,
};

enum class TitleKind { Book, Calendar, Setting };

struct FrameSpec {
  const char* scene;
  unsigned ops;
  bool twBackground;         // m_bg shows imgBgTw in the "tw" edition
  bool clearsCalendars;      // the six calendar fields are set to 0 at start
  bool logoutClearsCalendars;
  BackKey back;
  const char* bookPage;      // startSelectA / Back target of a unit page
  const char* home;          // startSelectMain target
  const char* unitPage;      // startSelectB target of a player
  ProfileKeys logoutKeys;
  TitleKind title;
  bool sleepNever;           // every screen but "Setting"
  bool hidesCalendarForTypeS;
  // Duties of the first set-up step besides the sleep time-out:
  const char* playPage = "";   // recorded in books.playPage: the scene a player returns to
  bool landscapeLeft = false;  // turn to landscape left and stop automatic rotation
  bool opensVideo = false;     // a video player may follow: the video device warms up
};

// The row of a scene; throws for a scene without the frame.
const FrameSpec& frameSpecOf(const std::string& scene);

// A screen with the shared frame. Subclasses call frameSetup() (or its steps) from their
// set-up in the order their screen needs, and FramedScreen::update() from their update.
class FramedScreen : public ScreenBase {
 public:
  FramedScreen(engine::Scene& scene, AppContext& ctx);
  void setup() override { frameSetup(); }
  void update() override { frameBackKey(); }

  void logoutWindow();
  void cancelApp();
  void quitApp();
  void logoutApp();
  void CalendarApp();
  void SettingApp();
  void BookApp();
  void startSelectMain();
  void startSelectA();
  void startSelectB();
  void setFullScreen();

 protected:
  // Steps 1 to 5 in order.
  void frameSetup();
  // Step 1: the sleep time-out, the page the players return to, the orientation and the
  // video device's warm-up.
  void frameStart();
  void frameTexts();
  void frameTypeS();
  void frameClearCalendars();
  void frameBackKey();
  const FrameSpec& spec() const { return spec_; }

  engine::Node* m_logout;
  engine::Node* m_bg;
  engine::Node* m_img_calendar;
  std::string imgBgTw;

 private:
  void hidePanel();
  const FrameSpec& spec_;
};

}  // namespace vorn
