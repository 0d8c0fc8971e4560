// The staff page's calendar, everyday-English and play-record pages over HTTPS on a real
// server: what each refuses before anything is stored, what it writes to the change log,
// and what the app's getCalendar then carries.
#include <gtest/gtest.h>

#include <regex>

#include "passwords.h"
#include "server_fixture.h"
#include "staff/staff_store.h"

namespace vorn::server::testing {
namespace {

// Goes into the sign-in form body unescaped, so keep to characters that need no percent-encoding.
constexpr const char* kStaffPassword = "teacher-pass-1";

// Starts each test with a signed-in teacher and one pupil, anna, whose school North is the one the
// scope checks rely on. The get() here hides the base class's and returns the full result with
// status and headers; call() and login() still use the base version.
class StaffPages : public ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    staff::StaffStore(*store_).addStaff("teacher", "王老师", hashDigest(kStaffPassword, settings_.argon2), now_);
    addAccount({.account = "anna", .password = "anna-pw1", .school = "North", .courses = {{"A", "2099-12-31"}}});
    // cookie_ is still empty for this request. The client does not follow redirects by default, so
    // the 303 itself is what arrives.
    auto r = post("/staff/sign-in", std::string("account=teacher&password=") + kStaffPassword);
    ASSERT_TRUE(r && r->status == 303);
    const std::string c = r->get_header_value("Set-Cookie");
    // Keeps the name=value part before the first semicolon; the cookie's attributes are not sent
    // back.
    cookie_ = c.substr(0, c.find(';'));
    // Needs the cookie just stored: the form token is read out of a page served to this session.
    // The match points into page->body, so page has to live until csrf_ has its copy.
    auto page = get("/staff/calendar");
    std::smatch m;
    static const std::regex kToken(R"re(name="csrf" value="([0-9a-f]{64})")re");
    ASSERT_TRUE(std::regex_search(page->body, m, kToken));
    csrf_ = m[1];
  }
  // Built anew for each request, so a changed cookie_ takes effect at once. Host and Origin name
  // the same address and port, as a browser sends them for a form on the server's own page.
  httplib::Headers headers() const {
    return {{"Host", "127.0.0.1:" + std::to_string(port_)}, {"Cookie", cookie_},
            {"Origin", "https://127.0.0.1:" + std::to_string(port_)}};
  }
  httplib::Result post(const std::string& path, const std::string& body) {
    return client_->Post(path.c_str(), headers(), body, "application/x-www-form-urlencoded");
  }
  httplib::Result get(const std::string& path) { return client_->Get(path.c_str(), headers()); }
  // Adds the session's token for the caller; a test of a missing token has to use post() directly.
  httplib::Result save(const std::string& fields) { return post("/staff/calendar/save", "csrf=" + csrf_ + "&" + fields); }
  // One line per log entry, oldest first, as "staff action detail". An empty string therefore
  // means that nothing was logged.
  std::string changes() {
    std::string out;
    store_->withConnection([&](db::Connection& c) {
      auto& st = c.prepare("SELECT staff, action, detail FROM staff_changes ORDER BY id");
      while (st.step()) out += st.text(0) + " " + st.text(1) + " " + st.text(2) + "\n";
      st.reset();
    });
    return out;
  }

  std::string cookie_, csrf_;
};

TEST_F(StaffPages, ANoteIsRefusedWithItsReasonAndNothingIsStored) {
  struct Case {
    const char* what;
    std::string fields;
    const char* message;  // in the Simplified script, the page's default here
  };
  // Each row spoils one thing in an otherwise plausible form, so the message shows which check
  // refused it. %7C is the bar and %0A a line feed, which reach the server's checks only after
  // form decoding.
  const Case cases[] = {
      {"no subject", "date=2026-03-05&subject=", "请填写主题。"},
      {"a bar", "date=2026-03-05&subject=a%7Cb", "文字不能包含「|」或控制字符。"},
      {"a line break", "date=2026-03-05&subject=a%0Ab", "文字不能包含「|」或控制字符。"},
      {"an impossible day", "date=2026-02-30&subject=x", "请填写有效的日期。"},
      {"a unit the books do not have", "date=2026-03-05&subject=x&unit=G1&page=1", "请从列表中选择影片。"},
      {"page 21", "date=2026-03-05&subject=x&unit=A1&page=21", "请从列表中选择影片。"},
      {"a school nobody is in", "date=2026-03-05&subject=x&scope=Nowhere", "请从列表中选择学校。"},
  };
  for (const auto& c : cases) {
    auto r = save(c.fields);
    ASSERT_TRUE(r) << c.what;
    EXPECT_EQ(r->status, 400) << c.what;
    EXPECT_NE(r->body.find(c.message), std::string::npos) << c.what;
  }
  EXPECT_TRUE(store_->listNotes(2026, 3).empty());
  // February is checked as well because the impossible day was sent as 2026-02-30.
  EXPECT_TRUE(store_->listNotes(2026, 2).empty());
  EXPECT_EQ(changes(), "");
}

// Follows one note through save, move and delete, comparing the store after each step and the
// whole change log at the end.
TEST_F(StaffPages, ASavedNoteReachesTheAppInItsScopeAndEveryChangeIsLogged) {
  auto r = save("date=2026-03-05&scope=North&subject=%E5%A4%8D%E4%B9%A0&subject_tw=%E8%A4%87%E7%BF%92&content=x&unit=C3&page=12");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 303) << r->body;
  EXPECT_EQ(r->get_header_value("Location"), "/staff/calendar?month=2026-03&day=5&done=saved");
  auto notes = store_->listNotes(2026, 3);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].school, std::optional<std::string>("North"));
  EXPECT_EQ(notes[0].video, "C3P12");
  ASSERT_EQ(login(Edition::TW, "anna", "anna-pw1", "dev")[0], "1");
  // The last four fields are the day, subject, content and clip: unit C3 and page 12 become C3P12.
  // The same note gives 複習 to the TW edition and 复习 to the CN edition below.
  EXPECT_EQ(call(Edition::TW, protocol::getCalendarQuery(kTestKey, "android", "dev", "anna", 2026, 3)),
            (std::vector<std::string>{"1", "ok", "1", "5", "複習", "x", "C3P12"}));
  EXPECT_EQ(call(Edition::CN, protocol::getCalendarQuery(kTestKey, "android", "dev", "anna", 2026, 3)),
            (std::vector<std::string>{"1", "ok", "1", "5", "复习", "x", "C3P12"}));

  // Taken before the move and used again for the delete, which works because a moved note keeps
  // its id.
  const std::string id = std::to_string(notes[0].id);
  EXPECT_EQ(post("/staff/calendar/move", "csrf=" + csrf_ + "&id=" + id + "&date=2026-04-01")->status, 303);
  EXPECT_TRUE(store_->listNotes(2026, 3).empty());
  EXPECT_EQ(post("/staff/calendar/delete", "csrf=" + csrf_ + "&id=" + id)->status, 303);
  EXPECT_TRUE(store_->listNotes(2026, 4).empty());
  // The note is already gone, so this answers 404, and the exact comparison below shows that it
  // adds no log entry.
  EXPECT_EQ(post("/staff/calendar/delete", "csrf=" + csrf_ + "&id=" + id)->status, 404);
  // The move entry carries the new state first and the old one in brackets, so the log alone tells
  // where the note came from.
  EXPECT_EQ(changes(), "teacher note-add note " + id + " 2026-03-05 for \"North\" clip C3P12\n"
                       "teacher note-move note " + id + " 2026-04-01 for \"North\" clip C3P12 (was note " + id +
                       " 2026-03-05 for \"North\" clip C3P12)\n"
                       "teacher note-delete note " + id + " 2026-04-01 for \"North\" clip C3P12\n");
  // A form without the session's token changes nothing.
  EXPECT_EQ(post("/staff/calendar/save", "date=2026-03-05&subject=x")->status, 403);
  EXPECT_TRUE(store_->listNotes(2026, 3).empty());
}

TEST_F(StaffPages, EverydayEnglishRefusesWhatTheSignInReplyCannotCarry) {
  struct Case {
    const char* what;
    std::string fields;
    int status;
  };
  const Case cases[] = {
      {"an ampersand in a name", "n=1&name_cn=A%26B&name_tw=x&titles=t", 400},
      {"a bar in a title", "n=1&name_cn=a&name_tw=b&titles=x%7Cy", 400},
      {"no name", "n=1&name_cn=&name_tw=b&titles=t", 400},
      {"twenty titles", "n=1&name_cn=a&name_tw=b&titles=" + [] {
         // Called on the spot to build t0 to t19, each followed by an encoded line feed, the
         // separator between titles.
         std::string t;
         for (int i = 0; i < 20; ++i) t += "t" + std::to_string(i) + "%0A";
         return t;
       }(), 400},
      {"category 7", "n=7&name_cn=a&name_tw=b&titles=t", 400},
  };
  for (const auto& c : cases) {
    auto r = post("/staff/everyday-english/save", "csrf=" + csrf_ + "&" + c.fields);
    ASSERT_TRUE(r) << c.what;
    EXPECT_EQ(r->status, c.status) << c.what;
  }
  EXPECT_TRUE(store_->eflCatalogue().empty());
  // The titles decode to "One", a blank line and "Two " with its trailing space, with both CR LF
  // and bare LF as line ends.
  auto r = post("/staff/everyday-english/save",
                "csrf=" + csrf_ + "&n=2&name_cn=%E5%AE%B6&name_tw=%E5%AE%B6&titles=One%0D%0A%0D%0ATwo%20%0A");
  ASSERT_EQ(r->status, 303);
  auto cat = store_->eflCatalogue();
  ASSERT_EQ(cat.size(), 1u);
  EXPECT_EQ(cat[0].n, 2);
  EXPECT_EQ(cat[0].titles, (std::vector<std::string>{"One", "Two "})) << "blank lines go, a title keeps its spaces";
  // An exact match, so it also proves that the refused forms above left no log entry.
  EXPECT_EQ(changes(), "teacher efl-set category 2 \"家\" / \"家\", 2 videos\n");
}

TEST_F(StaffPages, ThePlayRecordsRefuseARangeThatIsNotOneAndTheCsvNeedsASession) {
  // Both dates are real here, only in the wrong order; the next request fails on a month 13
  // instead.
  auto bad = get("/staff/records?from=2026-05-02&to=2026-05-01");
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->status, 400);
  EXPECT_EQ(get("/staff/records.csv?from=2026-13-01")->status, 400);
  auto csv = get("/staff/records.csv?from=2026-05-01&to=2026-05-31");
  ASSERT_TRUE(csv);
  EXPECT_EQ(csv->status, 200);
  // No plays exist, so the file is just its header row. The three leading bytes are the UTF-8 byte
  // order mark, which lets spreadsheet programs recognise the encoding.
  EXPECT_EQ(csv->body, "\xEF\xBB\xBF时间,账号,姓名,英文名,学校,播放内容,版本\r\n");
  cookie_.clear();
  // Goes to the client directly, without headers(), so no cookie is sent at all. The column name
  // must be missing from the body too: a redirect that still carried the CSV would fail.
  auto none = client_->Get("/staff/records.csv?from=2026-05-01&to=2026-05-31");
  ASSERT_TRUE(none);
  EXPECT_EQ(none->status, 303);
  EXPECT_EQ(none->body.find("账号"), std::string::npos);
}

}  // namespace
}  // namespace vorn::server::testing
