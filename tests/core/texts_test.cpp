#include "core/texts.h"

#include <gtest/gtest.h>

#include "core/state.h"

namespace vorn {
namespace {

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

TEST(Texts, LoopNoneIsFourIdeographicSpaces) {
  EXPECT_EQ(message.loopNone, "\u3000\u3000\u3000\u3000");
  EXPECT_EQ(messageTW.loopNone, message.loopNone);
  EXPECT_EQ(message.loopNone.size(), 12u);  // four 3-byte characters
}

TEST(Texts, AnyEditionButTwUsesSimplified) {
  EXPECT_EQ(&textsFor("tw"), &messageTW);
  EXPECT_EQ(&textsFor("cn"), &message);
  EXPECT_EQ(&textsFor(""), &message);
  EXPECT_EQ(&textsFor("TW"), &message);
}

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
