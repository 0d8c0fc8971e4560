/*
 * Shows a month grid with the student's notes and starts the videos those notes name. setup() and
 * moveMonth() ask for a month through getCalender(); WaitForRequest() drops replies for a month no
 * longer wanted, spreads the notes into arrays_ and has reloadCalendar() draw the grid. From there
 * showNote() selects a day and fills its pages, showNotePage() turns them, and playVideo() opens
 * the player if the course is held. Two dates live in the shared calendars state: the selected day
 * and the month last asked for, which differ while the student browses.
 */
#include "screens/calendar/Calendar.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <vector>

#include "core/calendar_reply.h"
#include "core/course_codes.h"
#include "core/login_exchange.h"
#include "core/request_frame.h"
#include "core/transport_texts.h"
#include "platform/device.h"
#include "platform/log.h"
#include "platform/screen.h"

namespace vorn {

namespace {

namespace chr = std::chrono;

// Only a code of a book page ("C3P12": a unit code A1 to F5, "P" and a page 1 to 20) is
// offered as a video; a note with anything else shows without a play button.
bool isVideoCode(const std::string& code) {
  for (int unit = 1; unit <= kUnitCount; ++unit) {
    // The prefix test just skips units that cannot match; the comparison with whole generated
    // codes decides. "C3P21" and "C3P12x" both pass the prefix of C3 and are then refused, as no
    // page from 1 to 20 yields them.
    if (code.rfind(unitCode(unit) + "P", 0) != 0) continue;
    for (int page = 1; page <= kPagesPerUnit; ++page)
      if (code == videoCode(unit, page)) return true;
  }
  return false;
}

// Numbers are not padded: 2024, 3 and 5 give "2024-3-5".
std::string dateText(int yy, int mm, int dd) {
  return std::to_string(yy) + "-" + std::to_string(mm) + "-" + std::to_string(dd);
}

// Builds the names of numbered scene nodes: "ButtonDay" and 0 give "ButtonDay (0)".
std::string cellName(const char* prefix, int k) { return std::string(prefix) + " (" + std::to_string(k) + ")"; }

}  // namespace

Calendar::Calendar(engine::Scene& scene, AppContext& ctx)
    : FramedScreen(scene, ctx),
      TextDay(need("TextDay")),
      TextDayYearMonth(need("TextDayYearMonth")),
      m_playvideo(need("m_playvideo")),
      buttonPlayVideo(need("buttonPlayVideo")),
      m_playVideoMsg(need("m_playVideoMsg")),
      playVideoMsgText(need("playVideoMsg")),
      m_loading(need("m_loading")),
      m_account(need("m_account")),
      imgToday(needImage("imgToday")),
      imgNote(needImage("imgNote")),
      imgActive(needImage("imgActive")),
      imgSpace(needImage("imgSpace")),
      content_(need("Content"), 560) {
  for (int k = 0; k < kCells; ++k) {
    buttonDay_[k] = &need(cellName("ButtonDay", k));
    buttonDayText_[k] = &needChild(*buttonDay_[k], "Text");
    imageDay_[k] = &need(cellName("ImageDay", k));
  }
  // Cells count from 0 but pages from 1, as in the node names "TextSubject (1)" and "m_note1". The
  // loops over pages_ therefore start at 1.
  for (int s = 1; s <= kPages; ++s) {
    const std::string n = std::to_string(s);
    pages_[s] = {&need(cellName("TextSubject", s)), &need("m_note" + n),         &need("m_btnPage" + n),
                 &need("m_btnPlayVideo" + n),       &need("m_btnPlayVideoText" + n), &need("m_cavPlayVideo" + n),
                 &need("textPlayVideo" + n)};
  }
  handler("moveMonth", &Calendar::moveMonth);
  handler("showNote", &Calendar::showNote);
  handler("showNotePage", &Calendar::showNotePage);
  handler("playVideo", &Calendar::playVideo);
  handler("hiddenMsg", &Calendar::hiddenMsg);
  handler("showAccount", &Calendar::showAccount);
  handler("hideAccount", &Calendar::hideAccount);
}

void Calendar::fillTexts() {
  const TextTable& t = texts();
  // The separator is the full-width colon.
  auto set = [&](const char* name, const std::string& text) { need(name).setText(text); };
  set("setName", t.setName + "\uFF1A" + player.name);
  set("setUid", t.setUid + "\uFF1A" + player.uid);
  set("setExpiry", t.setExpiry + "\uFF1A" + player.expiry);
  set("setLogout", t.outLogout);
  set("setCencal", t.outCancel);
  noContent = t.noContent;
  textPlayVideo = t.playVideo;
  playVideoMsgText.setText(t.playVideoLimit);
  errorNet = t.errorNet;
}

void Calendar::update() {
  content_.apply(screen().width(), screen().height());
  frameBackKey();
}

void Calendar::setup() {
  content_.apply(screen().width(), screen().height());
  frameStart();  // keeps the screen awake; the player returns to "Calendar"
  bookString.clear();
  // Collects the letters of the courses held, in the order A to F: flags "1" for A and C give
  // "AC". playVideo() looks up a clip's first letter in this string.
  const std::string* flags[] = {&books.bookA, &books.bookB, &books.bookC, &books.bookD, &books.bookE, &books.bookF};
  for (int i = 0; i < 6; ++i)
    if (*flags[i] == "1") bookString += static_cast<char>('A' + i);

  frameTexts();
  fillTexts();
  pages_[1].subject->setText(noContent);

  const platform::LocalDate today = device().localDate();
  // No selected date (or none that is a month of the calendar): open on today.
  if (calendars.year <= 0 || calendars.month < 1 || calendars.month > 12) {
    calendars.year = today.year;
    calendars.month = today.month;
    calendars.day = today.day;
  }
  // The plain fields are the selected day, the now fields the month being browsed. They start out
  // equal; later moveMonth() changes only the now fields and showNote() only the selection.
  nowYear = calendars.nowYear = calendars.year;
  nowMonth = calendars.nowMonth = calendars.month;
  nowDay = calendars.nowDay = calendars.day;
  TextDay.setText(dateText(nowYear, nowMonth, nowDay));
  getCalender(nowYear, nowMonth, nowDay);
}

// Day of the week as the grid's column, Sunday 0 to Saturday 6. The date must exist; the grid asks
// for day 1 of a month already checked to be 1 to 12. For 1 March 2024, a Friday, it returns 5.
int Calendar::ReturnWeeks(int yy, int mm, int dd) {
  const chr::year_month_day date{chr::year{yy}, chr::month{static_cast<unsigned>(mm)}, chr::day{static_cast<unsigned>(dd)}};
  return static_cast<int>(chr::weekday{chr::sys_days{date}}.c_encoding());
}

// Notes the wanted month before the request goes out, since the reply is judged by it.
// outstanding_ gets one entry per request, so a month asked for twice stands in it twice.
void Calendar::getCalender(int yy, int mm, int dd) {
  m_loading.show();
  askedYear_ = yy;
  askedMonth_ = mm;
  outstanding_.emplace_back(yy, mm);
  auto www = http().get(endpoint() + protocol::getCalendarQuery(settings.sharedKey, app.deviceOs, app.deviceId,
                                                                  player.uid, yy, mm));
  startRoutine(WaitForRequest(std::move(www), yy, mm, dd));
}

// Leaves the message in the shared state and loads Login. The coroutine returns right after each
// call, so nothing more is drawn here.
void Calendar::leaveForLogin(const std::string& message) {
  app.isError = 1;
  app.isErrorMsg = message;
  loadScene("Login");
}

engine::Routine Calendar::WaitForRequest(std::shared_ptr<engine::HttpRequest> www, int yy, int mm, int dd) {
  co_await *www;
  // Takes out one entry, not all for that month. This happens before the check for a stale reply,
  // so dropped replies are counted off too. A stale request that failed also ends at that check,
  // and its error does not send the student to Login.
  if (auto it = std::find(outstanding_.begin(), outstanding_.end(), std::pair{yy, mm}); it != outstanding_.end())
    outstanding_.erase(it);
  // The student moved on to another month meanwhile: this reply would draw a month that
  // is no longer asked for. The indicator stays for the reply that is awaited.
  if (yy != askedYear_ || mm != askedMonth_) co_return;
  // Going March, April, March leaves three requests out. The first March reply is drawn, but the
  // indicator stays because a second March is still listed; April is dropped, and the last March
  // hides it.
  if (std::find(outstanding_.begin(), outstanding_.end(), std::pair{yy, mm}) == outstanding_.end()) m_loading.hide();
  if (!www->error().empty()) {
    log().info("WWW Error: " + www->error());
    leaveForLogin(transportErrorText(www->failure(), www->status(), app.language));
    co_return;
  }
  const std::vector<std::string> f = protocol::splitReply(www->text());
  if (f[0] != "1") {
    leaveForLogin(f.size() > 1 ? f[1] : errorNet);
    co_return;
  }
  // An empty result means the fields could not be read as a month of notes. The log gets their
  // number and none of their text.
  const std::optional<CalendarMonthNotes> month = parseCalendarNotes(f, yy, mm);
  if (!month) {
    log().warn("getCalendar: reply not understood (" + std::to_string(f.size()) + " fields)");
    leaveForLogin(errorNet);
    co_return;
  }
  // Notes on impossible days do not spoil the month: the others are still shown. Two notes for
  // February dated 30 and 31 are logged as "days: 30, 31".
  if (!month->droppedDays.empty()) {
    std::string days;
    for (int d : month->droppedDays) days += (days.empty() ? "" : ", ") + std::to_string(d);
    log().warn("getCalendar: " + std::to_string(month->droppedDays.size()) + " note(s) dated past the end of " +
               std::to_string(yy) + "-" + std::to_string(mm) + " left out (days: " + days + ")");
  }
  // Has to be replaced before the redraw, because reloadCalendar() and showNote() both read the
  // notes from arrays_.
  arrays_ = spreadCalendarNotes(month->notes);
  reloadCalendar(yy, mm, dd);
}

// Draws one month from arrays_. The highlighted day comes from the selection in calendars, not
// from the last parameter, so browsing to another month shows no highlight until a day there is
// chosen.
void Calendar::reloadCalendar(int yy, int mm, int /*dd*/) {
  if (mm < 1 || mm > 12) return;
  if (calendars.day <= 0) calendars.day = device().localDate().day;
  const int n = daysInMonth(yy, mm);
  const int first = ReturnWeeks(yy, mm, 1);
  // Set before the days are drawn: showNote(), called from the loop below, takes the year and
  // month of its day from here.
  gridYear_ = yy;
  gridMonth_ = mm;
  TextDayYearMonth.setText(std::to_string(yy) + "年 " + std::to_string(mm) + "月");
  // Clears the whole grid first, as the previous month may have begun in another column or been
  // longer. A 0 in buttonDayArr marks a cell without a day, which showNote() ignores.
  for (int k = 0; k < kCells; ++k) {
    buttonDayArr[k] = 0;
    imageDay_[k]->setImage(imgSpace);
    buttonDay_[k]->setImage(imgSpace);
    buttonDayText_[k]->setText(" ");
  }
  for (int d = 1; d <= n; ++d) {
    // With the 1st on a Friday (5), day 1 lands in cell 5 and day 31 in cell 35. The highest
    // possible index is 6 + 31 - 1 = 36, so kCells must be at least 37.
    const int k = first + d - 1;
    const bool selected = yy == calendars.year && mm == calendars.month && d == calendars.day;
    buttonDayText_[k]->setText(std::to_string(d) + " ");
    buttonDay_[k]->setImage(selected ? imgToday : imgSpace);
    buttonDayArr[k] = d;
    if (arrays_.noteDayArr[d] != 0) {
      imageDay_[k]->setImage(imgNote);
      // Needs buttonDayArr[k] already set, or the call would return at once. It blanks the
      // background of every day button and marks this one again; later days in the loop touch only
      // their own cells, so the mark stays.
      if (selected) showNote(k);
    } else {
      imageDay_[k]->setImage(imgSpace);
    }
  }
}

// Turns "C3P12" into "C3-12" for the label. Callers pass only codes accepted by isVideoCode(),
// which contain a single P; the code itself is left unchanged for playback.
std::string Calendar::playLabel(const std::string& code) const {
  std::string shown = code;
  for (char& c : shown)
    if (c == 'P') c = '-';
  return textPlayVideo + " (" + shown + ")";
}

// Makes a cell's day the selected one, fills its note pages and opens the first. Blank cells and
// indexes outside the grid change nothing.
void Calendar::showNote(int id) {
  if (id < 0 || id >= kCells || buttonDayArr[id] == 0) return;
  // The day belongs to the month the grid shows, which may still be the previous one
  // while a month move waits for its reply.
  calendars.year = gridYear_;
  calendars.month = gridMonth_;
  calendars.day = buttonDayArr[id];
  for (auto* b : buttonDay_) b->setImage(imgSpace);
  buttonDay_[id]->setImage(imgToday);
  TextDay.setText(dateText(calendars.year, calendars.month, calendars.day));

  const int d = calendars.day;
  // Two ways of indexing meet here: noteVideoArr and notesDayCountArr go by day of the month,
  // while notesDayArr and the subject, content and video arrays beside it go by note, read from
  // index 1.
  const CalendarNoteArrays& a = arrays_;
  if (isVideoCode(a.noteVideoArr[d])) {
    buttonPlayVideo.setText(playLabel(a.noteVideoArr[d]));
    m_playvideo.show();
    books.playVideo = a.noteVideoArr[d];
    controlVideo_[0] = a.noteVideoArr[d];
  } else {
    m_playvideo.hide();
    controlVideo_[0].clear();
  }

  // Every page is emptied first, or a day with one note would keep the texts and clips of a fuller
  // day on pages 2 to 5.
  for (int s = 1; s <= kPages; ++s) {
    Page& p = pages_[s];
    p.btnPage->hide();
    p.subject->setText("");
    p.note->setText("");
    p.btnPlayVideoText->setText("");
    p.textPlayVideo->setText("");
    p.btnPlayVideo->hide();
    p.cavPlayVideo->hide();
    controlVideo_[s].clear();
  }
  // Page buttons appear only when there is something to turn: one note shows none, three notes
  // show buttons 1 to 3.
  const int c = a.notesDayCountArr[d];
  if (c == 0) pages_[1].subject->setText(noContent);
  // Up to five pages: a day with more notes shows its first five.
  for (int s = 1; s <= kPages; ++s)
    if (c >= s && c > 1) pages_[s].btnPage->show();

  // s is the last page filled, i the note looked at. With notes on days 3, 5 and 3 and day 3
  // chosen, note 1 goes to page 1, note 2 is passed over and note 3 goes to page 2.
  int s = 0;
  for (size_t i = 1; i < a.notesDayArr.size() && s < kPages; ++i) {
    if (a.notesDayArr[i] != d) continue;
    Page& p = pages_[++s];
    p.subject->setText(a.notesSubjectArr[i]);
    p.note->setText(a.notesContentArr[i]);
    if (isVideoCode(a.notesVideoArr[i])) {
      p.btnPlayVideoText->setText(playLabel(a.notesVideoArr[i]));
      p.textPlayVideo->setText(a.notesVideoArr[i]);
      p.btnPlayVideo->show();
      controlVideo_[s] = a.notesVideoArr[i];
    }
  }
  // Comes last because showNotePage() decides from the texts just set whether page 1 offers a
  // video.
  showNotePage(1);
}

void Calendar::showNotePage(int idd) {
  for (int s = 1; s <= kPages; ++s) {
    pages_[s].subject->hide();
    pages_[s].note->hide();
    pages_[s].btnPage->setImage(imgNote);
    pages_[s].cavPlayVideo->hide();
  }
  // A number outside the pages leaves all of them hidden.
  if (idd < 1 || idd > kPages) return;
  Page& p = pages_[idd];
  p.subject->show();
  p.note->show();
  p.btnPage->setImage(imgActive);
  // The label doubles as the sign that the page has a clip: showNote() fills it only for a valid
  // code and empties it otherwise.
  if (!p.btnPlayVideoText->text().empty()) {
    p.cavPlayVideo->show();
    books.playVideo = p.textPlayVideo->text();
  }
}

// Control 0 is the day's own button, 1 to 5 are the note pages. An empty entry means that control
// has no clip, and the call does nothing.
void Calendar::playVideo(int control) {
  if (control < 0 || control > kPages || controlVideo_[control].empty()) return;
  // Each control plays the clip its label names.
  books.playVideo = controlVideo_[control];
  log().info("books.playVideo: " + books.playVideo);
  // Entries are non-empty here and passed isVideoCode(), so the first character is the course
  // letter. With "AC" held, "C3P12" opens the player and "B1P2" brings up the refusal message.
  const char letter = books.playVideo[0];
  if (bookString.find(letter) != std::string::npos) {
    loadScene("MoviePlayer/Scenes/VideoPlayer");
  } else {
    showMsg();
  }
}

void Calendar::showMsg() {
  m_playVideoMsg.show();
  // A second refusal gets its own three seconds.
  cancelInvoke("hiddenMsg");
  invoke("hiddenMsg", 3.0);
}

void Calendar::hiddenMsg() {
  if (m_playVideoMsg.activeSelf()) m_playVideoMsg.hide();
}

// 1 goes forward; any other value goes back. December 2024 moved forward becomes January 2025, and
// January moved back becomes December of the year before. The browsed month changes at once,
// without waiting for the reply, so two quick presses move two months. The selected day stays as
// it was.
void Calendar::moveMonth(int move) {
  int yy = calendars.nowYear;
  int mm = calendars.nowMonth + (move == 1 ? 1 : -1);
  if (mm > 12) {
    mm = 1;
    ++yy;
  } else if (mm < 1) {
    mm = 12;
    --yy;
  }
  calendars.nowYear = yy;
  calendars.nowMonth = mm;
  calendars.nowDay = 1;
  getCalender(yy, mm, 1);
}

void Calendar::showAccount() { m_account.show(); }
void Calendar::hideAccount() { m_account.hide(); }

}  // namespace vorn
