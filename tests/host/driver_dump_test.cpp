// What the driver's dump shows of bindings and of the app-wide state records.
#include <gtest/gtest.h>

#include <set>

#include "driver/dump.h"

namespace vorn::driver {
namespace {

using nlohmann::json;

// Gathers the member names of a JSON object into a sorted set, so a comparison with an expected
// set ignores their order and fails on a missing name as well as on an extra one.
std::set<std::string> keysOf(const json& j) {
  std::set<std::string> out;
  for (auto& [k, v] : j.items()) out.insert(k);
  return out;
}

TEST(DriverDump, StateRecordsCarryEveryFieldByNameButThePassword) {
  SharedState s;
  s.player.uid = "demo";
  // A distinctive value, so that the search over the whole dump at the end of the test finds it
  // under whatever key or inside whatever string it might turn up.
  s.player.pwd = "Secret-Word-42";
  s.player.name = "王小明";
  s.books.bookselect = 4;
  s.books.bookA = "1";
  s.books.playPage = "SelectB";
  s.calendars.nowMonth = 7;
  s.app.isErrorMsg = "连接超时";
  const json d = dumpState(s);

  EXPECT_EQ(keysOf(d), (std::set<std::string>{"app", "player", "books", "calendars"}));
  // The sets are compared whole, so a member added to, renamed in or dropped from the dump has to
  // be changed here too. `d` is const: `operator[]` can't insert a missing member and needs the
  // name to exist.
  EXPECT_EQ(keysOf(d["app"]),
            (std::set<std::string>{"version", "versionName", "versionNowName", "language", "deviceOs", "deviceId",
                                   "deviceOsVer", "isError", "isErrorMsg", "isRemember", "urlCN", "urlTW", "checkTime",
                                   "isCardCover", "isFullScreen", "screenWidth", "screenHeight", "screenWinWidth",
                                   "screenWinHeight"}));
  EXPECT_EQ(keysOf(d["player"]), (std::set<std::string>{"uid", "name", "expiry", "type"})) << "no pwd";
  EXPECT_EQ(keysOf(d["books"]),
            (std::set<std::string>{"bookselect", "bookno", "bookpage", "cancelpage", "playPage", "playVideo",
                                   "videoUrl", "updateUrl", "bookA", "bookB", "bookC", "bookD", "bookE", "bookF",
                                   "bookPA", "bookAA", "bookPno", "bookAno", "bookTSno", "bookEFLno", "tsVideoUrl",
                                   "tsVideoName", "eflTypeName", "eflType1Num", "eflType2Num", "eflType3Num",
                                   "eflType4Num", "eflType5Num", "eflType6Num", "eflType1Name", "eflType2Name",
                                   "eflType3Name", "eflType4Name", "eflType5Name", "eflType6Name"}));
  EXPECT_EQ(keysOf(d["calendars"]),
            (std::set<std::string>{"year", "month", "day", "nowYear", "nowMonth", "nowDay"}));

  // Values keep their kinds: ints as numbers, strings as strings.
  EXPECT_EQ(d["app"]["version"], json(141));
  // The version values and the `checkTime` of 60 aren't set above; they are what a fresh
  // `SharedState` holds. A change of those defaults must be made here as well. The "0" of `bookB`
  // below is such a default too, beside `bookA`, which was set to "1".
  EXPECT_EQ(d["app"]["versionName"], json("1.4.1"));
  EXPECT_EQ(d["app"]["checkTime"], json(60));
  EXPECT_EQ(d["app"]["isErrorMsg"], json("连接超时"));
  EXPECT_EQ(d["player"]["uid"], json("demo"));
  EXPECT_EQ(d["player"]["name"], json("王小明"));
  EXPECT_EQ(d["books"]["bookselect"], json(4));
  EXPECT_EQ(d["books"]["bookA"], json("1"));
  EXPECT_EQ(d["books"]["bookB"], json("0"));
  EXPECT_EQ(d["books"]["playPage"], json("SelectB"));
  EXPECT_EQ(d["calendars"]["nowMonth"], json(7));
  EXPECT_EQ(d.dump().find("Secret-Word-42"), std::string::npos) << "the password is nowhere in the dump";
}

TEST(DriverDump, EachBindingShowsItsCallAndItsArgumentInItsKind) {
  engine::Node root("Canvas", engine::NodeKind::Panel);
  // Hands the new node to `root`, which owns it from then on, and returns a reference for setting
  // the bindings. The order of the calls fixes the indexes used below: plain is 0, entry 1, lang
  // 2, half 3, volume 4 and label 5.
  auto add = [&](const char* name, engine::NodeKind kind) -> engine::Node& {
    return root.addChild(std::make_unique<engine::Node>(name, kind));
  };
  engine::Node& plain = add("plain", engine::NodeKind::Button);
  plain.onClick = {"submitLogin", {}};
  add("entry", engine::NodeKind::Button).onClick = {"startSelectB", 3};
  add("lang", engine::NodeKind::Button).onClick = {"selectLanguage", std::string("tw")};
  add("half", engine::NodeKind::Button).onClick = {"setLevel", 0.1f};
  engine::Node& slider = add("volume", engine::NodeKind::Slider);
  slider.onValueChanged = {"setVolume", {}};
  slider.onPointerDown = {"holdVolume", {}};
  slider.onPointerUp = {"releaseVolume", 2};
  add("label", engine::NodeKind::Text);

  const json d = dumpNode(root, {1280, 720});
  // A fatal check, because indexing a const JSON array past its end is undefined.
  ASSERT_EQ(d["children"].size(), 6u);
  const json& k = d["children"];
  // The whole object is compared, so a binding with an empty argument must have no "arg" member at
  // all; `"arg":null` would fail.
  EXPECT_EQ(k[0]["onClick"], json::parse(R"({"call":"submitLogin"})"));
  EXPECT_EQ(k[1]["onClick"], json::parse(R"({"call":"startSelectB","arg":3})"));
  // The comparison above can't tell 3 from 3.0, since nlohmann's JSON treats equal numbers of
  // different kinds as equal. The kind therefore needs its own check.
  EXPECT_TRUE(k[1]["onClick"]["arg"].is_number_integer());
  EXPECT_EQ(k[2]["onClick"], json::parse(R"({"call":"selectLanguage","arg":"tw"})"));
  // Simply widening 0.1f to double would print 0.10000000149011612, so the dump has to go through
  // the short decimal form of the float.
  EXPECT_EQ(k[3]["onClick"]["arg"].dump(), "0.1") << "a float as the layout wrote it";
  EXPECT_TRUE(k[3]["onClick"]["arg"].is_number_float());
  EXPECT_EQ(k[4]["onValueChanged"], json::parse(R"({"call":"setVolume"})"));
  EXPECT_EQ(k[4]["onPointerDown"], json::parse(R"({"call":"holdVolume"})"));
  EXPECT_EQ(k[4]["onPointerUp"], json::parse(R"({"call":"releaseVolume","arg":2})"));
  EXPECT_FALSE(k[4].contains("onClick"));
  for (const char* key : {"onClick", "onValueChanged", "onPointerDown", "onPointerUp"})
    EXPECT_FALSE(k[5].contains(key)) << "an object without a binding has none in the dump: " << key;
  EXPECT_FALSE(d.contains("onClick"));
}

TEST(DriverDump, TextThatIsNotUtf8IsWrittenWithReplacementCharacters) {
  // What a server sent reaches the objects' texts and the state records unchanged; the dump
  // file still has to be JSON, and the script must go on.
  struct Case {
    std::string text, written;
  };
  // The first literal is split because a hex escape takes in every hex digit after it, and "\xffB"
  // would be read as one escape. In the second row the two leftover bytes of a three-byte
  // character become one U+FFFD, not two.
  for (const Case& c : {Case{"A\xff" "B", "A\uFFFDB"}, Case{"中\xe4\xb8", "中\uFFFD"},
                        Case{"账号或密码不正确", "账号或密码不正确"}}) {
    engine::Node label("TextMsg", engine::NodeKind::Text);
    label.setText(c.text);
    SharedState s;
    s.app.isErrorMsg = c.text;
    json d = dumpState(s);
    d["root"] = dumpNode(label, {1280, 720});
    std::string text;
    // The library's default `dump()` throws on a string that isn't valid UTF-8, which is what this
    // guards against. `text` is declared before the macro so that the checks below can use it.
    ASSERT_NO_THROW(text = dumpText(d)) << c.written;
    // With the last argument false, bad input gives a discarded value instead of an exception, and
    // the next check can print the text.
    const json back = json::parse(text, nullptr, false);
    ASSERT_FALSE(back.is_discarded()) << text;
    EXPECT_EQ(back.at("root").at("text"), c.written);
    EXPECT_EQ(back.at("app").at("isErrorMsg"), c.written);
    EXPECT_EQ(text.back(), '\n');
  }
}

}  // namespace
}  // namespace vorn::driver
