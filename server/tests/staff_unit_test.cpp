// The staff page's rules that need no server: the script a browser asks for, the CSV file
// of pupils, search patterns, the way back of the script switch, form tokens, sessions.
#include <gtest/gtest.h>

#include <filesystem>

#include "staff/pupil_csv.h"
#include "staff/pupil_store.h"
#include "staff/staff_store.h"
#include "staff/texts.h"
#include "staff/web.h"
#include "store.h"

namespace vorn::server::staff {
namespace {

TEST(StaffScript, AcceptLanguageChoosesTheScript) {
  struct Case {
    const char* header;
    Script want;
  };
  // Only Chinese tags take part: "en;q=0.9, zh-TW;q=0.8" gives Traditional although English weighs
  // more. Without a usable Chinese tag the answer is Simplified, which also covers an empty header
  // and a weight that is no number.
  const Case cases[] = {
      {"", Script::Simplified},
      {"en-US,en;q=0.9", Script::Simplified},
      {"zh-CN,zh;q=0.9", Script::Simplified},
      {"zh", Script::Simplified},
      {"zh-TW", Script::Traditional},
      {"zh-tw,en;q=0.5", Script::Traditional},
      {"zh-HK", Script::Traditional},
      {"zh-MO", Script::Traditional},
      {"zh-Hant", Script::Traditional},
      {"zh-Hant-TW", Script::Traditional},
      {"zh-Hans-HK", Script::Simplified},  // the script tag wins over the region
      {"en;q=0.9, zh-TW;q=0.8", Script::Traditional},
      {"zh-CN;q=0.5, zh-TW;q=0.8", Script::Traditional},  // by weight, not order
      {"zh-TW;q=0.5, zh-CN;q=0.8", Script::Simplified},
      {"zh-TW;q=0, zh-CN;q=0.1", Script::Simplified},    // q=0: not acceptable
      {"zh-TW;q=junk", Script::Simplified},
      {"fr-TW", Script::Simplified},                      // Taiwan, but not Chinese
      {",,;;,zh-HK;", Script::Traditional},
  };
  for (const auto& c : cases) EXPECT_EQ(scriptFromAcceptLanguage(c.header), c.want) << c.header;
}

TEST(StaffCsv, RecordsFollowRfc4180WithBomAndBothLineEnds) {
  std::string error;
  int line = 0;
  // The literal is split after the byte order mark because a hex escape takes in every hex digit
  // that follows; joined, the "a" would become part of \xBF.
  auto r = parseCsv("\xEF\xBB\xBF" "a,b\r\n\"x, y\",\"say \"\"hi\"\"\"\n\n\"two\nlines\",z\r\nlast,", &error, &line);
  ASSERT_TRUE(r) << error;
  ASSERT_EQ(r->size(), 4u);
  EXPECT_EQ((*r)[0].fields, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ((*r)[1].fields, (std::vector<std::string>{"x, y", "say \"hi\""}));
  // A record carries the number of the line it starts on, counted from 1.
  EXPECT_EQ((*r)[1].line, 2);
  EXPECT_EQ((*r)[2].fields, (std::vector<std::string>{"two\nlines", "z"}));
  EXPECT_EQ((*r)[2].line, 4);  // the blank line 3 is skipped
  // The text ends right after a comma and without a line end: the record still counts, with an
  // empty last field.
  EXPECT_EQ((*r)[3].fields, (std::vector<std::string>{"last", ""}));
  EXPECT_EQ((*r)[3].line, 6);

  EXPECT_FALSE(parseCsv("a,b\n\"open,c\n", &error, &line));
  EXPECT_EQ(error, "unterminated_quote");
  // The line reported is the one where the quote opens, not the end of the text where the parser
  // notices.
  EXPECT_EQ(line, 2);
  EXPECT_FALSE(parseCsv("a,b\nx\"y,c\n", &error, &line));
  EXPECT_EQ(error, "quote_in_field");
  EXPECT_FALSE(parseCsv("a\n\"q\"tail\n", &error, &line));
  // Text after a closing quote gets the same reason as a quote inside an unquoted field.
  EXPECT_EQ(error, "quote_in_field");
  EXPECT_EQ(line, 2);
}

TEST(StaffCsv, EachRowIsCreatedOrRefusedWithItsReason) {
  const std::string file =
      "\xEF\xBB\xBF" "Account,Name,English Name,School,Type,Courses\r\n"
      "Wang.XM,王小明,Tom,Kalo 1,n,A=2027-06-30 b=2027-06-30\r\n"   // 2: fine, code in lower case too
      "li,李梅,Amy,Kalo 1,S,PA=2027-06-30;AA=2027-06-30\r\n"         // 3: fine, type upper case
      "wang.xm,again,,,,\r\n"                                         // 4: duplicate of line 2
      "taken,x,,,,\r\n"                                               // 5: in the database already
      "short,row\r\n"                                                 // 6: a column missing
      ",nobody,,,,\r\n"                                               // 7: no account
      "d1,x,,,,A=2027-02-30\r\n"                                      // 8: a day February lacks
      "d2,x,,,,A=27-06-30\r\n"                                        // 9: not YYYY-MM-DD
      "d3,x,,,,Z=2027-06-30\r\n"                                      // 10: no course Z
      "d4,x,,,,A\r\n"                                                 // 11: a course without date
      "d5,x,,,,A=2027-06-30 A=2028-01-01\r\n"                          // 12: a course twice
      "d6,x,,,q,\r\n"                                                 // 13: no type q
      "d7,a|b,,,,\r\n"                                                // 14: the reply line's separator
      "\"d8\",\"name, with comma\",,\"School \"\"A\"\"\",,\r\n"       // 15: fine, quoted
      "d9,,,,,\r\n";                                                  // 16: fine, nothing but the account
  // Whether an account exists is asked through a function, so the plan can be made without a
  // database.
  auto plan = planImport(file, [](const std::string& a) { return a == "taken"; });
  ASSERT_EQ(plan.fileError, "");
  ASSERT_EQ(plan.pupils.size(), 4u);
  EXPECT_EQ(plan.pupils[0].account, "wang.xm");
  EXPECT_EQ(plan.pupils[0].name, "王小明");
  // Course codes are raised to upper case, b becoming B. Here a space separates the courses; the
  // next row uses a semicolon.
  EXPECT_EQ(plan.pupils[0].courses, (std::map<std::string, std::string>{{"A", "2027-06-30"}, {"B", "2027-06-30"}}));
  EXPECT_EQ(plan.pupils[1].type, "s");
  EXPECT_EQ(plan.pupils[1].courses.size(), 2u);
  EXPECT_EQ(plan.pupils[2].name, "name, with comma");
  EXPECT_EQ(plan.pupils[2].school, "School \"A\"");
  // An empty type becomes "n".
  EXPECT_EQ(plan.pupils[3].type, "n");
  EXPECT_EQ(plan.lines, (std::vector<int>{2, 3, 15, 16}));

  struct Want {
    int line;
    const char* reason;
  };
  const Want want[] = {{4, "duplicate"},  {5, "exists"},     {6, "wrong_columns"}, {7, "no_account"},
                       {8, "bad_date"},   {9, "bad_date"},   {10, "bad_course"},   {11, "bad_course"},
                       {12, "course_twice"}, {13, "bad_type"}, {14, "name_bad_bar"}};
  // The loop indexes refused by the length of want, so a difference in size has to stop the test
  // here.
  ASSERT_EQ(plan.refused.size(), std::size(want));
  for (size_t i = 0; i < std::size(want); ++i) {
    EXPECT_EQ(plan.refused[i].line, want[i].line) << i;
    EXPECT_EQ(plan.refused[i].reason, want[i].reason) << "line " << want[i].line;
  }
}

TEST(StaffCsv, AFaultyFileIsRefusedWhole) {
  struct Case {
    std::string file;
    const char* error;
  };
  // Header names are compared without regard to case, so "name" and "Name" are the same column
  // twice. A byte order mark and blank lines alone still make an empty file.
  const Case cases[] = {
      {"", "empty_file"},
      {"\xEF\xBB\xBF\r\n\r\n", "empty_file"},
      {"account,name,age\nx,y,3\n", "header_unknown"},
      {"account,name,Name\nx,y,z\n", "header_twice"},
      {"name,school\nx,y\n", "header_no_account"},
      {"account\n\xff\xfe\n", "not_utf8"},
      {"account\n\"x\n", "unterminated_quote"},
  };
  for (const auto& c : cases) {
    auto plan = planImport(c.file, [](const std::string&) { return false; });
    EXPECT_EQ(plan.fileError, c.error) << c.file;
    // An error of the whole file leaves no pupils behind, not even those of rows read before it.
    EXPECT_TRUE(plan.pupils.empty());
  }
  std::string many = "account\n";
  // Counting up to and including kMaxImportRows gives one row more than allowed.
  for (size_t i = 0; i <= kMaxImportRows; ++i) many += "p" + std::to_string(i) + "\n";
  EXPECT_EQ(planImport(many, [](const std::string&) { return false; }).fileError, "too_many_rows");
}

TEST(StaffSearch, APatternFindsTheTextAnywhereWithItsWildcardsEscaped) {
  EXPECT_EQ(containsPattern("Wang"), "%wang%");
  // Percent sign, underscore and backslash each get a backslash in front. The backslash must be
  // included, or one typed by the user would escape the character after it.
  EXPECT_EQ(containsPattern("50%_a\\b"), "%50\\%\\_a\\\\b%");
  // An empty search gives a pattern that matches every text.
  EXPECT_EQ(containsPattern(""), "%%");
  EXPECT_EQ(containsPattern("王"), "%王%");
}

TEST(StaffForms, TheWayBackOfTheScriptSwitchStaysInsideThePage) {
  EXPECT_EQ(localPath("/staff/pupils/3"), "/staff/pupils/3");
  // A path must start with /staff/ and hold no double slash, backslash or line break; otherwise
  // the home path is used. Browsers read a backslash in a path as a slash, so "/\" could lead to
  // another host just as "//" does.
  for (const char* away : {"https://evil.example/", "//evil.example/staff/", "/staff//evil", "/staff/\\evil",
                           "/elsewhere", "", "/staff/a\nb", "staff/pupils"})
    EXPECT_EQ(localPath(away), kHomePath) << away;
}

TEST(StaffForms, FormTokensBelongToTheirSessionAndCompareWhole) {
  const std::string a = randomHex(32), b = randomHex(32);
  // The token is worked out from the session id alone: the same id gives the same token each time,
  // so it need not be stored.
  EXPECT_EQ(Web::csrfToken(a), Web::csrfToken(a));
  EXPECT_NE(Web::csrfToken(a), Web::csrfToken(b));
  EXPECT_EQ(Web::csrfToken(a).size(), 64u);
  EXPECT_NE(Web::csrfToken(a), a);  // the token does not give the session id away
  const std::string t = Web::csrfToken(a);
  EXPECT_TRUE(sameToken(t, t));
  EXPECT_FALSE(sameToken(t, t.substr(0, 63)));
  // The last digit is swapped for one that surely differs: 0 becomes 1, and anything else becomes
  // 0.
  EXPECT_FALSE(sameToken(t, t.substr(0, 63) + (t.back() == '0' ? "1" : "0")));
  // Two empty tokens are equal as strings but do not count as a match, so a missing token cannot
  // pass by meeting another missing one.
  EXPECT_FALSE(sameToken("", ""));
}

class StaffSessions : public ::testing::Test {
 protected:
  void SetUp() override {
    // The name holds only the process id, so the tests of one run use the same folder one after
    // another; clearing it first gives each an empty database.
    dir_ = std::filesystem::temp_directory_path() / ("vorn-staff-sessions-" + std::to_string(getpid()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    Store::migrate(dir_ / "v.db");
    store_ = std::make_unique<Store>(dir_ / "v.db", 1);
    staff_ = std::make_unique<StaffStore>(*store_);
    id_ = staff_->addStaff("teacher", "王老师", "$argon2id$stand-in", kStart);
  }
  void TearDown() override {
    // Taken down in the reverse of the order of SetUp: staff_ was built on *store_, so it goes
    // first, and the database is closed before its files are removed.
    staff_.reset();
    store_.reset();
    std::filesystem::remove_all(dir_);
  }
  // The sessions take the time as an argument, so the tests step through hours without waiting.
  static constexpr int64_t kStart = 1'800'000'000;
  std::filesystem::path dir_;
  std::unique_ptr<Store> store_;
  std::unique_ptr<StaffStore> staff_;
  int64_t id_ = 0;
  SessionLimits limits_;  // an idle hour, 12 hours at most
};

TEST_F(StaffSessions, ASessionEndsAfterAQuietHourAndLivesOnWhileUsed) {
  const std::string quiet = sha256Hex("quiet"), busy = sha256Hex("busy");
  staff_->openSession(quiet, id_, kStart, limits_);
  staff_->openSession(busy, id_, kStart, limits_);
  ASSERT_TRUE(staff_->session(quiet, kStart + 3600, limits_));  // an hour to the second: still there
  // The successful look-up an hour in renewed the session, so the quiet hour runs from there;
  // 3,601 seconds later it is over.
  EXPECT_FALSE(staff_->session(quiet, kStart + 3600 + 3601, limits_));
  // The clock goes back to one second after the last good use. Judged by time alone the session
  // would be valid again, so the failed look-up must have ended it for good.
  EXPECT_FALSE(staff_->session(quiet, kStart + 3601, limits_)) << "an ended session stays ended";
  // Used every 50 minutes, a session lives on: five hours later it is still there.
  for (int64_t t = kStart + 3000; t <= kStart + 5 * 3600; t += 3000) ASSERT_TRUE(staff_->session(busy, t, limits_)) << t;
  // The loop's last use falls on second 18,000, exactly five hours in, after six uses 3,000
  // seconds apart.
  EXPECT_EQ(staff_->session(busy, kStart + 5 * 3600, limits_)->account, "teacher");
}

TEST_F(StaffSessions, ASessionEndsTwelveHoursAfterTheSignInHoweverBusy) {
  const std::string s = sha256Hex("long day");
  staff_->openSession(s, id_, kStart, limits_);
  // Used every 30 minutes, the session never comes near the idle limit. The last step is exactly
  // 12 hours after the start and still succeeds.
  for (int64_t t = kStart; t <= kStart + 12 * 3600; t += 1800) ASSERT_TRUE(staff_->session(s, t, limits_));
  // Only one second has passed since the last use, so nothing but the 12-hour limit can end the
  // session here.
  EXPECT_FALSE(staff_->session(s, kStart + 12 * 3600 + 1, limits_));
}

TEST_F(StaffSessions, ANewPasswordOrARemovedAccountEndsEverySession) {
  const std::string s = sha256Hex("one"), other = sha256Hex("two");
  staff_->openSession(s, id_, kStart, limits_);
  ASSERT_TRUE(staff_->setStaffPassword("teacher", "$argon2id$new"));
  // A second after it was opened, neither time limit applies; the change of password alone ended
  // the session.
  EXPECT_FALSE(staff_->session(s, kStart + 1, limits_));
  staff_->openSession(other, id_, kStart, limits_);
  ASSERT_TRUE(staff_->removeStaff("teacher"));
  EXPECT_FALSE(staff_->session(other, kStart + 1, limits_));
  EXPECT_EQ(staff_->sessionCount(), 0);
  // Setting a password for an account that is gone reports false and does not create it.
  EXPECT_FALSE(staff_->setStaffPassword("teacher", "x"));
}

TEST_F(StaffSessions, ASignInClearsSessionsThatEndedMeanwhile) {
  staff_->openSession(sha256Hex("old"), id_, kStart, limits_);
  staff_->openSession(sha256Hex("new"), id_, kStart + 7200, limits_);
  // Nobody asked for the old session again, so the look-up could not have removed it. Opening the
  // new one, two hours later, did.
  EXPECT_EQ(staff_->sessionCount(), 1);
}

}  // namespace
}  // namespace vorn::server::staff
