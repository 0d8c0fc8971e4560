/*
 * Gives each framed scene its shared behaviour from one row of kFrames: the handlers it answers,
 * what Back does, where navigation leads and what a log-out clears. The constructor finds the row
 * and registers the handlers its bits name; the set-up steps and handlers then read spec_.
 * logoutWindow() and hidePanel() change the panel and books.cancelpage together, and
 * frameBackKey() relies on that flag to know whether the panel is open. A new scene needs a row
 * before its screen can be constructed.
 */
#include "screens/frame/frame.h"

#include <stdexcept>

#include "platform/device.h"
#include "platform/input.h"
#include "platform/screen.h"

namespace vorn {

namespace {

// The panel's own operations, which every row includes: open, quit and cancel.
constexpr unsigned kPanel = kLogoutWindow | kQuitApp | kCancelApp;
// The course pages add log-out, calendar, settings and home to the panel; their rows OR in
// whatever else they need.
constexpr unsigned kCourse = kPanel | kLogoutApp | kCalendarApp | kSettingApp | kStartSelectMain;

// One row per scene with the frame. The two audio players have no log-out of their own;
// their panel's log-out button logs out like the course menu does (all keys cleared).
constexpr FrameSpec kFrames[] = {
    // scene, ops, tw bg, clears calendars, logout clears them, Back key, bookPage, home, unitPage, logout keys,
    // title, sleep never, type "s" hides the calendar, then the start duties: playPage, landscapeLeft, opensVideo
    {"SelectMain", kPanel | kLogoutApp | kCalendarApp | kSettingApp | kSetFullScreen, true, true, true, BackKey::TogglePanel, "", "SelectMain", "", ProfileKeys::All, TitleKind::Book, true, true},
    {"Calendar", kPanel | kLogoutApp | kBookApp | kSettingApp, true, false, true, BackKey::TogglePanel, "", "SelectMain", "", ProfileKeys::Account, TitleKind::Calendar, true, false, "Calendar", false, true},
    {"Setting", kPanel | kLogoutApp | kCalendarApp | kBookApp | kStartSelectMain, true, false, true, BackKey::OpenPanel, "", "SelectMain", "", ProfileKeys::AccountNames, TitleKind::Setting, false, true},
    {"SelectA", kCourse, true, true, true, BackKey::TogglePanel, "", "SelectMain", "", ProfileKeys::Courses, TitleKind::Book, true, true},
    {"SelectB", kCourse | kStartSelectA, false, true, false, BackKey::CloseOrBack, "SelectA", "SelectMain", "", ProfileKeys::Account, TitleKind::Book, true, true, "SelectB", false, true},
    {"SelectPA", kCourse, true, true, true, BackKey::TogglePanel, "", "SelectMain", "", ProfileKeys::Courses, TitleKind::Book, true, true},
    {"SelectPB", kCourse | kStartSelectA, true, true, false, BackKey::CloseOrBack, "SelectPA", "SelectMain", "", ProfileKeys::Account, TitleKind::Book, true, true, "SelectPB"},
    {"SelectAA", kCourse, false, false, true, BackKey::TogglePanel, "", "SelectMain", "", ProfileKeys::Courses, TitleKind::Book, true, true},
    {"SelectAB", kCourse | kStartSelectA | kSetFullScreen, true, false, false, BackKey::CloseOrBack, "SelectAA", "SelectMain", "", ProfileKeys::Account, TitleKind::Book, true, true, "SelectAB"},
    {"SelectTSA", kCourse | kSetFullScreen, false, false, true, BackKey::TogglePanel, "", "SelectMain", "", ProfileKeys::Courses, TitleKind::Book, true, true},
    {"SelectEFLA", kCourse | kSetFullScreen, false, false, true, BackKey::TogglePanel, "", "SelectMain", "", ProfileKeys::Courses, TitleKind::Book, true, true},
    {"SelectTSB", kCourse | kSetFullScreen, false, false, true, BackKey::TogglePanel, "", "SelectTSA", "", ProfileKeys::Courses, TitleKind::Book, true, true, "", true, true},
    {"SelectEFLB", kCourse | kSetFullScreen, false, false, true, BackKey::TogglePanel, "", "SelectEFLA", "", ProfileKeys::Courses, TitleKind::Book, true, true, "", true, true},
    {"PlayAAudio", kPanel | kLogoutApp | kCalendarApp | kSettingApp | kStartSelectB | kStartSelectMain, false, false, true, BackKey::Nothing, "", "SelectMain", "SelectAB", ProfileKeys::All, TitleKind::Book, true, true},
    {"PlayPAudio", kPanel | kLogoutApp | kCalendarApp | kSettingApp | kStartSelectB | kStartSelectMain, true, false, true, BackKey::Nothing, "", "SelectMain", "SelectPB", ProfileKeys::All, TitleKind::Book, true, true},
};

}  // namespace

const FrameSpec& frameSpecOf(const std::string& scene) {
  // The comparison is by content, and the returned row has static storage, so the reference kept
  // in spec_ stays valid for the life of the screen.
  for (const auto& f : kFrames)
    if (scene == f.scene) return f;
  // The constructor calls this in its initializer list, so a screen for an unlisted scene fails
  // before it exists.
  throw std::logic_error("scene " + scene + " has no screen frame");
}

// The nodes come from find() and can be null, and imgBgTw falls back to an empty text; the checks
// in the body decide which of them this row cannot do without.
FramedScreen::FramedScreen(engine::Scene& scene, AppContext& ctx)
    : ScreenBase(scene, ctx),
      m_logout(find("m_logout")),
      m_bg(find("m_bg")),
      m_img_calendar(find("m_img_calendar")),
      imgBgTw(imageOr("imgBgTw", "")),
      spec_(frameSpecOf(scene.name())) {
  // A scene answers only the names its row grants: "Calendar" has the bit for BookApp but none for
  // CalendarApp, so its layout cannot reopen the same scene.
  const unsigned ops = spec_.ops;
  if (ops & kLogoutWindow) handler("logoutWindow", &FramedScreen::logoutWindow);
  if (ops & kCancelApp) handler("cancelApp", &FramedScreen::cancelApp);
  if (ops & kQuitApp) handler("quitApp", &FramedScreen::quitApp);
  if (ops & kLogoutApp) handler("logoutApp", &FramedScreen::logoutApp);
  if (ops & kCalendarApp) handler("CalendarApp", &FramedScreen::CalendarApp);
  if (ops & kSettingApp) handler("SettingApp", &FramedScreen::SettingApp);
  if (ops & kBookApp) handler("BookApp", &FramedScreen::BookApp);
  if (ops & kStartSelectMain) handler("startSelectMain", &FramedScreen::startSelectMain);
  if (ops & kStartSelectA) handler("startSelectA", &FramedScreen::startSelectA);
  if (ops & kStartSelectB) handler("startSelectB", &FramedScreen::startSelectB);
  if (ops & kSetFullScreen) handler("setFullScreen", &FramedScreen::setFullScreen);
  if ((ops & kLogoutWindow) && !m_logout) need("m_logout");  // fails with the layout's name
  // The background is required only of rows that swap it. Either half may be the missing one, so
  // both lookups run and the absent one reports itself.
  if (spec_.twBackground && (!m_bg || imgBgTw.empty())) {
    need("m_bg");
    needImage("imgBgTw");
  }
}

// An empty playPage in the row leaves books.playPage untouched, so the value an earlier page
// recorded survives.
void FramedScreen::frameStart() {
  if (spec_.sleepNever) screen().setSleepNever(true);
  // The list pages record the page a player returns to only when a video is chosen.
  if (*spec_.playPage) books.playPage = spec_.playPage;
  if (spec_.landscapeLeft) {
    // The single-video player lets the screen follow the device; the lists turn it back.
    screen().setAutoRotation(false);
    screen().setOrientation(platform::Orientation::LandscapeLeft);
  }
  // Most of the wait between a tap on a clip and its first picture is loading the video
  // libraries; a page that lists clips starts that as soon as it shows.
  if (spec_.opensVideo) warmUpVideo();
}

void FramedScreen::frameTexts() {
  // Any language other than "tw" uses the default table.
  const bool tw = app.language == "tw";
  const TextTable& t = tw ? messageTW : message;
  auto set = [&](const char* name, const std::string& text) {
    // A text node the layout lacks is skipped, so one list of names serves all the framed layouts.
    if (engine::Node* n = find(name)) n->setText(text);
  };
  // On "Setting" these three texts keep what the layout gives them.
  if (spec_.title != TitleKind::Setting) {
    set("buttonCalendar", t.calendar);
    set("buttonBook", t.book);
    set("buttonLogout", t.logout);
  }
  set("outQuit", t.outQuit);
  set("outLogout", t.outLogout);
  set("outCencal", t.outCancel);
  set("Title", spec_.title == TitleKind::Calendar  ? t.calendarTitle
               : spec_.title == TitleKind::Setting ? t.settingTitle
                                                   : t.bookTitle);
  if (spec_.title == TitleKind::Setting) {
    set("textOutVersion", "V " + app.versionName);
    set("textVersion", "v " + app.versionName);
  } else {
    set("textVersion", "V " + app.versionName);
  }
  if (spec_.title == TitleKind::Calendar) set("setVersion", "V " + app.versionName);
  // Nothing is set for the other edition: the image from the layout stays.
  if (tw && spec_.twBackground && m_bg) m_bg->setImage(imgBgTw);
}

void FramedScreen::frameTypeS() {
  // The flag is off only in the "Calendar" row. A layout without the calendar image is accepted.
  if (spec_.hidesCalendarForTypeS && player.type == "s" && m_img_calendar) m_img_calendar->hide();
}

void FramedScreen::frameClearCalendars() {
  // Rows with the flag off, such as "Calendar", keep what earlier screens left in the fields.
  if (spec_.clearsCalendars) calendars.clear();
}

void FramedScreen::frameSetup() {
  frameStart();
  frameTexts();
  frameTypeS();
  // The calendars are cleared last; a screen that needs another order, or work in between, calls
  // the steps one by one instead.
  frameClearCalendars();
}

void FramedScreen::frameBackKey() {
  if (!input().keyDown(platform::Key::Back)) return;
  switch (spec_.back) {
    // The flag makes Back alternate: with cancelpage 0 the panel opens and the flag becomes 1, and
    // the next press closes it again.
    case BackKey::TogglePanel:
      if (books.cancelpage == 1) hidePanel();
      else logoutWindow();
      break;
    // With the panel closed, Back leaves the page: "SelectPB" returns to "SelectPA". Rows of this
    // kind must therefore name a bookPage.
    case BackKey::CloseOrBack:
      if (books.cancelpage == 1) hidePanel();
      else loadScene(spec_.bookPage);
      break;
    // A second press changes nothing here, since opening an open panel leaves the same state; the
    // panel closes through cancelApp() or a handler that leaves the page.
    case BackKey::OpenPanel:
      logoutWindow();
      break;
    case BackKey::Nothing:
      break;
  }
}

void FramedScreen::hidePanel() {
  if (m_logout) m_logout->hide();
  // The flag lies in shared state and outlives the screen. The handlers below that leave from the
  // panel reset it first; otherwise the next screen's Back could try to close a panel that is not
  // open.
  books.cancelpage = 0;
}

void FramedScreen::logoutWindow() {
  if (m_logout) m_logout->show();
  books.cancelpage = 1;
}

void FramedScreen::cancelApp() { hidePanel(); }

void FramedScreen::quitApp() { device().quit(); }

// Clears the account in memory as well as in the stored profile, and loads "Login" only after
// both. The row picks the stored keys: "PlayAAudio" clears ProfileKeys::All, "SelectTSA"
// ProfileKeys::Courses.
void FramedScreen::logoutApp() {
  hidePanel();
  player.uid.clear();
  player.pwd.clear();
  profiles().writeCleared(spec_.logoutKeys);
  // The unit pages "SelectB", "SelectPB" and "SelectAB" have this off and keep the calendar fields
  // through a log-out.
  if (spec_.logoutClearsCalendars) calendars.clear();
  loadScene("Login");
}

void FramedScreen::CalendarApp() {
  hidePanel();
  loadScene("Calendar");
}

void FramedScreen::SettingApp() {
  hidePanel();
  loadScene("Setting");
}

// The target is fixed, unlike that of startSelectMain(), which follows the row: from "SelectTSB"
// this opens "SelectMain", but startSelectMain() opens "SelectTSA".
void FramedScreen::BookApp() {
  hidePanel();
  loadScene("SelectMain");
}

void FramedScreen::startSelectMain() { loadScene(spec_.home); }

void FramedScreen::startSelectA() {
  // An empty bookPage marks a page with no book page above it; the call then does nothing rather
  // than load a scene without a name.
  if (*spec_.bookPage) loadScene(spec_.bookPage);
}

void FramedScreen::startSelectB() {
  if (*spec_.unitPage) loadScene(spec_.unitPage);
}

void FramedScreen::setFullScreen() {
  // On a desktop the toggle switches between a window and full screen; a size of 0 x 0
  // lets the platform keep the window's size or take the display's.
  app.isFullScreen = app.isFullScreen == 1 ? 0 : 1;
  // The flag has already been flipped, so the branch acts on the new state. Any old value other
  // than 1 counts as windowed and leads to full screen.
  if (app.isFullScreen == 1) {
    screen().setResolution(app.screenWidth, app.screenHeight, true);
  } else {
    screen().setResolution(app.screenWinWidth, app.screenWinHeight, false);
  }
}

}  // namespace vorn
