/*
 * Checks the two tables of on-screen texts, simplified in message and traditional in messageTW,
 * the choice between them by edition code, and the values the shared state starts with. The
 * expected texts are written out in full, so a change to a tested text has to be made here as
 * well. Both tables have the same type, which lets one row name a field once and compare it in
 * both.
 */
#include "core/texts.h"

#include <gtest/gtest.h>

#include "core/state.h"

namespace vorn {
namespace {

// These pairs differ in wording and not just in script: the cancel entry reads "back" in one and
// "cancel" in the other, and the password rule speaks of characters in one and letters in the
// other. Converting one table into the other would lose this.
TEST(Texts, EntriesThatDifferOnPurposeBetweenTheEditions) {
  EXPECT_EQ(message.outCancel, "返回");
  EXPECT_EQ(messageTW.outCancel, "取消");
  EXPECT_EQ(message.nameUid, "账户名：");
  EXPECT_EQ(messageTW.nameUid, "帳號：");
  EXPECT_EQ(message.newPasswordText, "长度为6-20个字符，区分大小写");
  EXPECT_EQ(messageTW.newPasswordText, "長度為6-20個字母，區分大小寫");
  EXPECT_EQ(message.logout, "退出");
  EXPECT_EQ(messageTW.logout, "離開");
}

TEST(Texts, EveryEntryOfBothTables) {
  struct Row {
    // A pointer to a member, so the same row reads its field from either table through .* in the
    // loop below.
    std::string TextTable::*field;
    const char* name;
    const char* cn;
    const char* tw;
  } rows[] = {
      {&TextTable::userid, "userid", "学生账号..", "學生帳號.."},
      {&TextTable::userpwd, "userpwd", "密码..", "密碼.."},
      {&TextTable::errorInput, "errorInput", "账号或密码错误", "帳號或密碼錯誤"},
      {&TextTable::errorNet, "errorNet", "网络错误，请尝试重新连接网络", "網路錯誤，請嘗試重新連接網路"},
      {&TextTable::outQuit, "outQuit", "退出Vorn应用程序", "離開Vorn應用程式"},
      {&TextTable::outLogout, "outLogout", "注销当前账号", "登出目前帳號"},
      {&TextTable::outCancel, "outCancel", "返回", "取消"},
      {&TextTable::outNewVersion, "outNewVersion", "应用程序有新版本可用", "應用程式有新版本可用"},
      {&TextTable::outUpdate, "outUpdate", "版本更新", "版本更新"},
      {&TextTable::setName, "setName", "名称", "名稱"},
      {&TextTable::setUid, "setUid", "账号", "帳號"},
      {&TextTable::setExpiry, "setExpiry", "有效期", "有效期"},
      {&TextTable::calendar, "calendar", "日历", "日曆"},
      {&TextTable::book, "book", "课本", "課本"},
      {&TextTable::logout, "logout", "退出", "離開"},
      {&TextTable::noContent, "noContent", "无活动", "沒有活動"},
      {&TextTable::calendarTitle, "calendarTitle", "学习行事历", "學習行事曆"},
      {&TextTable::bookTitle, "bookTitle", "Kalo英语", "Kalo英語"},
      {&TextTable::settingTitle, "settingTitle", "修改密码", "修改密碼"},
      {&TextTable::playVideo, "playVideo", "观看视频", "觀看影片"},
      {&TextTable::playVideoLimit, "playVideoLimit", "没有课程权限，无法观看视频", "沒有課程權限，無法觀看影片"},
      {&TextTable::isRemember, "isRemember", "记住密码", "記住密碼"},
      {&TextTable::modifyPassword, "modifyPassword", "修改密码", "修改密碼"},
      {&TextTable::nowPassword, "nowPassword", "当前密码：", "原密碼："},
      {&TextTable::newPassword, "newPassword", "新密码：", "新密碼："},
      {&TextTable::confirmPassword, "confirmPassword", "确认新密码：", "確認新密碼："},
      {&TextTable::newPasswordText, "newPasswordText", "长度为6-20个字符，区分大小写", "長度為6-20個字母，區分大小寫"},
      {&TextTable::confirmPasswordError, "confirmPasswordError", "密码和确认密码不一致", "密碼與確認密碼不一致"},
      {&TextTable::okPassword, "okPassword", "你的密码修改成功，请牢记新密码", "你的密碼修改成功，請牢記新密碼"},
      {&TextTable::courseClass, "courseClass", "级课程", "級課程"},
      {&TextTable::courseDate, "courseDate", "有效期：", "有效期："},
      {&TextTable::nameCh, "nameCh", "姓名：", "姓名："},
      {&TextTable::nameEn, "nameEn", "英文名：", "英文名："},
      {&TextTable::nameUid, "nameUid", "账户名：", "帳號："},
      {&TextTable::loopNone, "loopNone", "\u3000\u3000\u3000\u3000", "\u3000\u3000\u3000\u3000"},
      {&TextTable::loopOne, "loopOne", "单集循环", "單集循環"},
      {&TextTable::loopAll, "loopAll", "整书循环", "整書循環"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(message.*r.field, r.cn) << r.name;
    EXPECT_EQ(messageTW.*r.field, r.tw) << r.name;
  }
  // Guards against a row being dropped by accident. It counts the rows here and not the fields of
  // the table: resumeNote and startOver have a test of their own.
  EXPECT_EQ(sizeof rows / sizeof rows[0], 37u);
}

TEST(Texts, ThePlayersResumeNoteAndItsControlInBothScripts) {
  // {time} is a placeholder and has to be spelled the same in both scripts.
  EXPECT_EQ(message.resumeNote, "从 {time} 继续");
  EXPECT_EQ(messageTW.resumeNote, "從 {time} 繼續");
  EXPECT_EQ(message.startOver, "从头播放");
  EXPECT_EQ(messageTW.startOver, "從頭播放");
}

TEST(Texts, LoopNoneIsFourIdeographicSpaces) {
  EXPECT_EQ(message.loopNone, "\u3000\u3000\u3000\u3000");
  EXPECT_EQ(messageTW.loopNone, message.loopNone);
  // size() counts bytes and not characters, and U+3000 takes three bytes in UTF-8.
  EXPECT_EQ(message.loopNone.size(), 12u);  // four 3-byte characters
}

TEST(Texts, AnyEditionButTwUsesSimplified) {
  // Comparing addresses shows that the table itself is returned and not a copy. The match is
  // exact, so "TW" in capitals gets the simplified table.
  EXPECT_EQ(&textsFor("tw"), &messageTW);
  EXPECT_EQ(&textsFor("cn"), &message);
  EXPECT_EQ(&textsFor(""), &message);
  EXPECT_EQ(&textsFor("TW"), &message);
}

// A login reply later replaces several of these, such as checkTime and isCardCover. The "0.0.0" is
// a value the login's version check lets through, and 141 and "1.4.1" are the same version in two
// forms that have to change together.
TEST(State, DefaultsBeforeAnyLogin) {
  const SharedState s = makeInitialState("https://a/vorn/x", "https://b/api/x", "OS 9");
  EXPECT_EQ(s.app.checkTime, 60);
  EXPECT_EQ(s.app.isCardCover, 1);
  EXPECT_EQ(s.app.language, "tw");
  EXPECT_EQ(s.app.version, 141);
  EXPECT_EQ(s.app.versionName, "1.4.1");
  EXPECT_EQ(s.app.versionNowName, "0.0.0");
  EXPECT_EQ(s.app.deviceOs, "android");
  EXPECT_EQ(s.app.deviceOsVer, "OS 9");
  EXPECT_EQ(s.books.bookA, "0");
  EXPECT_EQ(s.books.bookAA, "0");
  EXPECT_EQ(s.books.playPage, "");
  EXPECT_EQ(s.calendars.year, 0);
}

}  // namespace
}  // namespace vorn
