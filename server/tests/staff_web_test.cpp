// The staff page over HTTPS on a real server: no page or action without a staff session
// (every route of the router's own list), sign-in and its limits, form tokens and origins,
// idle expiry on the test clock, escaping, headers, and what the pages do to pupils as the
// app then sees them.
#include <gtest/gtest.h>

#include <regex>

#include "core/md5.h"
#include "passwords.h"
#include "server_fixture.h"
#include "staff/staff_store.h"

namespace vorn::server::testing {
namespace {

constexpr const char* kStaffPassword = "teacher-pass-1";
constexpr const char* kForm = "application/x-www-form-urlencoded";

// Acts as one browser: cookie_ holds the staff session between requests, and an empty cookie_
// means not signed in. The server's database and clock stay within reach through the base class.
class StaffPage : public ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    // Needs the base class's store, settings and clock, so it comes after its SetUp. The staff
    // password is hashed as typed, without an MD5 step before.
    staff::StaffStore(*store_).addStaff("teacher", "王老师", hashDigest(kStaffPassword, settings_.argon2), now_);
    pupilId_ = addAccount({.account = "anna", .password = "anna-pw1", .name = "安娜", .courses = {{"A", "2027-06-30"}}});
  }
  std::string origin() const { return "https://127.0.0.1:" + std::to_string(port_); }
  // Headers can hold the same name twice. A test that brings its own Origin must therefore pass
  // false, or the request would carry two.
  httplib::Headers headers(bool withOrigin = true) const {
    httplib::Headers h{{"Host", "127.0.0.1:" + std::to_string(port_)}};
    if (!cookie_.empty()) h.emplace("Cookie", cookie_);
    if (withOrigin) h.emplace("Origin", origin());
    return h;
  }
  httplib::Result post(const std::string& path, const std::string& body, httplib::Headers h) {
    return client_->Post(path.c_str(), h, body, kForm);
  }
  httplib::Result post(const std::string& path, const std::string& body) { return post(path, body, headers()); }
  // Sent without an Origin, as browsers do when they open a page.
  httplib::Result page(const std::string& path) { return client_->Get(path.c_str(), headers(false)); }

  // Signs in and keeps the session cookie; returns the sign-in's reply.
  httplib::Result signIn(const std::string& account = "teacher", const std::string& password = kStaffPassword) {
    // The values go into the form unescaped, so account and password must not hold characters such
    // as & or +.
    auto r = post("/staff/sign-in", "account=" + account + "&password=" + password);
    // A refused sign-in brings no cookie and leaves the one held before in place.
    if (r && r->has_header("Set-Cookie")) {
      const std::string c = r->get_header_value("Set-Cookie");
      // Keeps the name and value up to the first semicolon; the attributes after it are for the
      // browser and are not sent back.
      cookie_ = c.substr(0, c.find(';'));
    }
    return r;
  }
  // The form token of the signed-in page.
  std::string token() {
    // Works only while signed in, as the page otherwise redirects and holds no form. The token
    // stays the same for the whole session, so a test may fetch it once and use it again.
    auto r = page("/staff/pupils");
    std::smatch m;
    static const std::regex kToken(R"re(name="csrf" value="([0-9a-f]{64})")re");
    if (!r || !std::regex_search(r->body, m, kToken)) {
      // The ASSERT macros return without a value and cannot be used in a function that returns a
      // string, so the failure is recorded and an empty token returned.
      ADD_FAILURE() << "no form token on the pupils' page";
      return {};
    }
    return m[1];
  }
  std::string pupilPath(const std::string& tail = "") const { return "/staff/pupils/" + std::to_string(pupilId_) + tail; }

  int64_t pupilId_ = 0;
  std::string cookie_;
};

// A path of the route's pattern: every group a number.
std::string pathOf(const std::string& pattern) {
  // Turns each digit group of the pattern into 1: /staff/pupils/(\d+)/course becomes
  // /staff/pupils/1/course. The next line takes the backslash off escaped dots.
  std::string out = std::regex_replace(pattern, std::regex(R"(\(\\d\+\))"), "1");
  return std::regex_replace(out, std::regex(R"(\\\.)"), ".");
}

TEST_F(StaffPage, NoPageOrActionOfTheRouterWithoutAStaffSession) {
  size_t checked = 0;
  // Walking the router's own list means a route added later is checked here without a change to
  // this test, unless it is marked public.
  for (const auto& route : staff_->routes()) {
    if (route.access == staff::Web::Access::Public) continue;
    const std::string path = pathOf(route.pattern);
    // Each route is tried without a cookie and with one of the right form that names no session,
    // so the check has to look the session up.
    for (const std::string& cookie : {std::string(), std::string("__Host-vorn_staff=") + std::string(64, 'a')}) {
      cookie_ = cookie;
      auto r = route.method == "GET" ? page(path) : post(path, "csrf=" + std::string(64, '0'));
      ASSERT_TRUE(r) << path;
      // A page leads to the sign-in, while an action is refused outright, so a form sent without a
      // session is not quietly turned into a redirect.
      if (route.method == "GET") {
        EXPECT_EQ(r->status, 303) << path;
        EXPECT_EQ(r->get_header_value("Location"), "/staff/sign-in") << path;
      } else {
        EXPECT_EQ(r->status, 403) << path;
      }
      // Even a redirect or refusal has a body; neither the account nor the name of the pupil may
      // appear in it.
      EXPECT_EQ(r->body.find("anna"), std::string::npos) << path;
      EXPECT_EQ(r->body.find("安娜"), std::string::npos) << path;
      ++checked;
    }
  }
  // Every protected route counts twice, once for each cookie. The lower bound keeps the test from
  // passing on an empty or shortened list.
  EXPECT_GE(checked, 2u * 12u) << "the pupils' pages are all in the router's list";
  // And nothing changed.
  auto a = store_->findAccount("anna");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->courses.size(), 1u);
  EXPECT_FALSE(a->disabled);
}

TEST_F(StaffPage, APupilsAccountDoesNotSignInAsStaff) {
  auto r = signIn("anna", "anna-pw1");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 401);
  EXPECT_FALSE(r->has_header("Set-Cookie"));
  // The text is in Simplified characters because the test client names no language.
  EXPECT_NE(r->body.find("账号或密码错误"), std::string::npos);
  // The pupil's password digest is refused too.
  r = signIn("anna", Md5Sum("anna-pw1"));
  EXPECT_EQ(r->status, 401);
}

TEST_F(StaffPage, SignInOpensASessionWithAStrictCookieAndSignOutEndsIt) {
  auto r = signIn();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 303);
  EXPECT_EQ(r->get_header_value("Location"), "/staff/pupils");
  const std::string set = r->get_header_value("Set-Cookie");
  // The whole header has to match, so an extra attribute such as Domain would fail too. Browsers
  // accept the __Host- prefix only with Secure, Path=/ and no Domain.
  EXPECT_TRUE(std::regex_match(set, std::regex(
                                        "__Host-vorn_staff=[0-9a-f]{64}; Path=/; Secure; HttpOnly; SameSite=Strict")))
      << set;
  // Only the id's hash is stored.
  const std::string id = cookie_.substr(cookie_.find('=') + 1);
  const std::string db = dumpDatabase();
  // The id a browser holds must not be found in the database. The look-up gets by with its
  // SHA-256, which the next check finds there.
  EXPECT_EQ(db.find(id), std::string::npos);
  EXPECT_NE(db.find(staff::sha256Hex(id)), std::string::npos);
  EXPECT_EQ(page("/staff/pupils")->status, 200);
  auto out = post("/staff/sign-out", "csrf=" + token());
  EXPECT_EQ(out->status, 303);
  // The client still sends its old cookie, so the redirect shows that the session ended on the
  // server and not merely in the browser.
  EXPECT_EQ(page("/staff/pupils")->status, 303);
}

TEST_F(StaffPage, FailedStaffSignInsAreLimitedAsThePupilsAre) {
  for (int i = 0; i < 5; ++i) EXPECT_EQ(signIn("teacher", "wrong-password")->status, 401) << i;
  auto r = signIn();
  // The password is right this time. After five failures the limit answers first, and no cookie is
  // given.
  EXPECT_EQ(r->status, 429);
  EXPECT_FALSE(r->has_header("Set-Cookie"));
  EXPECT_NE(r->body.find("登录失败次数过多"), std::string::npos);
  now_ += 901;  // the window passed
  EXPECT_EQ(signIn()->status, 303);
}

TEST_F(StaffPage, AChangeWithoutTheSessionsFormTokenOrFromAnotherOriginIsRefused) {
  ASSERT_EQ(signIn()->status, 303);
  const std::string good = token();
  const std::string path = pupilPath("/disable");
  struct Case {
    const char* what;
    std::string body;
    httplib::Headers extra;
    bool withOrigin;
  };
  auto h = [&](std::initializer_list<std::pair<const std::string, std::string>> more) {
    httplib::Headers out;
    for (auto& m : more) out.insert(m);
    return out;
  };
  // Each row spoils one thing. The first four have the right origin and a wrong token, the others
  // the right token and a wrong source. Even "same-site" is refused, since another host of the
  // same site is still another origin.
  const Case cases[] = {
      {"no token", "", {}, true},
      {"an empty token", "csrf=", {}, true},
      {"another token", "csrf=" + std::string(64, 'f'), {}, true},
      {"a token cut short", "csrf=" + good.substr(0, 63), {}, true},
      {"another origin", "csrf=" + good, h({{"Origin", "https://evil.example"}}), false},
      {"origin null", "csrf=" + good, h({{"Origin", "null"}}), false},
      {"the origin over http", "csrf=" + good, h({{"Origin", "http://127.0.0.1:" + std::to_string(port_)}}), false},
      {"a cross-site fetch", "csrf=" + good, h({{"Sec-Fetch-Site", "cross-site"}}), true},
      {"a same-site fetch", "csrf=" + good, h({{"Sec-Fetch-Site", "same-site"}}), true},
      {"origin null from another site", "csrf=" + good, h({{"Origin", "null"}, {"Sec-Fetch-Site", "cross-site"}}),
       false},
  };
  for (const auto& c : cases) {
    // Rows that bring their own Origin leave out the usual one; the other headers are added to it.
    httplib::Headers hd = headers(c.withOrigin);
    for (const auto& e : c.extra) hd.insert(e);
    auto r = post(path, c.body, hd);
    ASSERT_TRUE(r) << c.what;
    EXPECT_EQ(r->status, 403) << c.what;
    // Checked after each row, so that a refusal which had still disabled the pupil would be traced
    // to its case.
    EXPECT_FALSE(store_->findAccount("anna")->disabled) << c.what;
  }
  // The sign-in form is checked for its origin too.
  cookie_.clear();
  httplib::Headers cross = headers(false);
  cross.emplace("Origin", "https://evil.example");
  // Account and password are correct, so the 403 can only come from the origin.
  EXPECT_EQ(post("/staff/sign-in", std::string("account=teacher&password=") + kStaffPassword, cross)->status, 403);
  // With the token, from this origin (and a browser's same-origin fetch), it is done; also
  // as a browser sends its form under Referrer-Policy no-referrer: Origin null, same-origin.
  ASSERT_EQ(signIn()->status, 303);
  // The table above refuses Origin null on its own. Here Sec-Fetch-Site vouches for the request,
  // and that header is set by the browser, not by a page's script.
  httplib::Headers asBrowsers = headers(false);
  asBrowsers.emplace("Origin", "null");
  asBrowsers.emplace("Sec-Fetch-Site", "same-origin");
  EXPECT_EQ(post(pupilPath("/sign-out"), "csrf=" + token(), asBrowsers)->status, 303);
  httplib::Headers same = headers(true);
  same.emplace("Sec-Fetch-Site", "same-origin");
  auto r = post(path, "csrf=" + token(), same);
  EXPECT_EQ(r->status, 303);
  // The same path was refused for every row of the table, so this shows that those refusals were
  // not caused by the path or the pupil.
  EXPECT_TRUE(store_->findAccount("anna")->disabled);
}

TEST_F(StaffPage, ASessionEndsAfterAQuietHour) {
  ASSERT_EQ(signIn()->status, 303);
  now_ += 3000;
  EXPECT_EQ(page("/staff/pupils")->status, 200);
  // Passes only if the request before renewed the session; counted from the sign-in the idle hour
  // would be long over.
  now_ += 3000;  // 100 minutes after the sign-in, 50 after the last request
  EXPECT_EQ(page("/staff/pupils")->status, 200);
  now_ += 3601;
  auto r = page("/staff/pupils");
  EXPECT_EQ(r->status, 303);
  EXPECT_EQ(r->get_header_value("Location"), "/staff/sign-in");
  // Max-Age=0 makes the browser drop the cookie of the ended session.
  EXPECT_NE(r->get_header_value("Set-Cookie").find("Max-Age=0"), std::string::npos);
  EXPECT_EQ(post(pupilPath("/disable"), "csrf=x")->status, 403);
}

TEST_F(StaffPage, EveryPageCarriesTheSecurityHeaders) {
  ASSERT_EQ(signIn()->status, 303);
  // The last path does not exist, so the error page is held to the same headers as the real ones.
  for (const std::string& path : {std::string("/staff/pupils"), pupilPath(), std::string("/staff/pupils/new"),
                                  std::string("/staff/pupils/import"), std::string("/staff/no-such-page")}) {
    auto r = page(path);
    ASSERT_TRUE(r) << path;
    // Compared as a whole, so any loosening of the policy fails here. With default-src 'none' and
    // no script-src, the browser runs no script at all, and the pages must work without one.
    EXPECT_EQ(r->get_header_value("Content-Security-Policy"),
              "default-src 'none'; style-src 'self'; img-src 'self'; form-action 'self'; frame-ancestors 'none'; "
              "base-uri 'none'")
        << path;
    EXPECT_EQ(r->get_header_value("X-Content-Type-Options"), "nosniff") << path;
    EXPECT_EQ(r->get_header_value("Referrer-Policy"), "no-referrer") << path;
    EXPECT_EQ(r->get_header_value("Cache-Control"), "no-store") << path;
    EXPECT_EQ(r->get_header_value("X-Frame-Options"), "DENY") << path;
    EXPECT_EQ(r->get_header_value("Content-Type"), "text/html; charset=utf-8") << path;
    EXPECT_EQ(r->body.find("<script"), std::string::npos) << path;
  }
  EXPECT_EQ(page("/staff/no-such-page")->status, 404);
  cookie_.clear();
  // The sign-in page is public and has its own check, as it is fetched without a session.
  auto signInPage = page("/staff/sign-in");
  EXPECT_EQ(signInPage->status, 200);
  EXPECT_NE(signInPage->get_header_value("Content-Security-Policy").find("default-src 'none'"), std::string::npos);
}

TEST_F(StaffPage, HtmlInAPupilsFieldsIsShownAsText) {
  // The fields cover three cases: a tag in text, a quote that could end an attribute, and text
  // that already looks like an escaped character.
  addAccount({.account = "evil", .name = "<script>alert(1)</script>", .englishName = "\" onmouseover=\"x",
              .school = "<b>S</b>&amp;", .courses = {{"A", "2027-06-30"}}});
  ASSERT_EQ(signIn()->status, 303);
  // The list and the pupil's own page build their HTML separately, so both are looked at.
  for (const std::string& path : {std::string("/staff/pupils?q=evil"), std::string("/staff/pupils/") +
                                      std::to_string(store_->findAccount("evil")->id)}) {
    const std::string body = page(path)->body;
    EXPECT_EQ(body.find("<script>alert"), std::string::npos) << path;
    EXPECT_EQ(body.find("<b>S</b>"), std::string::npos) << path;
    EXPECT_EQ(body.find("\" onmouseover"), std::string::npos) << path;
    EXPECT_NE(body.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos) << path;
    // The "&amp;" typed into the field turns into "&amp;amp;", so the reader sees exactly what was
    // entered.
    EXPECT_NE(body.find("&lt;b&gt;S&lt;/b&gt;&amp;amp;"), std::string::npos) << path;
  }
  // A search term is shown back as text too.
  const std::string body = page("/staff/pupils?q=%22%3E%3Cscript%3E")->body;
  // The term decodes to a quote, a closing bracket and a script tag; unescaped, it would break out
  // of the search field's value.
  EXPECT_EQ(body.find("\"><script>"), std::string::npos);
}

TEST_F(StaffPage, ThePageIsInTheScriptTheBrowserAsksForOrTheSwitchChose) {
  ASSERT_EQ(signIn()->status, 303);
  auto asked = [&](const std::string& lang, const std::string& extraCookie = "") {
    httplib::Headers h = headers(false);
    h.emplace("Accept-Language", lang);
    if (!extraCookie.empty()) {
      // emplace adds and does not replace, so the old Cookie header goes first. Both cookies then
      // travel in one header, as browsers send them.
      h.erase("Cookie");
      h.emplace("Cookie", cookie_ + "; " + extraCookie);
    }
    return client_->Get("/staff/pupils", h)->body;
  };
  EXPECT_NE(asked("zh-TW").find("<html lang=\"zh-Hant-TW\">"), std::string::npos);
  EXPECT_NE(asked("zh-TW").find("學生"), std::string::npos);
  EXPECT_NE(asked("zh-CN").find("<html lang=\"zh-Hans-CN\">"), std::string::npos);
  EXPECT_NE(asked("en").find("学生"), std::string::npos);
  // The browser asks for Simplified here, so the cookie of the switch wins over the header.
  EXPECT_NE(asked("zh-CN", "__Host-vorn_script=tw").find("學生"), std::string::npos);
  auto sw = page("/staff/script?to=tw&back=%2Fstaff%2Fpupils%2F1");
  EXPECT_EQ(sw->status, 303);
  // The encoded path is decoded and used as the way back.
  EXPECT_EQ(sw->get_header_value("Location"), "/staff/pupils/1");
  // The choice lasts 31,536,000 seconds, which is 365 days, unlike the session cookie, which has
  // no Max-Age.
  EXPECT_EQ(sw->get_header_value("Set-Cookie"), "__Host-vorn_script=tw; Path=/; Secure; SameSite=Lax; Max-Age=31536000");
  // A way back to another host is replaced by the pupils' page.
  EXPECT_EQ(page("/staff/script?to=cn&back=https%3A%2F%2Fevil.example%2F")->get_header_value("Location"),
            "/staff/pupils");
}

TEST_F(StaffPage, ThePupilListIsSearchedAndPagedInTheDatabase) {
  for (int i = 0; i < 120; ++i) {
    char name[16];
    // Three digits with leading zeros make the order by name the same as the order by number.
    std::snprintf(name, sizeof name, "p%03d", i);
    AccountRecord a;
    a.account = name;
    // Even numbers get the Latin name and odd ones the Chinese, 60 of each, which the searches
    // below count on.
    a.name = i % 2 ? "李" + std::to_string(i) : "Wang " + std::to_string(i);
    a.school = i < 10 ? "North_School" : "South";
    a.loginHash = a.changeHash = "x";
    store_->createAccount(a, now_);
  }
  ASSERT_EQ(signIn()->status, 303);
  // Reads the accounts and the total out of the HTML, so it depends on the class "pupil-link" and
  // the id "total". A missing total comes back as "?" and fails the comparison without a crash.
  auto rows = [&](const std::string& path) {
    const std::string body = page(path)->body;
    std::vector<std::string> accounts;
    static const std::regex kLink(R"(class="pupil-link">([^<]+)<)");
    for (std::sregex_iterator it(body.begin(), body.end(), kLink), end; it != end; ++it) accounts.push_back((*it)[1]);
    std::smatch total;
    std::regex_search(body, total, std::regex(R"(id="total">(\d+)<)"));
    return std::pair{accounts, total.size() > 1 ? std::string(total[1]) : std::string("?")};
  };
  auto [first, total] = rows("/staff/pupils");
  EXPECT_EQ(total, "121");
  ASSERT_EQ(first.size(), 50u);
  EXPECT_EQ(first.front(), "anna");
  // Anna takes the first of the 50 rows, so p000 to p048 fill the other 49.
  EXPECT_EQ(first.back(), "p048");
  auto third = rows("/staff/pupils?p=3").first;
  // Pages one and two hold 100 of the 121 pupils; the third has the remaining 21, p099 to p119.
  ASSERT_EQ(third.size(), 21u);
  EXPECT_EQ(third.back(), "p119");
  EXPECT_EQ(rows("/staff/pupils?q=WANG").second, "60");       // any case
  EXPECT_EQ(rows("/staff/pupils?q=%E6%9D%8E").second, "60");   // 李
  // The underscore is part of the ten schools named "North_School"; the search ignores case here
  // as well.
  EXPECT_EQ(rows("/staff/pupils?q=north_").second, "10");      // "_" is no wildcard
  EXPECT_EQ(rows("/staff/pupils?q=ort_").second, "0");        // "orth" would match a wildcard
  EXPECT_EQ(rows("/staff/pupils?q=%25").second, "0");          // nor "%"
  EXPECT_EQ(rows("/staff/pupils?q=p11").first, (std::vector<std::string>{"p110", "p111", "p112", "p113", "p114",
                                                                         "p115", "p116", "p117", "p118", "p119"}));
  // A page past the end is empty and not an error.
  EXPECT_EQ(rows("/staff/pupils?p=99").first.size(), 0u);
}

TEST_F(StaffPage, AResetPasswordIsShownOnceWorksInTheAppAndIsKeptNowhere) {
  ASSERT_EQ(signIn()->status, 303);
  // The device signs in first, so that there is a sign-in for the reset to end.
  ASSERT_EQ(login(Edition::CN, "anna", "anna-pw1", "dev-1")[0], "1");
  auto r = post(pupilPath("/password"), "csrf=" + token() + "&must_change=1&sign_out=1");
  ASSERT_EQ(r->status, 200);
  EXPECT_EQ(r->get_header_value("Cache-Control"), "no-store");
  std::smatch m;
  // The page shows the password in the clear this once; the test has to pick it up here, as it
  // cannot be had again.
  ASSERT_TRUE(std::regex_search(r->body, m, std::regex(R"(id="new-password">([a-z0-9]{10})<)")));
  const std::string pw = m[1];
  // Signed out by the reset; the old password fails, the new one signs in and asks for a change.
  EXPECT_EQ(isLogin(Edition::CN, "anna", "dev-1")[0], "6");
  EXPECT_EQ(login(Edition::CN, "anna", "anna-pw1", "dev-1")[0], "3");
  auto reply = login(Edition::CN, "anna", pw, "dev-1");
  ASSERT_EQ(reply[0], "1");
  // Field 26 of the reply tells the app to ask for a new password; it is set because the form sent
  // must_change=1.
  EXPECT_EQ(reply[26], "1");
  // Nowhere in the database or the log, neither the password nor its digest.
  for (const std::string& text : {dumpDatabase(), log()}) {
    EXPECT_EQ(text.find(pw), std::string::npos);
    // The digest is looked for as well, since it could stand in for the password in a search of
    // the dump.
    EXPECT_EQ(text.find(Md5Sum(pw)), std::string::npos);
  }
  EXPECT_NE(log().find("staff change staff=\"teacher\" action=password reset pupil=\"anna\""), std::string::npos);
  auto changes = staff::StaffStore(*store_).changes(10);
  // The sign-in to the staff page is no change to a pupil, so the reset is the only entry.
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].staff, "teacher");
  EXPECT_EQ(changes[0].action, "password reset");
  EXPECT_EQ(changes[0].pupil, "anna");
  // The page shown after that (a redirect away) no longer holds it, and lists the change.
  const std::string after = page(pupilPath())->body;
  EXPECT_EQ(after.find(pw), std::string::npos);
  EXPECT_TRUE(std::regex_search(after, std::regex("<td>teacher</td><td>重设密码 must change: yes, signed out</td>")));
}

TEST_F(StaffPage, CoursesAreGivenChangedAndRemovedAsTheAppThenSeesThem) {
  ASSERT_EQ(signIn()->status, 303);
  const std::string t = token();
  // The same form gives a new course and, in the next line, changes the date of one already held:
  // A goes from 2027-06-30 to a day that has passed.
  EXPECT_EQ(post(pupilPath("/course"), "csrf=" + t + "&course=B&expiry=2026-12-31")->status, 303);
  EXPECT_EQ(post(pupilPath("/course"), "csrf=" + t + "&course=A&expiry=2026-03-01")->status, 303);  // expired
  EXPECT_EQ(post(pupilPath("/course"), "csrf=" + t + "&course=Z&expiry=2026-12-31")->status, 400);
  EXPECT_EQ(post(pupilPath("/course"), "csrf=" + t + "&course=C&expiry=2026-02-30")->status, 400);
  auto reply = login(Edition::CN, "anna", "anna-pw1", "dev-1");
  ASSERT_EQ(reply[0], "1");
  // Flags start at field 3 and dates at field 14, in the same order of courses, so A is 3 and 14,
  // B is 4 and 15. An expired course has the flag 0 but keeps its date in the reply.
  EXPECT_EQ(reply[3], "0");  // A expired
  EXPECT_EQ(reply[4], "1");  // B held
  EXPECT_EQ(reply[14], "2026-03-01");
  EXPECT_EQ(reply[15], "2026-12-31");
  EXPECT_EQ(post(pupilPath("/course/remove"), "csrf=" + t + "&course=B")->status, 303);
  // B is gone and A has expired. The account and password are still right, so the answer is 4 and
  // not the 3 of a failed sign-in.
  EXPECT_EQ(login(Edition::CN, "anna", "anna-pw1", "dev-1")[0], "4");  // nothing valid left
}

TEST_F(StaffPage, ADisabledPupilIsRefusedAsAnUnknownAccountAndSignedOut) {
  ASSERT_EQ(login(Edition::TW, "anna", "anna-pw1", "dev-1")[0], "1");
  // Taken beforehand as the measure: the disabled pupil's reply must equal this one in every
  // field, so the app cannot tell the two cases apart.
  const auto unknown = login(Edition::TW, "nobody", "anna-pw1", "dev-1");
  ASSERT_EQ(signIn()->status, 303);
  EXPECT_EQ(post(pupilPath("/disable"), "csrf=" + token())->status, 303);
  // Disabling also ends the sign-in the device already had; it does not merely block the next one.
  EXPECT_EQ(isLogin(Edition::TW, "anna", "dev-1")[0], "6");
  EXPECT_EQ(login(Edition::TW, "anna", "anna-pw1", "dev-1"), unknown);
  EXPECT_NE(page("/staff/pupils")->body.find("已停用"), std::string::npos);
  EXPECT_EQ(post(pupilPath("/enable"), "csrf=" + token())->status, 303);
  // Enabling brings back the old state: the same password works, without a reset.
  EXPECT_EQ(login(Edition::TW, "anna", "anna-pw1", "dev-1")[0], "1");
}

TEST_F(StaffPage, ThePupilViewCarriesNeitherThePasswordHashesNorTheSignedInDevice) {
  ASSERT_EQ(login(Edition::CN, "anna", "anna-pw1", "dev-42")[0], "1");
  staff::PupilStore pupils(*store_);
  // Searched in upper case and by part of the account, yet Anna is found.
  const auto page = pupils.search("ANN", 10, 0);
  ASSERT_EQ(page.total, 1);
  ASSERT_EQ(page.rows.size(), 1u);
  const auto one = pupils.byId(pupilId_);
  ASSERT_TRUE(one);
  // The list and the single view are read by different calls, so both copies go through the same
  // checks.
  for (const AccountRecord& a : {page.rows[0], *one}) {
    EXPECT_EQ(a.id, pupilId_);
    EXPECT_EQ(a.account, "anna");
    EXPECT_EQ(a.name, "安娜");
    // A fixed text takes the place of the device id: the page can tell that the pupil is signed
    // in, but not on which device.
    EXPECT_EQ(a.currentDevice, std::optional<std::string>("(signed in)"));
    EXPECT_TRUE(a.lastLoginAt.has_value());
    EXPECT_FALSE(a.disabled);
    EXPECT_EQ(a.courses, (std::map<std::string, std::string>{{"A", "2027-06-30"}}));
    EXPECT_EQ(a.loginHash, "");
    EXPECT_EQ(a.changeHash, "");
  }
  // The store's own view of the same row keeps what the sign-in checks.
  const auto full = store_->findAccount("anna");
  ASSERT_TRUE(full);
  // The real device and both hashes are still in the row, so the blanks above come from the way
  // PupilStore reads it and not from lost data.
  EXPECT_EQ(full->currentDevice, std::optional<std::string>("dev-42"));
  EXPECT_NE(full->loginHash, "");
  EXPECT_NE(full->changeHash, "");
  EXPECT_EQ(full->courses, (std::map<std::string, std::string>{{"A", "2027-06-30"}}));
  EXPECT_EQ(pupils.byId(pupilId_ + 100), std::nullopt);
}

TEST_F(StaffPage, ADeletedPupilsPlayRecordsAreKeptOrRemovedAsChosen) {
  const int64_t bob = addAccount({.account = "bob", .password = "bob-pw1", .courses = {{"A", "2027-06-30"}}});
  // Different numbers, three for Anna and two for Bob, so that a mix-up of the two pupils would
  // show in the counts.
  for (auto [id, n] : {std::pair{pupilId_, 3}, {bob, 2}})
    for (int i = 0; i < n; ++i) store_->addPlayRecord(id, "dev", "A1P" + std::to_string(i + 1), "cn", now_);
  ASSERT_EQ(signIn()->status, 303);
  const std::string t = token();
  // Without the confirmation nothing happens.
  EXPECT_EQ(post(pupilPath("/delete"), "csrf=" + t + "&records=keep")->status, 400);
  // The request had a valid token and a choice for the records; the missing confirm=1 alone
  // stopped it.
  ASSERT_TRUE(store_->findAccount("anna"));
  auto r = post(pupilPath("/delete"), "csrf=" + t + "&records=keep&confirm=1");
  EXPECT_EQ(r->status, 303);
  EXPECT_EQ(r->get_header_value("Location"), "/staff/pupils?deleted=anna");
  EXPECT_FALSE(store_->findAccount("anna"));
  // The app gets the same code 3 as for a wrong password.
  EXPECT_EQ(login(Edition::CN, "anna", "anna-pw1", "dev-1")[0], "3");
  staff::PupilStore pupils(*store_);
  // The kept records no longer belong to an account and are found by the name the account had.
  EXPECT_EQ(pupils.formerRecordCount("anna"), 3);
  EXPECT_EQ(post("/staff/pupils/" + std::to_string(bob) + "/delete", "csrf=" + t + "&records=remove&confirm=1")->status,
            303);
  EXPECT_EQ(pupils.formerRecordCount("bob"), 0);
  // Anna's three kept records are not in this list, though formerRecordCount has just found them:
  // it shows the records of pupils who still exist.
  EXPECT_TRUE(store_->listRecords(std::nullopt, 100).empty());
  EXPECT_EQ(page(pupilPath())->status, 404);
}

TEST_F(StaffPage, ANewPupilGetsAOneTimePasswordAndTheFormRefusesBadValues) {
  ASSERT_EQ(signIn()->status, 303);
  const std::string t = token();
  EXPECT_EQ(post("/staff/pupils/new", "csrf=" + t + "&account=anna&type=n")->status, 400);         // taken
  EXPECT_EQ(post("/staff/pupils/new", "csrf=" + t + "&account=&type=n")->status, 400);
  EXPECT_EQ(post("/staff/pupils/new", "csrf=" + t + "&account=x&name=a%7Cb&type=n")->status, 400);  // "|"
  EXPECT_EQ(post("/staff/pupils/new", "csrf=" + t + "&account=x&type=q")->status, 400);
  EXPECT_EQ(post("/staff/pupils/new", "csrf=" + t + "&account=x&type=n&expiry_A=2027-13-01")->status, 400);
  // None of the refused forms for "x" left a half-made account behind.
  EXPECT_FALSE(store_->findAccount("x"));
  // The course comes as a field named after its code, expiry_PA, and its value is the date it runs
  // until.
  auto r = post("/staff/pupils/new", "csrf=" + t + "&account=Li.Mei&name=%E6%9D%8E&type=s&expiry_PA=2027-06-30&must_change=1");
  ASSERT_EQ(r->status, 200);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(r->body, m, std::regex(R"(id="new-password">([a-z0-9]{10})<)")));
  // The account was entered as "Li.Mei" and is used in lower case here.
  auto reply = login(Edition::CN, "li.mei", m[1], "dev-9");
  ASSERT_EQ(reply[0], "1");
  EXPECT_EQ(reply[9], "1");   // phonics
  EXPECT_EQ(reply[13], "李");
  EXPECT_EQ(reply[24], "s");
  EXPECT_EQ(reply[26], "1");  // asked to change the password
}

TEST_F(StaffPage, ACsvUploadCreatesTheGoodRowsAndReportsTheRefusedOnes) {
  ASSERT_EQ(signIn()->status, 303);
  const std::string csv =
      "account,name,english_name,school,type,courses\r\n"
      "c1,一,One,S,n,A=2027-06-30\r\n"
      "anna,taken,,,,\r\n"
      "c2,二,Two,S,s,B=2027-02-30\r\n"
      "c3,三,Three,S,,\r\n";
  httplib::MultipartFormDataItems items = {{"csrf", token(), "", ""},
                                           {"must_change", "1", "", ""},
                                           {"file", csv, "pupils.csv", "text/csv"}};
  auto r = client_->Post("/staff/pupils/import", headers(), items);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200);
  EXPECT_NE(r->body.find("id=\"created-count\">2<"), std::string::npos);
  EXPECT_NE(r->body.find("id=\"refused-count\">2<"), std::string::npos);
  EXPECT_TRUE(std::regex_search(r->body, std::regex("<td>3</td><td>anna</td><td>这个账号已经存在。")));
  EXPECT_TRUE(std::regex_search(r->body, std::regex("<td>4</td><td>c2</td><td>日期无效")));
  // The name and school of this row were fine; a bad date refuses the whole row, not just the
  // course.
  EXPECT_FALSE(store_->findAccount("c2"));
  // Each created pupil signs in with the password of the report, also the one in the download.
  std::smatch m;
  // The pattern spans any characters, line breaks included, and stops at the first password after
  // c1's link, so it cannot pick up c3's.
  ASSERT_TRUE(std::regex_search(r->body, m, std::regex(R"(>c1</a>[\s\S]*?<span class="secret small-secret">([a-z0-9]{10})<)")));
  EXPECT_EQ(login(Edition::CN, "c1", m[1], "d")[0], "1");
  // The download sits in the page as a data link, percent-encoded: a byte order mark, the header,
  // a CR LF, then c1 with the password shown above. No second request has to fetch the passwords.
  EXPECT_NE(r->body.find("data:text/csv;charset=utf-8,%EF%BB%BFaccount%2Cpassword%2Cname%0D%0Ac1%2C" + std::string(m[1])),
            std::string::npos);
  EXPECT_EQ(store_->findAccount("c3")->cardCover, 1);
  EXPECT_EQ(log().find(std::string(m[1])), std::string::npos);
  // A file that is not UTF-8 is refused whole.
  items[2].content = "account\n\xff\n";
  // The items still hold the token from above, so the 400 is about the file and not the form.
  r = client_->Post("/staff/pupils/import", headers(), items);
  EXPECT_EQ(r->status, 400);
}

TEST_F(StaffPage, OnlyTheStaffPageTakesABodyOfAnySize) {
  ASSERT_EQ(signIn()->status, 303);
  // The account name alone is 100 KiB, which makes the body large while the file stays a
  // well-formed CSV with a single row.
  httplib::MultipartFormDataItems items = {{"csrf", token(), "", ""},
                                           {"file", "account\n" + std::string(100 * 1024, 'a') + "\n", "p.csv", "text/csv"}};
  auto staff = client_->Post("/staff/pupils/import", headers(), items);
  ASSERT_TRUE(staff);
  EXPECT_EQ(staff->status, 200);  // read and judged: one row refused (its account too long)
  EXPECT_NE(staff->body.find("id=\"refused-count\">1<"), std::string::npos);
  const std::string big(100 * 1024, 'x');
  // A body of about the same size to the app's path is turned away with 413, so the larger limit
  // belongs to the staff route and not to the whole server.
  auto api = client_->Post(path(Edition::CN).c_str(), headers(), big, kForm);
  ASSERT_TRUE(api);
  EXPECT_EQ(api->status, 413);
}

}  // namespace
}  // namespace vorn::server::testing
