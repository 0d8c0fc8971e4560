// The study calendar end to end: the driver runs the real app against the reference school
// server with its demo calendar notes (this month: days 3, 5, 10, 12, 18 and 25).
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <ctime>

#include "e2e/driver_harness.h"
#include "e2e/reference_server.h"
#include "tls_fixture.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace e2e;

// The tests use these numbers to find a day's cell on the calendar page: cell = first + day - 1.
// In a month that starts on a Wednesday, first is 3 and day 10 sits in cell 12.
struct Month {
  int year, month, today, days, first;  // first: weekday of day 1, Sunday 0
};

// This month moved by `offset` months (today's day kept in `today`).
Month thisMonth(int offset = 0) {
  // The date is taken in local time, so near midnight the day and the month can differ from the
  // UTC ones.
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  namespace chr = std::chrono;
  // tm_year counts from 1900 and tm_mon from 0, hence the two corrections. Adding months to a
  // year_month carries into the year: December with offset 1 gives January of the next year, and
  // January with offset -1 gives December of the year before.
  const chr::year_month ym = chr::year_month{chr::year{tm.tm_year + 1900}, chr::month{static_cast<unsigned>(tm.tm_mon + 1)}} +
                             chr::months{offset};
  // `last` stands for the month's last day and is resolved with the leap-year rule, so February
  // gives 28 or 29 without a table.
  const int days = static_cast<int>(static_cast<unsigned>((ym / chr::last).day()));
  // A weekday can only be had from a full date, so day 1 is first turned into a day count.
  // c_encoding gives Sunday as 0 and Saturday as 6.
  const int first = static_cast<int>(chr::weekday{chr::sys_days{ym / 1}}.c_encoding());
  // `today` is not fitted to the moved month: on the 31st with offset 1 it can lie past `days`. It
  // names a real day only with offset 0.
  return {static_cast<int>(ym.year()), static_cast<int>(static_cast<unsigned>(ym.month())), tm.tm_mday, days, first};
}

// Writes a calendar note for every school straight into the server's database, past the
// admin tool, which takes only real dates.
void insertNote(const fs::path& db, int year, int month, int day, const std::string& subject) {
  sqlite3* h = nullptr;
  // A fatal assertion returns from this function alone, which is why the function must be void.
  // The calling test runs on with the failure recorded.
  ASSERT_EQ(sqlite3_open(db.c_str(), &h), SQLITE_OK);
  // The server works on the same file and may hold its lock. The insert then waits up to 5,000 ms
  // before it gives up with a busy error.
  sqlite3_busy_timeout(h, 5000);
  sqlite3_stmt* st = nullptr;
  // The values are bound as plain integers and nothing here checks them against each other, so day
  // 31 of a 30-day month goes in as given.
  ASSERT_EQ(sqlite3_prepare_v2(h, "INSERT INTO calendar_notes (school, year, month, day, subject, content, video) "
                                  "VALUES (NULL, ?1, ?2, ?3, ?4, 'Written by hand.', '')",
                               -1, &st, nullptr),
            SQLITE_OK)
      << sqlite3_errmsg(h);
  sqlite3_bind_int(st, 1, year);
  sqlite3_bind_int(st, 2, month);
  sqlite3_bind_int(st, 3, day);
  // -1 lets SQLite read up to the terminating zero, and SQLITE_TRANSIENT makes it take its own
  // copy, so the binding does not depend on how long `subject` lives.
  sqlite3_bind_text(st, 4, subject.c_str(), -1, SQLITE_TRANSIENT);
  // An INSERT returns no row, so success is SQLITE_DONE rather than SQLITE_ROW. The check is not
  // fatal, which lets the statement and the connection below still be released.
  EXPECT_EQ(sqlite3_step(st), SQLITE_DONE) << sqlite3_errmsg(h);
  // The statement has to go first: sqlite3_close refuses to close a connection that still has
  // unfinalized statements.
  sqlite3_finalize(st);
  sqlite3_close(h);
}

// Notes of the month in the server's database, every school's.
int notesOf(const fs::path& db, int year, int month) {
  sqlite3* h = nullptr;
  // -1 tells a database that could not be read from a month without notes, which gives 0. It
  // matches none of the totals the tests compare with.
  if (sqlite3_open(db.c_str(), &h) != SQLITE_OK) return -1;
  sqlite3_stmt* st = nullptr;
  // This value stays if the statement cannot be prepared or gives no row.
  int n = -1;
  if (sqlite3_prepare_v2(h, "SELECT count(*) FROM calendar_notes WHERE year = ?1 AND month = ?2", -1, &st, nullptr) ==
      SQLITE_OK) {
    sqlite3_bind_int(st, 1, year);
    sqlite3_bind_int(st, 2, month);
    if (sqlite3_step(st) == SQLITE_ROW) n = sqlite3_column_int(st, 0);
  }
  // `st` is still null after a failed prepare, and finalizing a null statement does nothing, so
  // both paths can share this cleanup.
  sqlite3_finalize(st);
  sqlite3_close(h);
  return n;
}

// `count` notes for every school in one transaction, note k ("Big k") on day k % days + 1,
// every third with a clip.
void insertNotes(const fs::path& db, int year, int month, int days, int from, int count) {
  sqlite3* h = nullptr;
  ASSERT_EQ(sqlite3_open(db.c_str(), &h), SQLITE_OK);
  sqlite3_busy_timeout(h, 5000);
  // Without an explicit transaction SQLite would commit every row by itself, which is slow for
  // hundreds of notes. It also means the server sees the whole batch or none of it.
  ASSERT_EQ(sqlite3_exec(h, "BEGIN", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(h, "INSERT INTO calendar_notes (school, year, month, day, subject, content, video) "
                                  "VALUES (NULL, ?1, ?2, ?3, ?4, 'Written in bulk.', ?5)",
                               -1, &st, nullptr),
            SQLITE_OK)
      << sqlite3_errmsg(h);
  // `from` carries the numbering on from an earlier batch, so subjects stay unique and the walk
  // through the days continues where it stopped. With 30 days, note 0 falls on day 1, note 29 on
  // day 30 and note 30 on day 1 again.
  for (int k = from; k < from + count; ++k) {
    // Multiples of 3 get a clip and its page stays between 1 and 20: note 3 gets A1P4, note 18
    // gets A1P19 and note 21 gets A1P2.
    const std::string subject = "Big " + std::to_string(k), video = k % 3 ? "" : "A1P" + std::to_string(k % 20 + 1);
    sqlite3_bind_int(st, 1, year);
    sqlite3_bind_int(st, 2, month);
    sqlite3_bind_int(st, 3, k % days + 1);
    sqlite3_bind_text(st, 4, subject.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 5, video.c_str(), -1, SQLITE_TRANSIENT);
    EXPECT_EQ(sqlite3_step(st), SQLITE_DONE) << sqlite3_errmsg(h);
    // A statement that has been stepped must be reset before it takes new bindings. Reset keeps
    // the old values, but all five are bound again on each pass.
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  // The notes become visible to the server only here. A failed commit is reported, and the
  // connection is closed all the same.
  EXPECT_EQ(sqlite3_exec(h, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(h);
}

// Each test gets its own folder, server and database, because gtest builds a new fixture object
// per test. A test joins script pieces into one text, lets `run` play it in the app, and then
// checks the JSON dumps that the script wrote on its way.
class CalendarEndToEnd : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test body from running, so a server that did not start is
  // reported once, with its log.
  void SetUp() override { ASSERT_TRUE(server.ok()) << server.log(); }
  DriverRun run(const std::string& script) {
    // A new data folder for each run means that a second run in the same test starts without
    // anything the app stored in the first. The log file, in contrast, has the same path for all
    // runs of a test.
    const fs::path data = tmp / ("data" + std::to_string(++runs));
    return runDriver({"--api-host", server.url(), "--shared-key", kSharedKey, "--extra-ca", (tmp / "ca.pem").string(),
                      "--data-dir", data.string(), "--log", (tmp / "app.log").string()},
                     script, tmp.path());
  }
  static std::string signIn(const std::string& edition, const std::string& account) {
    // The language is chosen before the fields are filled. Any edition other than "tw" selects CN.
    // Each command ends with a newline, so that the pieces can be joined as they are.
    return "tap m_btnLang\ntap m_select" + std::string(edition == "tw" ? "TW" : "CN") + "\ntap inputUid\ntype " + account +
           "\ntap inputPwd\ntype " + kDemoPassword + "\ntap m_submit\n";
  }
  // Signs in and opens the calendar from the menu ("tw") or the units page ("cn").
  static std::string toCalendar(const std::string& edition, const std::string& account) {
    // The wait for m_loading to hide matters: a tap or dump placed right after the scene change
    // could meet the page before the month's notes are in.
    return signIn(edition, account) + "wait-scene " + (edition == "tw" ? "SelectMain" : "SelectA") +
           " 20\nsleep 0.3\ntap-bound CalendarApp\nwait-scene Calendar 10\nwait-hidden m_loading 10\nframes 2\n";
  }
  std::string dumpTo(const std::string& name) const { return "dump " + (tmp / name).string() + "\n"; }
  json read(const std::string& name) const { return readDump(tmp / name); }
  static json node(const json& dump, const std::string& name) {
    return obj(dump, name);
  }
  // Day d of the month: the day cells are named "ButtonDay (k)" and bound to showNote(k).
  static std::string tapDay(const Month& m, int d) { return "tap-bound showNote " + std::to_string(m.first + d - 1) + "\n"; }
  // A missing log gives an empty text, so a check that searches it fails with a readable message
  // instead of an error on opening the file.
  std::string appLog() const { return fs::exists(tmp / "app.log") ? testing::readFile(tmp / "app.log") : ""; }

  // The order of these members counts: the server is built from the folder's path, and it is
  // destroyed before the folder because members go in reverse order.
  testing::TempFolder tmp;
  ReferenceServer server{tmp.path(), kSharedKey, kDemoPassword};
  int runs = 0;
};

TEST_F(CalendarEndToEnd, TheMonthShowsItsNoteDaysAndADayPagesThroughItsNotesToTheRightClip) {
  const fs::path shots = VORN_SCREENSHOT_DIR;
  fs::create_directories(shots);
  const Month m = thisMonth();
  // All steps happen in one run, and each dump keeps the state of its moment under its own name.
  // Scripts whose test reads `r.dump` end with a dump to dump.json. The window returns to 1280 by
  // 720 before the video button is tapped.
  const DriverRun r = run(toCalendar("tw", "demo") + dumpTo("month.json") + "screenshot " +
                          (shots / "calendar_tw.png").string() + "\n" + tapDay(m, 10) + "frames 2\n" +
                          dumpTo("day10.json") + "tap-bound showNotePage 3\nframes 2\n" + dumpTo("page3.json") +
                          "tap-bound showNotePage 5\nframes 2\n" + dumpTo("page5.json") + "screenshot " +
                          (shots / "calendar_tw_notes.png").string() + "\nresize 1280 591\nframes 3\nscreenshot " +
                          (shots / "calendar_tw_wide.png").string() + "\nresize 1280 800\nframes 3\nscreenshot " +
                          (shots / "calendar_tw_16x10.png").string() + "\nresize 1280 720\nframes 3" +
                          "\ntap-bound playVideo 5\nwait-scene MoviePlayer/Scenes/VideoPlayer 5\n" + dumpTo("dump.json"));
  // This is fatal because a script that stopped early may have left some of the dumps unwritten.
  ASSERT_EQ(r.exitCode, 0) << r.err << server.log();

  const json month = read("month.json");
  EXPECT_EQ(at(node(month, "TextDayYearMonth"), "text"), std::to_string(m.year) + "年 " + std::to_string(m.month) + "月");
  // Neither month nor day is padded with a zero, so the expected text is built from plain numbers,
  // as in 2024-3-5. Before a day is tapped it shows today.
  EXPECT_EQ(at(node(month, "TextDay"), "text"),
            std::to_string(m.year) + "-" + std::to_string(m.month) + "-" + std::to_string(m.today));
  EXPECT_EQ(at(node(month, "Title"), "text"), "學習行事曆");
  const std::set<int> marked = {3, 5, 10, 12, 18, 25};
  // Note mark and today mark are separate images of a cell, so a day that is both today and has
  // notes must show both. The loop covers only the cells that belong to the month.
  for (int d = 1; d <= m.days; ++d) {
    const std::string k = std::to_string(m.first + d - 1);
    EXPECT_EQ(at(node(month, "ImageDay (" + k + ")"), "image"), marked.count(d) ? "calendar/note.png" : "calendar/space.png")
        << "day " << d;
    EXPECT_EQ(at(node(month, "ButtonDay (" + k + ")"), "image"), d == m.today ? "calendar/today.png" : "calendar/space.png")
        << "day " << d;
  }

  // Day 10 has six notes: five page buttons, the first note on page 1, and the day's own
  // button naming the last note's clip.
  const json d10 = read("day10.json");
  for (int s = 1; s <= 5; ++s) EXPECT_EQ(at(node(d10, "m_btnPage" + std::to_string(s)), "visible"), true) << s;
  EXPECT_EQ(at(node(d10, "TextSubject (1)"), "text"), "Lesson 1: Shapes");
  EXPECT_EQ(at(node(d10, "TextSubject (1)"), "visible"), true);
  EXPECT_EQ(at(node(d10, "m_btnPlayVideoText1"), "text"), "觀看影片 (A2-1)");
  EXPECT_EQ(at(node(d10, "buttonPlayVideo"), "text"), "觀看影片 (A2-6)");
  EXPECT_EQ(at(node(d10, "TextDay"), "text"), std::to_string(m.year) + "-" + std::to_string(m.month) + "-10");

  const json p3 = read("page3.json");
  // Pages replace each other: opening page 3 has to hide the first note as well as show the third.
  EXPECT_EQ(at(node(p3, "TextSubject (3)"), "visible"), true);
  EXPECT_EQ(at(node(p3, "TextSubject (1)"), "visible"), false);
  EXPECT_EQ(at(node(p3, "TextSubject (3)"), "text"), "Lesson 3: Story time");
  EXPECT_EQ(at(node(p3, "m_cavPlayVideo3"), "visible"), false) << "a note without a video has no play button";

  const json p5 = read("page5.json");
  EXPECT_EQ(at(node(p5, "TextSubject (5)"), "text"), "Lesson 5: Review");
  EXPECT_EQ(at(node(p5, "m_btnPlayVideoText5"), "text"), "觀看影片 (A2-5)");

  // The player opens on the clip of the page's button and knows where to return: the
  // calendar, on the day selected.
  EXPECT_EQ(at(r.dump, "scene"), "MoviePlayer/Scenes/VideoPlayer");
  // The state holds the clip as A2P5, while the button shows the same clip as A2-5.
  EXPECT_EQ(stateField(r, "books.playVideo"), "A2P5");
  EXPECT_EQ(stateField(r, "books.playPage"), "Calendar");
  EXPECT_EQ(stateField(r, "calendars.year"), m.year);
  EXPECT_EQ(stateField(r, "calendars.month"), m.month);
  EXPECT_EQ(stateField(r, "calendars.day"), 10);
  EXPECT_NE(appLog().find("books.playVideo: A2P5"), std::string::npos) << appLog();
}

TEST_F(CalendarEndToEnd, ANoteOnADayTheMonthDoesNotHaveIsLeftOutAndTheMonthStillOpens) {
  // This month, the next or the one before: one of them has fewer than 31 days.
  int offset = 0;
  // No three months in a row have 31 days, so one of these offsets fits. In January, offset 1
  // finds February; in July, August has 31 days too and -1 finds June.
  for (int o : {0, 1, -1})
    if (thisMonth(o).days < 31) {
      offset = o;
      break;
    }
  const Month m = thisMonth(offset);
  ASSERT_LT(m.days, 31);
  // Both notes are written before the app starts, so they arrive with the first load of that
  // month. The second one sits on the last valid day, which shows that the limit drops day 31
  // without taking its neighbour.
  insertNote(tmp / "vorn.db", m.year, m.month, 31, "Mistyped date");
  insertNote(tmp / "vorn.db", m.year, m.month, m.days, "Last-day note");
  // Another month has to be loaded after the move, so the script waits for m_loading a second
  // time. For the current month no step is added.
  const std::string move = offset == 0 ? "" : "tap-bound moveMonth " + std::to_string(offset) +
                                                  "\nwait-hidden m_loading 10\nframes 2\n";
  const DriverRun r = run(toCalendar("tw", "demo") + move + dumpTo("month.json") + tapDay(m, m.days) + "frames 2\n" +
                          dumpTo("dump.json"));
  ASSERT_EQ(r.exitCode, 0) << r.err << server.log();
  const json month = read("month.json");
  ASSERT_EQ(at(month, "scene"), "Calendar") << appLog();
  EXPECT_EQ(at(node(month, "TextDayYearMonth"), "text"), std::to_string(m.year) + "年 " + std::to_string(m.month) + "月");
  // With first = 3 and 30 days, the last day is cell 32.
  EXPECT_EQ(at(node(month, "ImageDay (" + std::to_string(m.first + m.days - 1) + ")"), "image"), "calendar/note.png");
  // The demo notes of that month are still marked (they lie on days 3, 6 or 8).
  const int demoDay = offset == 0 ? 3 : offset == 1 ? 6 : 8;
  EXPECT_EQ(at(node(month, "ImageDay (" + std::to_string(m.first + demoDay - 1) + ")"), "image"), "calendar/note.png");
  EXPECT_EQ(at(r, "scene"), "Calendar");
  EXPECT_EQ(at(node(r.dump, "TextSubject (1)"), "text"), "Last-day note");
  EXPECT_EQ(at(node(r.dump, "TextSubject (1)"), "visible"), true);
  const std::string log = appLog();
  // The warning gives the month and the day numbers left out, again without zero padding, for
  // example "dated past the end of 2025-2 left out (days: 31)".
  const std::string warning = "dated past the end of " + std::to_string(m.year) + "-" + std::to_string(m.month) +
                              " left out (days: 31)";
  EXPECT_NE(log.find(warning), std::string::npos) << log;
  EXPECT_EQ(log.find("Mistyped date"), std::string::npos) << "the note's text stays out of the log";
}

TEST_F(CalendarEndToEnd, ABookTheAccountDoesNotHoldShowsTheRefusalForThreeSeconds) {
  const fs::path shots = VORN_SCREENSHOT_DIR;
  fs::create_directories(shots);
  const Month m = thisMonth();
  // demo_one holds picture book A only: C3P12 on day 12 is refused, A1P5 on day 5 plays.
  const DriverRun r = run(toCalendar("cn", "demo_one") + tapDay(m, 12) + "frames 2\ntap-bound playVideo 1\nframes 2\n" +
                          dumpTo("refused.json") + "screenshot " + (shots / "calendar_cn_refused.png").string() +
                          "\nsleep 3.4\n" + dumpTo("later.json") + "tap-bound showAccount\nframes 2\n" +
                          dumpTo("account.json") + "screenshot " + (shots / "calendar_cn_account.png").string() +
                          "\ntap-bound hideAccount\n" + tapDay(m, 5) +
                          "frames 2\ntap-bound playVideo 1\nwait-scene MoviePlayer/Scenes/VideoPlayer 5\n" + dumpTo("dump.json"));
  ASSERT_EQ(r.exitCode, 0) << r.err << server.log();
  const json refused = read("refused.json");
  EXPECT_EQ(at(refused, "scene"), "Calendar");
  EXPECT_EQ(at(node(refused, "m_playVideoMsg"), "visible"), true);
  EXPECT_EQ(at(node(refused, "playVideoMsg"), "text"), "没有课程权限，无法观看视频");
  EXPECT_EQ(at(node(refused, "m_btnPlayVideoText1"), "text"), "观看视频 (C3-12)");
  EXPECT_EQ(at(node(read("later.json"), "m_playVideoMsg"), "visible"), false);
  // The chosen clip is in the state although the calendar stayed open, so books.playVideo alone
  // does not show that a video was played.
  EXPECT_EQ(stateField(refused, "books.playVideo"), "C3P12");
  const json account = read("account.json");
  EXPECT_EQ(at(node(account, "setName"), "text"), "名称：陈小美");
  EXPECT_EQ(at(node(account, "setUid"), "text"), "账号：demo_one");
  EXPECT_EQ(at(node(account, "setLogout"), "text"), "注销当前账号");
  // The allowed clip has replaced the refused one.
  EXPECT_EQ(stateField(r, "books.playVideo"), "A1P5");
}

TEST_F(CalendarEndToEnd, ThePlayersQuitComesBackToTheDayWhoseNoteWasPlayed) {
  const Month m = thisMonth();
  // Day 10's first note plays A2-1; the player's Quit opens the calendar again on day 10,
  // not on today, with the day's notes shown.
  const DriverRun r = run(toCalendar("cn", "demo") + tapDay(m, 10) + "frames 2\ntap-bound playVideo 1\n" +
                          "wait-scene MoviePlayer/Scenes/VideoPlayer 5\nsleep 1\n" + dumpTo("player.json") +
                          "tap-bound QuitButtonEvent\nwait-scene Calendar 5\nwait-hidden m_loading 10\nframes 2\n" +
                          dumpTo("back.json"));
  ASSERT_EQ(r.exitCode, 0) << r.err << server.log();
  const json player = read("player.json");
  EXPECT_EQ(stateField(player, "books.playVideo"), "A2P1");
  // This field names the scene the player returns to on Quit.
  EXPECT_EQ(stateField(player, "books.playPage"), "Calendar");
  const json back = read("back.json");
  EXPECT_EQ(at(back, "scene"), "Calendar");
  EXPECT_EQ(at(node(back, "TextDay"), "text"), std::to_string(m.year) + "-" + std::to_string(m.month) + "-10");
  EXPECT_EQ(at(node(back, "TextSubject (1)"), "text"), "Lesson 1: Shapes");
  EXPECT_EQ(at(node(back, "TextSubject (1)"), "visible"), true);
  EXPECT_EQ(at(node(back, "m_btnPlayVideoText1"), "text"), "观看视频 (A2-1)");
  // The day is kept in the state while the player is open, which is what lets the reopened page
  // select it again.
  EXPECT_EQ(stateField(back, "calendars.day"), 10);
}

TEST_F(CalendarEndToEnd, MonthsOf150And1000NotesOpenWithEveryDayMarked) {
  // This month with the demo notes (none on day 1) and enough of ours to make 150, the
  // last written through the admin tool; then 1,000, which the admin tool keeps to.
  const Month m = thisMonth();
  const fs::path db = tmp / "vorn.db";
  const int demo = notesOf(db, m.year, m.month);
  // These bounds also catch the -1 of a failed count, and they leave room for at least one bulk
  // note: with 148 demo notes, 150 - 148 - 1 is 1.
  ASSERT_GT(demo, 0);
  ASSERT_LT(demo, 149);
  char date[16];
  // The admin tool gets a zero-padded date such as 2025-03-31, unlike the text on the page. It
  // needs 10 characters and the terminator, which fit into 16.
  std::snprintf(date, sizeof date, "%04d-%02d-%02d", m.year, m.month, m.days);
  int written = 0;
  for (const int total : {150, 1000}) {
    // One place is left for the admin tool's note. With 20 demo notes the first pass adds 129 (0
    // to 128) and reaches 150; the second adds 849 (129 to 977) and reaches 1,000.
    const int more = total - notesOf(db, m.year, m.month) - 1;
    insertNotes(db, m.year, m.month, m.days, written, more);
    written += more;
    ASSERT_TRUE(server.admin({"note-add", "--date", date, "--subject", "Note " + std::to_string(total), "--content", "x"}))
        << total << " notes: the admin tool takes the last";
    // The exact total is checked before the app starts, so a later failure concerns the app and
    // not the setup.
    ASSERT_EQ(notesOf(db, m.year, m.month), total);
    const DriverRun r = run(toCalendar("cn", "demo") + tapDay(m, 1) + "frames 2\n" + dumpTo("day1.json") +
                            "tap-bound showNotePage 5\nframes 2\n" + dumpTo("day1page5.json") + tapDay(m, m.days) +
                            "frames 2\n" + dumpTo("dump.json"));
    ASSERT_EQ(r.exitCode, 0) << r.err << server.log();
    const std::string what = std::to_string(total) + " notes";
    ASSERT_EQ(at(r.dump, "scene"), "Calendar") << what << "\n" << appLog();
    // The bulk notes go round the days in turn, so a batch at least as long as the month puts one
    // on each day.
    for (int d = 1; d <= m.days; ++d)
      EXPECT_EQ(at(node(r.dump, "ImageDay (" + std::to_string(m.first + d - 1) + ")"), "image"), "calendar/note.png")
          << what << ", day " << d;
    // Day 1: its notes in reply order, "Big 0", "Big <days>", ...; five pages at most.
    const json d1 = read("day1.json");
    // This is `written` divided by the days, rounded up. For 129 notes and 30 days it is 158 / 30
    // = 5: notes 0, 30, 60, 90 and 120. The admin tool's notes lie on the last day and do not
    // count here.
    const int onDay1 = (written + m.days - 1) / m.days;
    EXPECT_EQ(at(node(d1, "TextSubject (1)"), "text"), "Big 0") << what;
    // A single note needs no paging, so even button 1 is then expected to be hidden.
    for (int s = 1; s <= 5; ++s)
      EXPECT_EQ(at(node(d1, "m_btnPage" + std::to_string(s)), "visible"), onDay1 >= s && onDay1 > 1) << what << " " << s;
    // The fifth note of day 1 is number 4 * days, "Big 120" in a month of 30 days.
    if (onDay1 >= 5)
      EXPECT_EQ(at(node(read("day1page5.json"), "TextSubject (5)"), "text"), "Big " + std::to_string(4 * m.days)) << what;
    EXPECT_EQ(at(node(r.dump, "TextDay"), "text"),
              std::to_string(m.year) + "-" + std::to_string(m.month) + "-" + std::to_string(m.days))
        << what;
  }
  EXPECT_FALSE(server.admin({"note-add", "--date", date, "--subject", "One too many", "--content", "x"}))
      << "a month holds at most 1,000 notes";
  // The refused note must not have been stored either.
  EXPECT_EQ(notesOf(db, m.year, m.month), 1000);
}

}  // namespace
}  // namespace vorn
