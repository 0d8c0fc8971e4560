// The watched marks: the page buttons of a unit ("SelectB"), the rows of the song and
// everyday-English lists and the tracks of the audio players show a mark for what this
// account played to its end on this device; a mark changes nothing a tap does.
#include <gtest/gtest.h>

#include "core/watch_progress.h"
#include "headless/test_host.h"

namespace vorn {
namespace {

using headless::TestHost;

constexpr std::int64_t kT0 = 1741910400000;  // the headless device's clock

// A progress file in which `account` played these clips to their end.
std::string watchedFile(const std::string& account, const std::vector<std::string>& clips) {
  WatchProgress p;
  for (const auto& c : clips) p.finished(account, c, kT0);
  p.left(account, "C3P9", 30, 60, kT0);  // left part way: no mark
  return p.serialize();
}

bool marked(TestHost& h, const std::string& button) { return h.node(button).child("m_watched")->activeInHierarchy(); }

TEST(WatchedMarks, UnitPagesShowTheClipsThisAccountPlayedToTheirEnd) {
  for (const std::string account : {"amy", "ben"}) {
    SCOPED_TRACE(account);
    TestHost h;
    h.state.player.uid = account;
    h.state.books.bookno = 13;  // C3
    h.files.files()["myProgress"] = watchedFile("amy", {"C3P2", "C3P17", "C4P2"});
    h.start("SelectB");
    h.frame();
    for (int p = 1; p <= 20; ++p) {
      const bool expected = account == "amy" && (p == 2 || p == 17);
      EXPECT_EQ(marked(h, "ButtonP" + std::to_string(p)), expected) << p;
    }
    EXPECT_EQ(h.state.progress.watched,
              account == "amy" ? std::vector<std::string>({"C3P2", "C3P17"}) : std::vector<std::string>{});
    // The labels and what a tap does stay as they are.
    EXPECT_EQ(h.node("TextP2").text(), "C3-2");
    h.tap("ButtonP2");
    h.frame();
    EXPECT_EQ(h.state.books.bookpage, 2);
    EXPECT_EQ(h.sceneName(), "MoviePlayer/Scenes/VideoPlayer");
  }
}

TEST(WatchedMarks, AListMarksTheVideosPlayedToTheirEnd) {
  TestHost h;
  h.state.player.uid = "amy";
  h.state.books.videoUrl = "https://cdn.example/vorn/mp4stream/720p300k1/";
  h.state.books.bookEFLno = 2;
  h.state.books.eflTypeName = "a&b&c&d&e&f";
  h.state.books.eflType2Num = 3;
  h.state.books.eflType2Name = "My family&This is my brother&At grandma's house";
  // 202.mp4 of the everyday-English videos, and a song of the same number that is not it.
  h.files.files()["myProgress"] = watchedFile("amy", {"zarozivevodada/202", "zuppysongs/202"});
  h.start("SelectEFLB");
  h.frame();
  EXPECT_FALSE(marked(h, "ButtonTS (1)"));
  EXPECT_TRUE(marked(h, "ButtonTS (2)"));
  EXPECT_FALSE(marked(h, "ButtonTS (3)"));
  EXPECT_EQ(h.state.progress.watched, std::vector<std::string>{"zarozivevodada/202"});
  h.tap("ButtonTS (2)");
  h.frame();
  EXPECT_EQ(h.state.books.tsVideoUrl, "https://cdn.example/vorn/zarozivevodada/202.mp4");
  EXPECT_EQ(h.state.books.tsVideoName, "Zaroziv evo Dada:This is my brother");
  EXPECT_EQ(h.sceneName(), "VideoT");
}

TEST(WatchedMarks, ATrackHeardToItsEndIsMarkedAtOnceAndOnTheNextVisit) {
  TestHost h;
  h.state.player.uid = "amy";
  h.state.app.deviceId = "dev1";
  h.state.books.videoUrl = "https://content.example.test/vorn/720p300k1/";
  h.state.books.bookPno = 1;
  h.state.books.bookpage = 7;
  h.start("PlayPAudio");
  h.frame();
  for (const char* b : {"m_playA", "m_playB", "m_playC", "m_playD", "m_playE"}) EXPECT_FALSE(marked(h, b)) << b;
  h.http.script("u7-2.mp3", {"mp3:2.5"});
  h.tap("m_playB");
  h.seconds(1);
  EXPECT_FALSE(marked(h, "m_playB")) << "not before its end";
  h.seconds(3);
  EXPECT_TRUE(marked(h, "m_playB"));
  EXPECT_EQ(h.state.progress.watched, std::vector<std::string>{"phonics/B1/u7-2"});
  // A track stopped part way is not marked.
  h.http.script("u7-3.mp3", {"mp3:30"});
  h.tap("m_playC");
  h.seconds(2);
  h.tap("StopButton");
  h.frame();
  EXPECT_FALSE(marked(h, "m_playC"));

  h.start("PlayPAudio");
  h.frame();
  EXPECT_TRUE(marked(h, "m_playB"));
  EXPECT_FALSE(marked(h, "m_playC"));
  const WatchProgress file = WatchProgress::parse(h.files.files()["myProgress"]);
  EXPECT_TRUE(file.watched("amy", "phonics/B1/u7-2"));
  EXPECT_EQ(file.entries().size(), 1u);
}

TEST(WatchedMarks, AdvanceTracksAreMarkedByTheirOwnAddress) {
  TestHost h;
  h.state.player.uid = "amy";
  h.state.books.videoUrl = "https://content.example.test/vorn/720p300k1/";
  h.state.books.bookAno = 3;
  h.state.books.bookpage = 9;
  h.files.files()["myProgress"] = watchedFile("amy", {"advance/B3/u9-12", "phonics/B3/u9-1"});
  h.start("PlayAAudio");
  h.frame();
  for (int k = 1; k <= 19; ++k) EXPECT_EQ(marked(h, "ButtonA (" + std::to_string(k) + ")"), k == 12) << k;
  EXPECT_EQ(h.state.progress.watched, std::vector<std::string>{"advance/B3/u9-12"});
}

}  // namespace
}  // namespace vorn
