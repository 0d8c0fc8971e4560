// The study calendar: month grid, month moves, the month's notes from the server, note
// pages, play controls and the refusal of a book the account does not hold.
#include "screens/calendar/Calendar.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/md5.h"
#include "headless/test_host.h"

namespace vorn {
namespace {

using headless::TestHost;

// Runs the study calendar against scripted server replies and a clock fixed at 14 March 2025. The
// screen keeps two dates in shared state: the selected day, which survives a trip to the video
// player, and the month last asked for, which the month buttons move. A request follows each move,
// and the grid changes only when the reply for that month arrives, so much of the code checks
// late, repeated and refused replies. The last part measures the layout of the cards and of the
// refusal message in canvas units.
constexpr const char* kPlayer = "MoviePlayer/Scenes/VideoPlayer";
constexpr const char* kNoNotes = "1|ok|0";

// Cells are numbered from 0, row by row, seven to a row with Sunday first, so a day sits in cell
// (weekday of day 1) + day - 1. 14 March 2025 is 6 + 13 = 19.
std::string cell(int k) { return "ButtonDay (" + std::to_string(k) + ")"; }
std::string marker(int k) { return "ImageDay (" + std::to_string(k) + ")"; }

// A status "1" reply with these notes: day, subject, content, video code.
struct Note {
  std::string day, subject, content, video;
};
// Joins the fields with "|": one note {"14", "S", "C", "A1P3"} gives "1|ok|1|14|S|C|A1P3". The
// count comes from the list, so these replies are always complete; the malformed ones are written
// out by hand. A note without a video still ends in "|", because its empty fourth field has to be
// there. A "|" inside a field would shift everything after it.
std::string notesReply(const std::vector<Note>& notes) {
  std::string s = "1|ok|" + std::to_string(notes.size());
  for (const auto& n : notes) s += "|" + n.day + "|" + n.subject + "|" + n.content + "|" + n.video;
  return s;
}

// SetUp gives the account book A alone. Tests that play from other books set their flags
// themselves.
struct CalendarScreen : ::testing::Test {
  TestHost host;
  void SetUp() override {
    host.state.app.language = "cn";
    host.state.app.deviceId = "0123456789abcdef0123456789abcdef";
    host.state.player.uid = "amy";
    host.state.player.name = "王小明";
    host.state.player.expiry = "2026-08-31";
    host.state.books.bookA = "1";
  }
  // Opens the calendar on a date (as when coming back from the player); 0 = today.
  void open(int year = 0, int month = 0, int day = 0, const std::string& reply = kNoNotes) {
    host.state.calendars.year = year;
    host.state.calendars.month = month;
    host.state.calendars.day = day;
    // An empty reply leaves the request unanswered, so that a test can answer it later by its
    // index with http.reply() and choose the order in which replies arrive.
    if (!reply.empty()) host.http.scriptBody("getCalendar", reply);
    host.start("Calendar");
    host.frames(2);
  }
  std::string label(int k) { return host.node(cell(k)).child("Text")->text(); }
  bool shown(const std::string& name) { return host.node(name).activeInHierarchy(); }
  std::string text(const std::string& name) { return host.node(name).text(); }
  // The frame after the tap lets the handler run and the nodes update. A reply to a request sent
  // by the tap may need more frames.
  void tapAndRun(const std::string& name) {
    host.tap(name);
    host.frame();
  }
};

// ---- month grid ----

TEST_F(CalendarScreen, MonthsStartOnTheirWeekdayAndHaveTheirLength) {
  struct Case {
    int year, month;
    int firstCell;  // cell of day 1: its weekday, Sunday 0
    int days;
    const char* title;
  } cases[] = {
      {2023, 2, 3, 28, "2023年 2月"},  // Wednesday; not a leap year
      {2024, 2, 4, 29, "2024年 2月"},  // Thursday; leap year
      {2025, 3, 6, 31, "2025年 3月"},  // Saturday: the days fill cells 6 to 36, six rows
      {2024, 6, 6, 30, "2024年 6月"},  // Saturday
      {2024, 12, 0, 31, "2024年 12月"},
      {2025, 1, 3, 31, "2025年 1月"},
  };
  // Each row selects day 1, so the selection mark has to land in firstCell, which checks the
  // weekday a second time.
  for (const auto& c : cases) {
    TestHost h;
    h.state.app.language = "cn";
    // The first three values are the selected year, month and day; the rest is left at 0 for the
    // screen to fill in.
    h.state.calendars = {c.year, c.month, 1, 0, 0, 0};
    h.http.scriptBody("getCalendar", kNoNotes);
    h.start("Calendar");
    h.frames(2);
    const std::string what = c.title;
    EXPECT_EQ(h.node("TextDayYearMonth").text(), c.title) << what;
    int labelled = 0;
    for (int k = 0; k < Calendar::kCells; ++k) {
      const std::string l = h.node(cell(k)).child("Text")->text();
      // Outside the month the label is a single space, not an empty string. For February 2023 the
      // days fill cells 3 to 30 (3 + 28 - 1), so cell 2 and cell 31 have to be blank.
      if (k < c.firstCell || k >= c.firstCell + c.days) {
        EXPECT_EQ(l, " ") << what << " cell " << k;
      } else {
        // Day labels carry a trailing space as well, "1 " and not "1".
        EXPECT_EQ(l, std::to_string(k - c.firstCell + 1) + " ") << what << " cell " << k;
        ++labelled;
      }
    }
    // Counting the labels guards against a month that starts in the right cell but has the wrong
    // length.
    EXPECT_EQ(labelled, c.days) << what;
    EXPECT_EQ(h.node(cell(c.firstCell)).image(), "calendar/today.png") << what << ": day 1 is the selected date";
  }
}

TEST_F(CalendarScreen, OpensOnTodayFromTheMenuAndAsksForItsMonth) {
  open();
  // With no date selected the screen writes today's date into shared state, so the selection is
  // set from the first frame on and the player can come back to it.
  EXPECT_EQ(host.state.calendars.year, 2025);
  EXPECT_EQ(host.state.calendars.month, 3);
  EXPECT_EQ(host.state.calendars.day, 14);
  EXPECT_EQ(host.state.calendars.nowMonth, 3);
  EXPECT_EQ(text("TextDay"), "2025-3-14");
  EXPECT_EQ(host.state.books.playPage, "Calendar");
  // today.png marks the selected day, which here happens to be today. Tests that open on another
  // date find the same image there.
  EXPECT_EQ(host.node(cell(19)).image(), "calendar/today.png") << "14 March 2025 sits in cell 6 + 13";
  EXPECT_EQ(host.node(cell(18)).image(), "calendar/space.png");
  ASSERT_EQ(host.http.urls().size(), 1u);
  // Year and month go out without leading zeros, and the digest uses the same text: shared key,
  // account, "2025", "3". Padding the month to "03" in only one of the two places would make them
  // disagree.
  EXPECT_EQ(host.http.urls()[0],
            "https://cn.example.test/vorn/api_video_android_141.php?action=getCalendar&os=android"
            "&deviceid=0123456789abcdef0123456789abcdef&account=amy&year=2025&month=3&safekey=" +
                Md5Sum(host.settings.sharedKey + "amy" + "2025" + "3"));
  EXPECT_EQ(text("TextSubject (1)"), "无活动");
  EXPECT_EQ(text("setName"), "名称：王小明");
  EXPECT_EQ(text("setUid"), "账号：amy");
  EXPECT_EQ(text("setExpiry"), "有效期：2026-08-31");
  EXPECT_EQ(text("setVersion"), "V 1.4.1");
  // This screen asks for the display to stay on; the account screen is tested to leave that
  // setting alone.
  EXPECT_TRUE(host.screen.sleepNever.value_or(false));
  tapAndRun("AccountButton");
  EXPECT_TRUE(shown("m_account"));
  tapAndRun("AccountCancelButton");
  EXPECT_FALSE(shown("m_account"));
}

TEST_F(CalendarScreen, ASelectedDateOutsideTheCalendarOpensOnToday) {
  // 0 and 13 lie just outside the valid months and -1 is negative. The year 2024 is a usable value
  // but is dropped with the month, so the whole date falls back to today and not just the part
  // that is wrong.
  for (int month : {0, 13, -1}) {
    TestHost h;
    h.state.calendars = {2024, month, 5, 0, 0, 0};
    h.http.scriptBody("getCalendar", kNoNotes);
    h.start("Calendar");
    h.frames(2);
    EXPECT_EQ(h.node("TextDay").text(), "2025-3-14") << month;
    EXPECT_EQ(h.node("TextDayYearMonth").text(), "2025年 3月") << month;
  }
}

TEST_F(CalendarScreen, TraditionalEditionTextsAndEndpoint) {
  host.state.app.language = "tw";
  host.http.scriptBody("getCalendar", notesReply({{"14", "S", "C", "A1P3"}}));
  host.start("Calendar");
  host.frames(2);
  EXPECT_EQ(text("setName"), "名稱：王小明");
  EXPECT_EQ(text("setUid"), "帳號：amy");
  EXPECT_EQ(text("setCencal"), "取消");
  EXPECT_EQ(text("playVideoMsg"), "沒有課程權限，無法觀看影片");
  // The label turns the code A1P3 into "A1-3": the book and its digit, a dash, then the number
  // after the P.
  EXPECT_EQ(text("m_btnPlayVideoText1"), "觀看影片 (A1-3)");
  EXPECT_EQ(host.node("m_bg").image(), "calendar/bg_tw.png");
  // rfind(text, 0) can match only at position 0, so comparing its result with 0 is a test for a
  // prefix.
  EXPECT_EQ(host.http.urls()[0].rfind("https://tw.example.test/api/api_video_android_141.php?action=getCalendar&os=", 0), 0u);
}

TEST_F(CalendarScreen, ComingBackFromThePlayerReopensTheSelectedDay) {
  // The state holds a full date before the scene starts, which is what it looks like when the
  // player returns. The date has to win over today's, both in the grid and in the request.
  open(2024, 6, 7, notesReply({{"7", "Shapes", "Circle", "A2P1"}}));
  EXPECT_EQ(text("TextDay"), "2024-6-7");
  EXPECT_EQ(text("TextDayYearMonth"), "2024年 6月");
  // 1 June 2024 is a Saturday, cell 6, so the 7th is cell 6 + 6 = 12.
  EXPECT_EQ(host.node(cell(12)).image(), "calendar/today.png");
  EXPECT_EQ(text("TextSubject (1)"), "Shapes") << "the redraw shows the selected day's notes";
  EXPECT_TRUE(host.http.urls()[0].find("&year=2024&month=6&") != std::string::npos);
}

// The month asked for moves at once, on the tap, while the title and the cells wait for the reply.
// The selected date does not move at all, which lets a user browse other months and still come
// back to the chosen day.
TEST_F(CalendarScreen, MonthMovesCrossYearEndsAndKeepTheSelectedDate) {
  struct Case {
    int year, month;
    const char* button;
    int wantYear, wantMonth;
    const char* title;
  } cases[] = {
      {2024, 12, "ButtonNext", 2025, 1, "2025年 1月"},
      {2025, 1, "ButtonPrev", 2024, 12, "2024年 12月"},
      {2024, 5, "ButtonNext", 2024, 6, "2024年 6月"},
      {2024, 3, "ButtonPrev", 2024, 2, "2024年 2月"},
  };
  for (const auto& c : cases) {
    TestHost h;
    h.state.app.language = "cn";
    h.state.calendars = {c.year, c.month, 5, 0, 0, 0};
    h.http.scriptBody("getCalendar", kNoNotes);
    // The 3 delays the second reply: it is not in after the one frame that follows the tap, so the
    // loading state can be checked, and it is in after the four frames stepped later.
    h.http.scriptBody("getCalendar", kNoNotes, 3);
    h.start("Calendar");
    h.frames(2);
    h.tap(c.button);
    h.frame();
    const std::string what = c.title;
    EXPECT_TRUE(h.node("m_loading").activeSelf()) << what;
    EXPECT_NE(h.node("TextDayYearMonth").text(), c.title) << what << ": the grid changes with the reply";
    EXPECT_EQ(h.state.calendars.nowYear, c.wantYear) << what;
    EXPECT_EQ(h.state.calendars.nowMonth, c.wantMonth) << what;
    // Moving to a month puts the day of the asked-for date at 1, whatever day is selected.
    EXPECT_EQ(h.state.calendars.nowDay, 1) << what;
    h.frames(4);
    EXPECT_FALSE(h.node("m_loading").activeSelf()) << what;
    EXPECT_EQ(h.node("TextDayYearMonth").text(), c.title) << what;
    ASSERT_EQ(h.http.urls().size(), 2u);
    EXPECT_NE(h.http.urls()[1].find("&year=" + std::to_string(c.wantYear) + "&month=" + std::to_string(c.wantMonth) + "&"),
              std::string::npos)
        << what;
    // The selected day stays the 5th of the month the user came from, so the new month must not
    // mark its own 5th. The loop over the cells below checks this.
    EXPECT_EQ(h.state.calendars.year, c.year) << what << ": the selected date stays";
    EXPECT_EQ(h.state.calendars.month, c.month) << what;
    EXPECT_EQ(h.state.calendars.day, 5) << what;
    for (int k = 0; k < Calendar::kCells; ++k)
      EXPECT_EQ(h.node(cell(k)).image(), "calendar/space.png") << what << ": no selected day in another month";
  }
}

TEST_F(CalendarScreen, EmptyCellsDoNothing) {
  open(2025, 3, 14);
  const auto before = host.state.calendars;
  // March 2025 fills cells 6 to 36. The row takes the first and last blank before the month, 0 and
  // 5, and the first and last after it, 37 and 41, where an error of one would select a day.
  for (int k : {0, 5, 37, 41}) tapAndRun(cell(k));  // before day 1 and after day 31 of March 2025
  EXPECT_EQ(host.state.calendars.day, before.day);
  EXPECT_EQ(text("TextDay"), "2025-3-14");
  EXPECT_EQ(host.node(cell(19)).image(), "calendar/today.png");
}

// ---- replies ----

TEST_F(CalendarScreen, TheExampleReplyMarksDayFiveWithTwoPages) {
  // The reply is written by hand, with the empty video field as its last character. A parser that
  // dropped a trailing empty field would count seven fields where two notes need eight and refuse
  // the month.
  open(2025, 3, 1, "1|ok|2|5|Subject A|Content A|A1P3|5|Subject B|Content B|");
  EXPECT_EQ(host.node(marker(10)).image(), "calendar/note.png") << "5 March 2025 is cell 10";
  EXPECT_EQ(host.node(marker(11)).image(), "calendar/space.png");
  tapAndRun(cell(10));
  EXPECT_EQ(text("TextDay"), "2025-3-5");
  // Page buttons appear from two notes on, one for each note.
  EXPECT_TRUE(shown("m_btnPage1"));
  EXPECT_TRUE(shown("m_btnPage2"));
  EXPECT_FALSE(shown("m_btnPage3"));
  EXPECT_TRUE(shown("TextSubject (1)"));
  EXPECT_EQ(text("TextSubject (1)"), "Subject A");
  EXPECT_EQ(text("m_note1"), "Content A");
  EXPECT_EQ(text("m_btnPlayVideoText1"), "观看视频 (A1-3)");
  EXPECT_TRUE(shown("m_cavPlayVideo1"));
  EXPECT_EQ(host.node("m_btnPage1").image(), "calendar/active.png");
  // m_playvideo belongs to the whole day and follows its last note, while each page has its own
  // control. Here page 1 can be played and the day's button is still hidden.
  EXPECT_FALSE(shown("m_playvideo")) << "the day's last note has no video";
  tapAndRun("m_btnPage2");
  EXPECT_FALSE(shown("TextSubject (1)"));
  EXPECT_TRUE(shown("TextSubject (2)"));
  EXPECT_EQ(text("TextSubject (2)"), "Subject B");
  EXPECT_FALSE(shown("m_cavPlayVideo2"));
  // The active page is told apart by its image, so a change of page has to give the page just left
  // its plain image back.
  EXPECT_EQ(host.node("m_btnPage1").image(), "calendar/note.png");
  EXPECT_EQ(host.node("m_btnPage2").image(), "calendar/active.png");
}

TEST_F(CalendarScreen, AMonthWithoutNotesShowsNoActivityOnEveryDay) {
  open(2025, 3, 1, kNoNotes);
  // All cells are checked, blank ones included, so a mark cannot hide outside the month.
  for (int k = 0; k < Calendar::kCells; ++k) EXPECT_EQ(host.node(marker(k)).image(), "calendar/space.png") << k;
  tapAndRun(cell(20));
  EXPECT_EQ(text("TextSubject (1)"), "无活动");
  EXPECT_EQ(text("m_note1"), "");
  EXPECT_FALSE(shown("m_btnPage1"));
  EXPECT_FALSE(shown("m_cavPlayVideo1"));
  EXPECT_FALSE(shown("m_playvideo"));
}

TEST_F(CalendarScreen, FiveOrMoreNotesOfADayShowFivePages) {
  // One note needs no page button, two to five notes get one button each, and from six on the
  // number stays at five.
  struct Case {
    int notes;
    int pageButtons;
  } cases[] = {{1, 0}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 5}, {9, 5}};
  for (const auto& c : cases) {
    std::vector<Note> notes;
    for (int i = 1; i <= c.notes; ++i) notes.push_back({"7", "Lesson " + std::to_string(i), "c", ""});
    // A note on the next day makes sure that the pages count the selected day's notes and not the
    // month's.
    notes.push_back({"8", "Other day", "c", ""});
    TestHost h;
    h.state.app.language = "cn";
    h.state.calendars = {2025, 3, 7, 0, 0, 0};
    h.http.scriptBody("getCalendar", notesReply(notes));
    h.start("Calendar");
    h.frames(2);
    for (int s = 1; s <= 5; ++s)
      EXPECT_EQ(h.node("m_btnPage" + std::to_string(s)).activeSelf(), s <= c.pageButtons) << c.notes << " notes, page " << s;
    if (c.notes >= 5) {
      h.tap("m_btnPage5");
      h.frame();
      // The fifth page keeps the fifth note when there are more, so Lesson 6 and later must not
      // overwrite it.
      EXPECT_EQ(h.node("TextSubject (5)").text(), "Lesson 5") << c.notes << " notes: the fifth can be reached";
      EXPECT_TRUE(h.node("TextSubject (5)").activeInHierarchy());
    }
  }
}

TEST_F(CalendarScreen, BigMonthsShowEveryDayAndTheFirstFiveNotesOfEach) {
  // March 2025 starts on a Saturday (cell 6). Five notes a day on the 30 days 1 to 30 (150,
  // which a cap of 149 refused), and 1,000: 33 or 34 a day on days 1 to 30, in reply order.
  struct Case {
    int notes;
    int onDay7;  // notes of day 7
  } cases[] = {{150, 5}, {1000, 34}};
  for (const auto& c : cases) {
    std::vector<Note> notes;
    std::vector<int> seen(31, 0);
    for (int i = 0; i < c.notes; ++i) {
      // The days take turns, so the notes of one day lie 30 apart in the reply and have to be
      // gathered, not read as one block. 1,000 notes make 33 full rounds and 10 more notes, so
      // days 1 to 10 get 34 and the others 33.
      const int day = i % 30 + 1;
      const int nth = ++seen[day];
      // Each subject names its day and its place in that day, so the order of the pages can be
      // read off the text. Only the second note of a day has a video, numbered day % 20 + 1 to
      // stay within 1 to 20.
      notes.push_back({std::to_string(day), "D" + std::to_string(day) + " n" + std::to_string(nth), "c",
                       nth == 2 ? "A1P" + std::to_string(day % 20 + 1) : ""});
    }
    TestHost h;
    h.state.app.language = "cn";
    h.state.books.bookA = "1";
    h.state.calendars = {2025, 3, 7, 0, 0, 0};
    h.http.scriptBody("getCalendar", notesReply(notes));
    h.start("Calendar");
    h.frames(2);
    const std::string what = std::to_string(c.notes) + " notes";
    ASSERT_EQ(h.sceneName(), "Calendar") << what << ": the month is read, not refused";
    for (int d = 1; d <= 31; ++d)
      EXPECT_EQ(h.node(marker(5 + d)).image(), d <= 30 ? "calendar/note.png" : "calendar/space.png") << what << " day " << d;
    // Day 7, selected: five pages, its first five notes in reply order.
    EXPECT_EQ(c.onDay7, seen[7]) << what;
    for (int page = 1; page <= 5; ++page) {
      EXPECT_TRUE(h.node("m_btnPage" + std::to_string(page)).activeSelf()) << what << " page " << page;
      EXPECT_EQ(h.node("TextSubject (" + std::to_string(page) + ")").text(), "D7 n" + std::to_string(page))
          << what << " page " << page;
    }
    // Day 7 gives 7 % 20 + 1 = 8, hence A1-8.
    EXPECT_EQ(h.node("m_btnPlayVideoText2").text(), "观看视频 (A1-8)") << what;
    // Day 30, the last with notes, and its second page's video opens the player.
    h.tap(cell(35));
    // The cell tapped is that of day 30: 6 + 29 = 35.
    h.frame();
    EXPECT_EQ(h.node("TextSubject (1)").text(), "D30 n1") << what;
    h.tap("m_btnPage2");
    h.frame();
    EXPECT_EQ(h.node("TextSubject (2)").text(), "D30 n2") << what;
    h.tap("m_btnPlayVideo2");
    h.frames(2);
    // Day 30 gives 30 % 20 + 1 = 11, hence A1P11.
    EXPECT_EQ(h.state.books.playVideo, "A1P11") << what;
    EXPECT_EQ(h.sceneName(), kPlayer) << what;
  }
}

// One bad note refuses the whole reply, and each of these cases ends on the login screen. A server
// refusal shows its own text if it has one; a malformed reply shows the general network text. The
// row that announces 150 notes carries none, so it is short like the others: 150 complete notes
// are read in the test before.
TEST_F(CalendarScreen, RefusalsTransportErrorsAndMalformedRepliesLeaveForLogin) {
  const std::string net = "网络错误，请尝试重新连接网络";
  struct Case {
    const char* what;
    std::string body, error;
    std::string message;
  } cases[] = {
      {"refusal", "0|message text", "", "message text"},
      {"refusal without a message", "0", "", net},
      {"transport error", "", "Failed to connect to 127.0.0.1 port 1", "网络请求失败"},
      {"fewer notes than announced", "1|ok|2|5|S|C|A1P3", "", net},
      {"a note cut short", "1|ok|1|5|S|C", "", net},
      {"count not a number", "1|ok|two", "", net},
      {"negative count", "1|ok|-1", "", net},
      {"more than 149 notes", "1|ok|150", "", net},
      {"no count", "1|ok", "", net},
      {"day not a number", "1|ok|1|5x|S|C|", "", net},
      {"day 0", "1|ok|1|0|S|C|", "", net},
      {"day 32", "1|ok|1|32|S|C|", "", net},
      {"day not a number after one past the month's end", "1|ok|2|30|S|C||x|S|C|", "", net},
  };
  for (const auto& c : cases) {
    TestHost h;
    h.state.app.language = "cn";
    // February 2023 has 28 days, which the last row relies on. Its first note, on day 30, is
    // merely left out, and the reply is still refused for the "x" that follows, so reading must go
    // on after a note has been dropped. Day 32 can exist in no month and refuses the reply at
    // once.
    h.state.calendars = {2023, 2, 1, 0, 0, 0};
    if (c.error.empty()) h.http.scriptBody("getCalendar", c.body);
    else h.http.scriptFailure("getCalendar", platform::HttpFailure::Other, c.error);
    h.start("Calendar");
    h.frames(3);
    EXPECT_EQ(h.sceneName(), "Login") << c.what;
    // Login takes the stored error, shows it and sets isError back to 0, so the same message does
    // not appear again on the next visit.
    EXPECT_EQ(h.state.app.isError, 0) << c.what << ": the login screen has shown it";
    EXPECT_EQ(h.node("TextMsg").text(), c.message) << c.what;
  }
}

// A day from 1 to 31 that this month does not have costs only its own note, while a day outside 1
// to 31 refuses the reply. The rows include a month whose single note is dropped: it has to load
// as an empty month and not count as an error.
TEST_F(CalendarScreen, ANoteDatedPastTheMonthsEndIsLeftOutAndTheRestOfTheMonthShows) {
  struct Case {
    const char* what;
    int year, month;
    int firstCell;  // cell of day 1: its weekday, Sunday 0
    std::string body;
    int marks;           // days marked on the grid
    int shownDay;        // a day whose note must show, 0 for none
    std::string subject;  // its note's subject
    std::string logged;   // the one warning about the notes left out
  } cases[] = {
      {"31 November alone", 2024, 11, 5, "1|ok|1|31|a|b|", 0, 0, "", "2024-11 left out (days: 31)"},
      {"31 November among good notes", 2024, 11, 5, "1|ok|3|5|Five|c|A1P3|31|Bad|c||30|Thirty|c|", 2, 30, "Thirty",
       "1 note(s) dated past the end of 2024-11 left out (days: 31)"},
      {"29 February of a common year", 2023, 2, 3, "1|ok|2|29|Bad|c||28|Last|c|", 1, 28, "Last", "2023-2 left out (days: 29)"},
      {"30 and 31 February", 2024, 2, 4, "1|ok|3|30|x|c||29|Leap|c||31|y|c|", 1, 29, "Leap",
       "2 note(s) dated past the end of 2024-2 left out (days: 30, 31)"},
  };
  for (const auto& c : cases) {
    TestHost h;
    h.state.app.language = "cn";
    h.state.calendars = {c.year, c.month, 1, 0, 0, 0};
    h.http.scriptBody("getCalendar", c.body);
    h.start("Calendar");
    h.frames(3);
    ASSERT_EQ(h.sceneName(), "Calendar") << c.what;
    EXPECT_EQ(h.state.app.isError, 0) << c.what;
    EXPECT_FALSE(h.node("m_loading").activeSelf()) << c.what;
    const auto& lines = h.log.lines();
    // One line is expected for the whole reply, even in the last row, where two notes are dropped
    // and both days, 30 and 31, are listed in that line.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const auto& l) { return l.text.find("left out") != std::string::npos; }),
              1)
        << c.what << ": logged once\n"
        << h.log.all();
    EXPECT_TRUE(h.log.contains(c.logged)) << c.what << "\n" << h.log.all();
    // No cell of the grid carries a note but the good days'.
    int marked = 0;
    // Adds a bool, so marked counts the cells with the note image. Comparing the total with the
    // expected number catches a dropped day that spilled into a blank cell after the month's end.
    for (int k = 0; k < Calendar::kCells; ++k) marked += h.node(marker(k)).image() == "calendar/note.png";
    EXPECT_EQ(marked, c.marks) << c.what;
    if (c.shownDay == 0) continue;
    // In February 2024, 29 is cell 4 + 29 - 1 = 32, the last cell of the month.
    const int cellOfDay = c.firstCell + c.shownDay - 1;
    EXPECT_EQ(h.node(marker(cellOfDay)).image(), "calendar/note.png") << c.what;
    h.tap(cell(cellOfDay));
    h.frame();
    EXPECT_EQ(h.node("TextSubject (1)").text(), c.subject) << c.what;
    // A day with one note has no page buttons, so this also shows that a dropped note was not
    // attached to a valid day.
    EXPECT_FALSE(h.node("m_btnPage1").activeSelf()) << c.what << ": one note on that day";
  }
}

TEST_F(CalendarScreen, ATransportErrorReachesLoginAsTheEditionsShortText) {
  host.state.app.language = "tw";
  // The screen gets a short text chosen by the failure kind in the edition's language, and the raw
  // error text goes to the log instead.
  host.http.scriptFailure("getCalendar", platform::HttpFailure::TimedOut, "Operation timed out after 20001 ms");
  host.start("Calendar");
  host.frames(3);
  EXPECT_EQ(host.sceneName(), "Login");
  EXPECT_EQ(host.node("TextMsg").text(), "連線逾時");
  EXPECT_TRUE(host.log.contains("WWW Error: Operation timed out after 20001 ms"));
}

TEST_F(CalendarScreen, AReplyForAMonthNoLongerAskedForIsDropped) {
  // reply(n, ...) answers the request with index n in the order sent: here 0 is March, 1 is April
  // and 2 is May.
  open(2025, 3, 14, "");  // requests are answered by hand
  host.http.reply(0, {"1|ok|1|3|March note|c|", {}, 1});
  host.frames(2);
  EXPECT_EQ(text("TextDayYearMonth"), "2025年 3月");
  tapAndRun("ButtonNext");  // April
  tapAndRun("ButtonNext");  // May
  ASSERT_EQ(host.http.urls().size(), 3u);
  // The two taps run before any reply, so the second move has to count on from the month asked
  // for, April, and not from March, which the grid still shows.
  EXPECT_TRUE(shown("m_loading"));

  // While the grid still shows March, a tap selects a day of March.
  tapAndRun(cell(6 + 2));
  // A tap has to use the month that is drawn. Taking the month asked for would turn this into 3
  // May, a day whose notes are not here yet.
  EXPECT_EQ(host.state.calendars.month, 3);
  EXPECT_EQ(host.state.calendars.day, 3);
  EXPECT_EQ(text("TextSubject (1)"), "March note");

  // April's reply arrives first: it is not the month asked for and changes nothing.
  host.http.reply(1, {"1|ok|1|9|April note|c|", {}, 1});
  // Drawing April now would put its notes under a screen that waits for May, and hiding the
  // indicator would suggest that nothing is on its way.
  host.frames(2);
  EXPECT_EQ(text("TextDayYearMonth"), "2025年 3月");
  EXPECT_TRUE(shown("m_loading")) << "May is still awaited";
  // May (starts on a Thursday) arrives.
  host.http.reply(2, {"1|ok|1|20|May note|c|", {}, 1});
  host.frames(2);
  EXPECT_EQ(text("TextDayYearMonth"), "2025年 5月");
  EXPECT_FALSE(shown("m_loading"));
  // 1 May 2025 is cell 4, so the 20th is 4 + 19 = 23. April starts in cell 2, which would put its
  // 9th in cell 10; that cell has to be clear.
  EXPECT_EQ(host.node(marker(4 + 19)).image(), "calendar/note.png");
  EXPECT_EQ(host.node(marker(2 + 8)).image(), "calendar/space.png") << "April's day 9 is not marked";
  tapAndRun(cell(4 + 19));
  EXPECT_EQ(host.state.calendars.month, 5);
  EXPECT_EQ(text("TextSubject (1)"), "May note");
}

TEST_F(CalendarScreen, AnOlderMonthsLateFailureIsDroppedToo) {
  open(2025, 3, 14, "");
  host.http.reply(0, {kNoNotes, {}, 1});
  host.frames(2);
  tapAndRun("ButtonNext");
  tapAndRun("ButtonPrev");
  // The second request, for April, fails after the user has gone back to March. Leaving for login
  // now would throw the user out over a month no longer wanted, so a failure is matched against
  // the month asked for just as a reply is.
  host.http.reply(1, {{}, "timed out", 1});
  host.frames(2);
  EXPECT_EQ(host.sceneName(), "Calendar");
  // Request 2 is the second one for March; its reply ends the waiting.
  host.http.reply(2, {kNoNotes, {}, 1});
  host.frames(2);
  EXPECT_FALSE(shown("m_loading"));
  EXPECT_EQ(text("TextDayYearMonth"), "2025年 3月");
}

TEST_F(CalendarScreen, TheIndicatorStaysWhileALaterRequestForTheShownMonthIsOut) {
  open(2025, 3, 14, "");
  host.http.reply(0, {kNoNotes, {}, 1});
  host.frames(2);
  tapAndRun("ButtonNext");  // April
  tapAndRun("ButtonNext");  // May
  tapAndRun("ButtonPrev");  // April again
  // The four requests are March, April, May and April again, so 1 and 3 ask for the same month.
  ASSERT_EQ(host.http.urls().size(), 4u);

  // The first April reply is for the month asked for and draws it, but the second April
  // request is still out.
  host.http.reply(1, {"1|ok|1|9|April note|c|", {}, 1});
  host.frames(2);
  EXPECT_EQ(text("TextDayYearMonth"), "2025年 4月");
  // Replies are matched by month, so the older April reply may draw the grid, but the indicator
  // depends on whether a request for that month is still out. Hiding it at the first match would
  // be too early.
  EXPECT_TRUE(shown("m_loading")) << "a request for April is still awaited";
  host.http.reply(2, {kNoNotes, {}, 1});  // May: dropped
  host.frames(2);
  EXPECT_EQ(text("TextDayYearMonth"), "2025年 4月");
  // May's reply neither replaces the April grid nor ends the waiting.
  EXPECT_TRUE(shown("m_loading"));
  host.http.reply(3, {"1|ok|1|9|April note|c|", {}, 1});
  host.frames(2);
  EXPECT_FALSE(shown("m_loading")) << "nothing is awaited any more";
  EXPECT_EQ(host.node(marker(2 + 8)).image(), "calendar/note.png");
}

TEST_F(CalendarScreen, AFailureForTheMonthAskedForLeavesWhateverElseIsOut) {
  open(2025, 3, 14, "");
  host.http.reply(0, {kNoNotes, {}, 1});
  host.frames(2);
  tapAndRun("ButtonNext");
  tapAndRun("ButtonNext");
  tapAndRun("ButtonPrev");
  // Request 3 is the latest one, for April. Requests 1 and 2 have no reply yet, and the screen
  // must not wait for them before it leaves; their scene is gone afterwards.
  host.http.reply(3, {"0|no", {}, 1});
  host.frames(3);
  EXPECT_EQ(host.sceneName(), "Login");
  EXPECT_EQ(host.node("TextMsg").text(), "no");
}

// ---- play controls ----

const std::vector<Note> kDayTen = {
    {"10", "Lesson 1", "c", "A2P1"}, {"10", "Lesson 2", "c", ""}, {"10", "Lesson 3", "c", "B1P4"},
    {"10", "Lesson 4", "c", "A2P5"}, {"10", "Lesson 5", "c", "C3P12"}, {"10", "Lesson 6", "c", "A2P6"},
};

// Every control must store the code its label is made from. The list has six notes on the 10th
// with no two codes alike, so a control that reads the wrong note cannot pass by chance. In the
// last row page 3 is open while the day's button plays A2P6, the sixth note, which has no page of
// its own.
TEST_F(CalendarScreen, EachPlayControlPlaysTheClipItsLabelNames) {
  struct Case {
    int page;  // page to show first; 0: none
    const char* control;
    const char* label;
    const char* code;
  } cases[] = {
      {1, "m_btnPlayVideo1", "观看视频 (A2-1)", "A2P1"},
      {3, "m_btnPlayVideo3", "观看视频 (B1-4)", "B1P4"},
      {4, "m_btnPlayVideo4", "观看视频 (A2-5)", "A2P5"},
      {5, "m_btnPlayVideo5", "观看视频 (C3-12)", "C3P12"},
      {3, "m_playvideo", "观看视频 (A2-6)", "A2P6"},  // the day's button names the day's last note
  };
  for (const auto& c : cases) {
    TestHost h;
    h.state.app.language = "cn";
    // The codes come from books A, B and C. Without all three flags some rows would end in the
    // refusal and not in the player.
    h.state.books.bookA = h.state.books.bookB = h.state.books.bookC = "1";
    h.state.calendars = {2025, 3, 10, 0, 0, 0};
    h.http.scriptBody("getCalendar", notesReply(kDayTen));
    h.start("Calendar");
    h.frames(2);
    // A page's control can be tapped only while its page shows, so the page is opened first.
    h.tap("m_btnPage" + std::to_string(c.page));
    h.frame();
    const std::string labelNode = std::string(c.control) == "m_playvideo" ? "buttonPlayVideo"
                                                                          : "m_btnPlayVideoText" + std::to_string(c.page);
    EXPECT_EQ(h.node(labelNode).text(), c.label) << c.control;
    h.tap(c.control);
    h.frames(2);
    EXPECT_EQ(h.sceneName(), kPlayer) << c.control;
    EXPECT_EQ(h.state.books.playVideo, c.code) << c.control;
    EXPECT_EQ(h.state.books.playPage, "Calendar");
  }
}

// The rows mark out the accepted form: a capital letter A to F, a digit 1 to 5, "P", then 1 to 20
// without a leading zero and nothing after it. F5P20 is the upper end; G1P1, A6P1 and A1P21 are
// each one step beyond it.
TEST_F(CalendarScreen, OnlyWellFormedVideoCodesGetAPlayButton) {
  struct Case {
    const char* code;
    bool playable;
  } cases[] = {
      {"A1P3", true},   {"F5P20", true}, {"C3P12", true}, {"A1P1", true},  {"G1P1", false}, {"A6P1", false},
      {"A0P1", false},  {"A1P0", false}, {"A1P21", false}, {"A1P03", false}, {"a1p3", false}, {"A1-3", false},
      {"A1P", false},   {"", false},     {"A1P3 ", false}, {"A1P3P", false}, {"1AP3", false},
  };
  for (const auto& c : cases) {
    TestHost h;
    h.state.app.language = "cn";
    h.state.calendars = {2025, 3, 4, 0, 0, 0};
    h.http.scriptBody("getCalendar", notesReply({{"4", "Subject", "Content", c.code}}));
    h.start("Calendar");
    h.frames(2);
    // A code that cannot be played removes the buttons and the label but never the note itself.
    EXPECT_EQ(h.node("TextSubject (1)").text(), "Subject") << c.code << ": the note shows either way";
    EXPECT_EQ(h.node("m_cavPlayVideo1").activeInHierarchy(), c.playable) << '"' << c.code << '"';
    EXPECT_EQ(h.node("m_playvideo").activeSelf(), c.playable) << '"' << c.code << '"';
    if (!c.playable) {
      EXPECT_EQ(h.node("m_btnPlayVideoText1").text(), "") << c.code;
    }
  }
}

// Plays a video after browsing away and back, so the selected day comes from a tap and not from
// the opening date. The screen opens on the 14th, the 10th is tapped, and the 10th has to be the
// day shown on return.
TEST_F(CalendarScreen, ThePlayersReturnReopensTheDayOfTheNote) {
  open(0, 0, 0, notesReply(kDayTen));
  host.http.scriptBody("getCalendar", kNoNotes);
  host.tap("ButtonNext");  // the student looks at April first, then comes back to March
  // Each reply is scripted before the tap that asks for it, and the frames let it be drawn before
  // the next move.
  host.frames(3);
  host.http.scriptBody("getCalendar", notesReply(kDayTen));
  host.tap("ButtonPrev");
  host.frames(4);
  tapAndRun(cell(6 + 9));
  tapAndRun("m_btnPage4");
  tapAndRun("m_btnPlayVideo4");
  host.frame();
  ASSERT_EQ(host.sceneName(), kPlayer);
  EXPECT_EQ(host.state.books.playVideo, "A2P5");

  // The player's quit opens "Calendar" again, with the state it left alone.
  host.http.scriptBody("getCalendar", notesReply(kDayTen));
  // Loads the scene again without touching shared state, so the date can come only from what the
  // calendar stored before it left.
  host.runtime().loadScene("Calendar");
  host.frames(3);
  EXPECT_EQ(text("TextDay"), "2025-3-10");
  EXPECT_EQ(text("TextDayYearMonth"), "2025年 3月");
  // Cell 15 is 6 + 9, the 10th.
  EXPECT_EQ(host.node(cell(15)).image(), "calendar/today.png");
  EXPECT_EQ(text("TextSubject (1)"), "Lesson 1");
  EXPECT_NE(host.http.urls().back().find("&year=2025&month=3&"), std::string::npos);
}

TEST_F(CalendarScreen, ABookTheAccountDoesNotHoldIsRefusedForThreeSeconds) {
  // Book C is refused here, and book A stays held from SetUp, which lets page 2 play at the end.
  host.state.books.bookC = "0";
  open(2025, 3, 10, notesReply({{"10", "C3", "c", "C3P12"}, {"10", "A2", "c", "A2P5"}}));
  tapAndRun("m_btnPlayVideo1");
  EXPECT_EQ(host.sceneName(), "Calendar");
  // The code is stored before the entitlement is checked, so playVideo holds C3P12 although the
  // player does not open. Do not read a filled playVideo as proof that a video was allowed.
  EXPECT_EQ(host.state.books.playVideo, "C3P12");
  EXPECT_TRUE(shown("m_playVideoMsg"));
  EXPECT_EQ(text("playVideoMsg"), "没有课程权限，无法观看视频");
  host.seconds(2.0);
  EXPECT_TRUE(shown("m_playVideoMsg"));
  // The second refusal has to restart the timer. If the first one kept running, the message would
  // go about 1 s from here; the check after 2 s catches that, and 1.2 s more passes the new limit.
  tapAndRun("m_btnPlayVideo1");  // a second refusal: three seconds from now
  host.seconds(2.0);
  EXPECT_TRUE(shown("m_playVideoMsg")) << "4 s after the first refusal, 2 s after the second";
  host.seconds(1.2);
  EXPECT_FALSE(shown("m_playVideoMsg"));

  tapAndRun("m_btnPage2");
  tapAndRun("m_btnPlayVideo2");
  host.frame();
  EXPECT_EQ(host.sceneName(), kPlayer);
  EXPECT_EQ(host.state.books.playVideo, "A2P5");
}

// The first letter of the code alone picks the flag. Holding A opens A2P5 but not C3P12, and
// holding every book but A still refuses A1P1. An account without books is refused too.
TEST_F(CalendarScreen, EntitlementsDecideByTheCodesBookLetter) {
  struct Case {
    const char* held;  // books the account holds
    const char* code;
    bool plays;
  } cases[] = {{"A", "A2P5", true}, {"A", "C3P12", false}, {"ACF", "F5P20", true},
               {"ACF", "E1P1", false}, {"", "A1P1", false}, {"BCDEF", "A1P1", false}};
  for (const auto& c : cases) {
    TestHost h;
    h.state.app.language = "cn";
    std::string* flags[] = {&h.state.books.bookA, &h.state.books.bookB, &h.state.books.bookC,
                            &h.state.books.bookD, &h.state.books.bookE, &h.state.books.bookF};
    // Turns the letters into flags: "ACF" sets A, C and F to "1" and B, D and E to "0". Every flag
    // is written, so no row relies on a default value.
    for (int i = 0; i < 6; ++i) *flags[i] = std::string(c.held).find(static_cast<char>('A' + i)) != std::string::npos ? "1" : "0";
    h.state.calendars = {2025, 3, 4, 0, 0, 0};
    h.http.scriptBody("getCalendar", notesReply({{"4", "S", "C", c.code}}));
    h.start("Calendar");
    h.frames(2);
    h.tap("m_btnPlayVideo1");
    h.frames(2);
    const std::string what = std::string(c.held) + " / " + c.code;
    EXPECT_EQ(h.sceneName(), c.plays ? kPlayer : "Calendar") << what;
    if (!c.plays) {
      EXPECT_TRUE(h.node("m_playVideoMsg").activeSelf()) << what;
    }
  }
}

}  // namespace
}  // namespace vorn

namespace vorn {
namespace {

// The calendar's and the account screen's cards stay between the header (92 units) and
// the version texts at the foot (the lowest 44 units) on every window shape, and keep
// their laid-out size where there is room.
TEST(ContentFit, CardsStayBetweenHeaderAndFooterOnEveryWindowShape) {
  // fullSize marks the shapes with room for a card 560 high. Header, footer and card need 92 + 44
  // + 560 = 696 units of canvas height; where the canvas is lower, the card has to shrink. Those
  // rows check the limits but not an exact height.
  struct Case {
    int w, h;
    bool fullSize;
  } cases[] = {{1280, 720, true}, {1280, 800, true}, {2340, 1080, false}, {2400, 1080, false}, {1024, 768, true}};
  const std::pair<const char*, std::vector<const char*>> screens[] = {
      {"Calendar", {"CalendarCard", "NotesCard"}}, {"Setting", {"AccountCard", "CourseCard", "m_password"}}};
  for (const auto& [scene, cards] : screens) {
    for (const auto& c : cases) {
      headless::TestHost h;
      h.state.app.isCardCover = 1;  // the password panel shows on Setting
      // The window size must be set before the start, because the canvas follows from it.
      h.screen.widthPx = c.w;
      h.screen.heightPx = c.h;
      h.http.scriptBody("getCalendar", kNoNotes);
      h.start(scene);
      h.frames(2);
      const engine::Vec2 canvas = h.runtime().canvasSize();
      for (const char* card : cards) {
        const engine::Rect r = engine::worldRect(h.node(card), canvas);
        const std::string what = std::string(scene) + " " + card + " at " + std::to_string(c.w) + "x" + std::to_string(c.h);
        EXPECT_GE(r.y, 92.0f) << what;
        // The foot is measured from the canvas height of this window, which differs between the
        // shapes, so a fixed number would be right for some of them only.
        EXPECT_LE(r.y + r.h, canvas.y - 44.0f) << what;
        EXPECT_GE(r.x, 0.0f) << what;
        EXPECT_LE(r.x + r.w, 1280.0f) << what;
        if (c.fullSize) {
          EXPECT_FLOAT_EQ(r.h, 560.0f) << what;
        }
      }
    }
  }
}

TEST(ContentFit, ThePanelFollowsAResizedWindow) {
  headless::TestHost h;
  h.http.scriptBody("getCalendar", kNoNotes);
  h.start("Calendar");
  h.frames(2);
  EXPECT_FLOAT_EQ(engine::worldRect(h.node("CalendarCard"), h.runtime().canvasSize()).h, 560.0f);
  // The size changes while the scene is open, in the screen values and in the runtime, and the
  // scene is not loaded again. The card has to be refitted by the running screen within the next
  // frame; a fit made once at the start would leave it at 560.
  h.screen.widthPx = 2340;
  h.screen.heightPx = 1080;
  h.runtime().setWindowSize(2340, 1080);
  h.frame();
  const engine::Vec2 canvas = h.runtime().canvasSize();
  const engine::Rect r = engine::worldRect(h.node("CalendarCard"), canvas);
  EXPECT_LT(r.h, 560.0f);
  EXPECT_GE(r.y, 92.0f);
  EXPECT_LE(r.y + r.h, canvas.y - 44.0f);
}

TEST_F(CalendarScreen, TheRefusalShowsBetweenTheNoteTextAndThePlayButtonsAndCoversNeither) {
  open();
  const engine::Vec2 canvas = host.runtime().canvasSize();
  // The message lies at x 818 to 1238 and y 395 to 471. It is measured without a refusal having
  // been triggered, so the place is the one fixed in the layout.
  const engine::Rect msg = engine::worldRect(host.node("m_playVideoMsg"), canvas);
  EXPECT_FLOAT_EQ(msg.x, 818);
  EXPECT_FLOAT_EQ(msg.y, 395);
  EXPECT_FLOAT_EQ(msg.w, 420);
  EXPECT_FLOAT_EQ(msg.h, 76);
  auto overlaps = [](const engine::Rect& a, const engine::Rect& b) {
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
  };
  std::vector<std::string> needed = {"TextDay", "AccountButton", "m_playvideo"};
  // Builds the names for all five pages. The "TextSubject (" stem needs a closing bracket after
  // the number and is recognised by its first letter, so s = 1 gives "TextSubject (1)" but
  // "m_note1". Another stem that begins with "T" would get a bracket as well.
  for (int s = 1; s <= 5; ++s)
    for (const char* stem : {"TextSubject (", "m_note", "m_cavPlayVideo", "m_btnPage"})
      needed.push_back(stem + std::to_string(s) + (stem[0] == 'T' ? ")" : ""));
  for (const std::string& name : needed)
    EXPECT_FALSE(overlaps(msg, engine::worldRect(host.node(name), canvas))) << "the refusal covers " << name;
}

}  // namespace
}  // namespace vorn
