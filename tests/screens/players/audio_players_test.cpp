// The two unit audio players, headless: track tables, addresses, the unit record, the
// end-of-track tests, play-all with its scrolling, fast taps, a pause while a track
// downloads, replay, the sign-in check while audio plays and failed downloads.
#include <gtest/gtest.h>

#include "headless/test_host.h"
#include "screens/players/time_text.h"

namespace vorn {
namespace {

using headless::FakeAudioSource;
using headless::TestHost;
using Titles = std::vector<std::string>;

// Ends in the folder that the advance player swaps for advance/, which gives kAdvanceBase.
// TrackAddresses checks that nothing else of the address is lost.
constexpr const char* kVideoUrl = "https://media.example.test/mp4stream/720p300k1/";
constexpr const char* kAdvanceBase = "https://media.example.test/mp4stream/advance/";
// Phonics addresses do not depend on the video base: TrackAddresses gets this one from a host
// whose videoUrl was left unset.
constexpr const char* kPhonicsBase = "https://content.example.test/phonics/phonics/";

struct Players : ::testing::Test {
  TestHost host;
  // Fills in the account and edition but starts nothing, since book and unit must be set before
  // the scene opens. Tests that build a TestHost of their own get none of these values and set
  // what they need.
  void SetUp() override {
    host.state.player.uid = "amy";
    host.state.app.deviceId = "dev1";
    host.state.app.language = "tw";
    host.state.books.videoUrl = kVideoUrl;
  }
  // Sets the numbers before the start, because the screen builds its track list and sends its unit
  // record as it opens. The advance player takes its book from bookAno, the phonics player from
  // bookPno.
  void advance(int book, int unit) {
    host.state.books.bookAno = book;
    host.state.books.bookpage = unit;
    host.start("PlayAAudio");
  }
  void phonics(int book, int unit) {
    host.state.books.bookPno = book;
    host.state.books.bookpage = unit;
    host.start("PlayPAudio");
  }
  // Valid only while a player screen is open: at() throws when there is no source, and leaving the
  // screen empties the list, so a reference kept across a scene change would dangle.
  FakeAudioSource& out() { return *host.audio.sources.at(0); }
  bool visible(const std::string& name) { return host.node(name).activeInHierarchy(); }
  std::string text(const std::string& name) { return host.node(name).text(); }
  // Keeps the order of the requests and drops the record and sign-in calls, so the size is the
  // number of track fetches and back() is the latest one.
  std::vector<std::string> trackUrls() {
    std::vector<std::string> out;
    for (auto& u : host.http.urls())
      if (u.find(".mp3") != std::string::npos) out.push_back(u);
    return out;
  }
  size_t records() { return host.http.countContaining("action=saveRecord"); }
  // The index of the request whose URL ends with `tail`.
  size_t requestIndex(const std::string& tail) {
    const auto& r = host.http.requests();
    // The length is compared first because the subtraction is unsigned: for an address shorter
    // than `tail` it would wrap to a huge offset and compare() would throw. The first match wins,
    // so a track fetched twice yields its earlier request.
    for (size_t i = 0; i < r.size(); ++i)
      if (r[i].url.size() >= tail.size() && r[i].url.compare(r[i].url.size() - tail.size(), tail.size(), tail) == 0)
        return i;
    // ADD_FAILURE marks the test as failed but does not leave it, so the 0 below only lets the
    // caller go on with the first request.
    ADD_FAILURE() << "no request ends with " << tail;
    return 0;
  }
};

// The letters have gaps, so a title does not give the track number; the position does. "Unit 5 G"
// is the twelfth entry, hence button 12 and file u9-12.mp3 in TrackAddresses.
const Titles kB3U9 = {"Unit 1 F", "Unit 1 G", "Unit 1 H", "Unit 2 F", "Unit 2 G", "Unit 2 H", "Unit 3 G",
                      "Unit 3 H", "Unit 4 F", "Unit 4 G", "Unit 4 H", "Unit 5 G", "Unit 5 H", "Unit 5 I",
                      "Unit 6 G", "Unit 6 I", "Unit 6 J", "Review A", "Review E"};
// Expected for unit 9 of both book 4 and book 5. It has 18 rows, one fewer than book 3's table.
const Titles kB4U9 = {"Unit 1 G", "Unit 1 H", "Unit 1 I", "Unit 2 G", "Unit 2 H", "Unit 2 I",
                      "Unit 3 G", "Unit 3 H", "Unit 3 I", "Unit 4 G", "Unit 4 H", "Unit 4 I",
                      "Unit 5 G", "Unit 5 H", "Unit 5 I", "Unit 6 G", "Unit 6 H", "Unit 6 I"};

// `titles` is in row order, starting with button 1; an empty list means that every row is hidden.
struct TableCase {
  int book, unit;
  Titles titles;
  float listHeight;
};

// The expected heights fit 20 plus 80 for each row, with 580 as the least: 19 rows give 1540, 18
// give 1460 and seven give 580, while shorter and empty lists stay at 580.
TEST_F(Players, AdvanceTrackTablesTitlesListHeightsAndHiddenRows) {
  const TableCase cases[] = {
      {3, 9, kB3U9, 1540},
      {5, 9, kB4U9, 1460},
      {4, 9, kB4U9, 1460},
      {1, 6, {"Unit 5 G"}, 580},
      {1, 5, {"Keywords", "Speaking", "Listening", "Grammar", "Reading", "Fun Time", "Skills Time"}, 580},
      {2, 3, {"Keywords", "Speaking", "Listening", "Grammar", "Reading", "Fun Time"}, 580},
      {2, 6, {"Unit 1 G", "Unit 2 H", "Unit 3 G", "Unit 4 G", "Unit 5 G", "Review F"}, 580},
      {3, 5, {"Words", "Speaking", "Grammar", "Reading", "Listening", "Fun Time"}, 580},
      {3, 8, {"Review 2"}, 580},
      {4, 6, {"Words", "Speaking", "Grammar", "Reading", "Listening"}, 580},
      {5, 7, {"Words", "Speaking", "Grammar", "Reading A", "Reading B", "Listening"}, 580},
      {6, 2, {"Words", "Speaking", "Grammar", "Reading", "Listening"}, 580},
      {6, 7, {"Unit 1 G", "Unit 1 H", "Unit 1 I", "Unit 2 G", "Unit 2 H", "Unit 2 I", "Unit 3 E", "Unit 3 F", "Unit 3 G",
              "Unit 4 F", "Unit 4 G", "Unit 4 H", "Unit 4 I", "Unit 5 G", "Unit 5 H", "Unit 5 I", "Unit 6 G", "Unit 6 H",
              "Unit 6 I"},
       1540},
      {1, 7, {}, 580},
      {6, 8, {}, 580},
  };
  for (const auto& c : cases) {
    TestHost h;
    h.state.books.videoUrl = kVideoUrl;
    h.state.books.bookAno = c.book;
    h.state.books.bookpage = c.unit;
    h.start("PlayAAudio");
    SCOPED_TRACE("book " + std::to_string(c.book) + " unit " + std::to_string(c.unit));
    // Goes through all 19 rows and not just the filled ones, so a row left visible beyond the last
    // title is caught. Rows count from 1, titles from 0.
    for (size_t k = 1; k <= 19; ++k) {
      auto& b = h.node("ButtonA (" + std::to_string(k) + ")");
      if (k <= c.titles.size()) {
        EXPECT_TRUE(b.activeInHierarchy()) << k;
        EXPECT_EQ(b.child("Text")->text(), c.titles[k - 1]) << k;
      } else {
        EXPECT_FALSE(b.activeInHierarchy()) << k;
      }
    }
    EXPECT_EQ(h.node("m_scroll_content").size().y, c.listHeight);
    EXPECT_EQ(h.node("m_scroll_content").size().x, 497);
    // The scroll view has to report the same height as its content, or the list would scroll too
    // far or not far enough.
    EXPECT_EQ(h.node("m_scroll_view").contentHeight(), c.listHeight);
  }
}

TEST_F(Players, PhonicsUnitsShowFiveTrackImagesAndTheReviewsFour) {
  phonics(2, 7);
  for (const char* l : {"A", "B", "C", "D", "E"}) EXPECT_TRUE(visible(std::string("m_play") + l)) << l;
  EXPECT_EQ(host.node("m_playA").image(), "phonics/B2/play-01.png");
  EXPECT_EQ(host.node("m_playE").image(), "phonics/B2/play-05.png");
  EXPECT_EQ(host.node("m_scroll_content").size().x, 470);
  EXPECT_EQ(host.node("m_scroll_content").size().y, 535);

  TestHost review;
  review.state.books.bookPno = 1;
  review.state.books.bookpage = 19;
  review.start("PlayPAudio");
  // Review pictures are numbered r01 to r04 whatever the unit number, while the addresses keep the
  // unit: review 19's fourth track is u19-4.mp3.
  const char* images[] = {"phonics/B1/play-r01.png", "phonics/B1/play-r02.png", "phonics/B1/play-r03.png",
                          "phonics/B1/play-r04.png"};
  const char* letters[] = {"m_playA", "m_playB", "m_playC", "m_playD"};
  for (int i = 0; i < 4; ++i) {
    EXPECT_TRUE(review.node(letters[i]).activeInHierarchy());
    EXPECT_EQ(review.node(letters[i]).image(), images[i]);
  }
  EXPECT_FALSE(review.node("m_playE").activeInHierarchy());
}

TEST_F(Players, TrackAddresses) {
  advance(3, 9);
  // Row 12 of book 3, unit 9: the book gives the folder B3, the unit and the row give u9-12.
  host.tap("ButtonA (12)");
  host.frame();
  EXPECT_EQ(trackUrls().back(), std::string(kAdvanceBase) + "B3/u9-12.mp3");
  EXPECT_EQ(trackUrls().back(), "https://media.example.test/mp4stream/advance/B3/u9-12.mp3")
      << "only 720p300k1/ leaves the video base";

  TestHost p;
  p.state.books.bookPno = 1;
  p.state.books.bookpage = 19;
  p.start("PlayPAudio");
  p.tap("m_playD");
  p.frame();
  EXPECT_EQ(p.http.urls().back(), "https://content.example.test/phonics/phonics/B1/u19-4.mp3");
}

struct RecordCase {
  const char* scene;
  int book, unit;
  const char* cname;  // as encoded in the query
  const char* safekey;
};

// The course names are matched letter for letter, irregularities included: "workbook" is lower
// case for book 1 but capitalised for book 4, and book 1 unit 7, which has no tracks, still sends
// a record whose name ends in an encoded space. Advance unit 4 counts as Review1, as phonics unit
// 19 does.
TEST_F(Players, TheUnitRecordIsSentOnceAtStartWithItsCourseName) {
  const RecordCase cases[] = {
      {"PlayAAudio", 3, 4, "Advance%20Book3%20Review1", "21ec02fc577ae0072055df10b1edaf60"},
      {"PlayAAudio", 1, 6, "Advance%20Book1%20workbook", "f4cd43b1db203c4cec4569248740f1ef"},
      {"PlayAAudio", 4, 9, "Advance%20Book4%20Workbook", "9f06c8c3ff6d2be509107383c141a8e1"},
      {"PlayAAudio", 1, 7, "Advance%20Book1%20", "ae2307b576912cc1a4371c7ab7cbd09e"},
      {"PlayPAudio", 2, 7, "Phonics%20Book2%20Unit7", "22fb4d58791f6e60277db6dcaf5ac306"},
      {"PlayPAudio", 1, 19, "Phonics%20Book1%20Review1", "1a9b2ddf7ec00a1b44e1cb46ca5c1289"},
      {"PlayPAudio", 3, 20, "Phonics%20Book3%20Review2", "843a011958e80f4a7ab4fc5debaadcf7"},
  };
  for (const auto& c : cases) {
    TestHost h;
    h.state.player.uid = "amy";
    h.state.app.deviceId = "dev1";
    h.state.app.language = "tw";
    // Both book numbers are set, so the same lines serve either scene.
    h.state.books.bookAno = h.state.books.bookPno = c.book;
    h.state.books.bookpage = c.unit;
    h.start(c.scene);
    // Thirty frames give a second record the time to appear; the size of 1 below would then fail.
    // It is an ASSERT because the next check indexes the list.
    h.frames(30);
    ASSERT_EQ(h.http.urls().size(), 1u) << c.cname;
    EXPECT_EQ(h.http.urls()[0], std::string("https://tw.example.test/api/api_video_android_141.php?action=saveRecord"
                                            "&account=amy&deviceid=dev1&cname=") +
                                    c.cname + "&safekey=" + c.safekey);
  }
  // The cn edition's endpoint.
  TestHost cn;
  cn.state.player.uid = "amy";
  cn.state.app.deviceId = "dev1";
  cn.state.app.language = "cn";
  cn.state.books.bookAno = 3;
  cn.state.books.bookpage = 4;
  cn.start("PlayAAudio");
  // The key is the same as in the tw case with this account, device and course name, so the
  // edition changes the endpoint but not the key.
  EXPECT_EQ(cn.http.urls().at(0), "https://cn.example.test/vorn/api_video_android_141.php?action=saveRecord"
                                  "&account=amy&deviceid=dev1&cname=Advance%20Book3%20Review1"
                                  "&safekey=21ec02fc577ae0072055df10b1edaf60");
}

TEST_F(Players, NumbersThePagesCannotProduceShowNoTracksAndSendNothing) {
  struct Case {
    const char* scene;
    int book, unit;
  };
  // Each pair lies outside the books or units that have a page. This differs from book 1 unit 7 in
  // the record test, which also has no tracks but does send its record.
  for (const Case& c : {Case{"PlayAAudio", 3, 10}, Case{"PlayAAudio", 0, 1}, Case{"PlayAAudio", 7, 1},
                        Case{"PlayPAudio", 5, 1}, Case{"PlayPAudio", 0, 3}, Case{"PlayPAudio", 2, 21},
                        Case{"PlayPAudio", 2, 0}}) {
    TestHost h;
    h.state.books.bookAno = h.state.books.bookPno = c.book;
    h.state.books.bookpage = c.unit;
    h.start(c.scene);
    h.frames(30);
    SCOPED_TRACE(std::string(c.scene) + " " + std::to_string(c.book) + "/" + std::to_string(c.unit));
    EXPECT_TRUE(h.http.urls().empty());
    const char* first = std::string(c.scene) == "PlayAAudio" ? "ButtonA (1)" : "m_playA";
    EXPECT_FALSE(h.node(first).activeInHierarchy());
    // With nothing to play the button must stay as it is; a switch to the pause button would leave
    // the player waiting for a track that never comes.
    h.tap("m_btnPlay");  // play-all on a unit without tracks
    h.frames(3);
    EXPECT_TRUE(h.http.urls().empty());
    EXPECT_TRUE(h.node("m_btnPlay").activeInHierarchy());
  }
}

TEST_F(Players, ATapDownloadsAndPlaysTheTrackAndShowsTimes) {
  advance(3, 9);
  // The body stands for a clip of 135.9 s and the last value holds the reply back for three
  // frames, so the checks right after the tap see the player while it is still downloading.
  host.http.script("u9-12", {"mp3:135.9", {}, 3});
  host.tap("ButtonA (12)");
  host.frame();
  EXPECT_FALSE(visible("m_btnPlay"));
  EXPECT_TRUE(visible("m_btnPause"));
  EXPECT_EQ(host.node("ButtonA (12)").image(), "player/track_bg2.png");
  EXPECT_EQ(host.node("ButtonA (11)").image(), "player/track_bg1.png");
  host.frames(3);
  ASSERT_TRUE(out().isPlaying());
  host.seconds(65.9);
  // Times are cut to whole seconds, not rounded: 135.9 s reads 2:15 and 65.9 s reads 1:05.
  EXPECT_EQ(text("text_Count"), "2:15");
  EXPECT_EQ(text("text_Time"), "1:05");
  EXPECT_FLOAT_EQ(host.node("m_slider").maxValue(), 135.9f);
  EXPECT_NEAR(host.node("m_slider").value(), 65.9, 0.1);
  const float turned = host.node("m_imgLoading").rotation();
  host.seconds(1);
  // Clockwise means a falling angle. Adding 360 before the remainder copes with the wrap at zero:
  // from 30 to 310 degrees is -280, plus 360 gives the 80 degrees turned.
  EXPECT_NEAR(std::fmod(turned - host.node("m_imgLoading").rotation() + 360.0f, 360.0f), 80, 1)
      << "the disc turns clockwise at 80 degrees a second";
}

TEST_F(Players, APlayingTrackAsksForAFrameOnlyWhenTheDiscsPictureChanges) {
  host.http.scriptBody("saveRecord", "1|ok");
  advance(3, 9);
  host.http.script("u9-12", {"mp3:135.9", {}, 3});
  host.tap("ButtonA (12)");
  host.frames(4);
  ASSERT_TRUE(out().isPlaying());
  engine::Runtime& rt = host.runtime();
  // While a track plays, the runtime must want another frame, but not at once: the deadline lies
  // ahead by no more than a 24th of a second, in which the disc turns about 3.3 degrees. The extra
  // millisecond allows for rounding.
  for (int k = 0; k < 30; ++k) {
    host.frame();
    EXPECT_TRUE(rt.wantsNextFrame()) << "something moves";
    EXPECT_FALSE(rt.frameDueNow()) << "no frame before the disc has turned a step";
    const double wait = rt.nextDeadline() - rt.realTime();
    EXPECT_GT(wait, 0) << k;
    EXPECT_LE(wait, 1.0 / 24 + 1e-3) << k;
  }
  host.tap("m_btnPause");
  host.frames(2);
  EXPECT_FALSE(rt.wantsNextFrame()) << "a paused player sleeps";
  // A negative deadline means that none is set. One more than a second away is accepted as well,
  // since it cannot belong to the disc's pacing.
  EXPECT_TRUE(rt.nextDeadline() < 0 || rt.nextDeadline() > rt.realTime() + 1) << "no paced frame once paused";
}

struct EndCase {
  const char* scene;
  double pausedAt;
  bool ends;
};

// Each case sits close to its limit. For the advance player 134.95 is 0.95 s from the length and
// ends, 134.8 is 1.1 s away and does not. For the phonics player 135.05 shares the whole second
// 135 with the length, while 134.9 falls in second 134.
TEST_F(Players, EndOfTrackTestsOfEachPlayer) {
  // A 135.9 s track paused at a position: the advance player ends within a second of the
  // length, the phonics player only in the same whole second.
  const EndCase cases[] = {
      {"PlayAAudio", 135.4, true}, {"PlayAAudio", 134.95, true}, {"PlayAAudio", 134.8, false},
      {"PlayPAudio", 135.4, true}, {"PlayPAudio", 135.05, true}, {"PlayPAudio", 134.9, false},
  };
  for (const auto& c : cases) {
    TestHost h;
    h.state.books.bookAno = 3;
    h.state.books.bookPno = 2;
    h.state.books.bookpage = 1;
    h.start(c.scene);
    h.http.script(".mp3", {"mp3:135.9"});
    h.tap(std::string(c.scene) == "PlayAAudio" ? "ButtonA (1)" : "m_playA");
    h.frames(3);
    auto& src = *h.audio.sources.at(0);
    ASSERT_TRUE(src.isPlaying());
    // Set one frame step early, because the next frame moves the clip on by that step and so
    // brings the slider to the position under test before the pause.
    src.setTime(c.pausedAt - h.dt);
    h.frame();  // the slider shows the position
    h.tap("m_btnPause");
    h.frames(2);
    SCOPED_TRACE(std::string(c.scene) + " paused at " + std::to_string(c.pausedAt));
    if (c.ends) {
      // The pause itself finds the track at its end and stops the player, so the play button shows
      // and not the resume button, and the times and the slider are cleared.
      EXPECT_TRUE(h.node("m_btnPlay").activeInHierarchy()) << "stopped";
      EXPECT_EQ(h.node("text_Time").text(), "0:00");
      EXPECT_EQ(h.node("text_Count").text(), "0:00");
      EXPECT_EQ(h.node("m_slider").maxValue(), 0);
    } else {
      EXPECT_TRUE(h.node("m_btnPausePlay").activeInHierarchy()) << "still paused";
      EXPECT_TRUE(src.isPaused());
    }
  }
}

TEST_F(Players, PlayAllRunsThroughTheTracksAndEndsStopped) {
  phonics(1, 19);
  // Four tracks of 2.5 s make about 10 s. The looks at 1 s, 4 s and 12 s fall in the first track,
  // in the second and after the last.
  for (int k = 1; k <= 4; ++k) host.http.script("u19-" + std::to_string(k) + ".mp3", {"mp3:2.5"});
  host.tap("m_btnPlay");
  host.seconds(1);
  EXPECT_TRUE(visible("m_iconPlayA"));
  host.seconds(3);
  EXPECT_TRUE(visible("m_iconPlayB"));
  EXPECT_FALSE(visible("m_iconPlayA"));
  host.seconds(8);
  EXPECT_EQ(trackUrls(), (std::vector<std::string>{std::string(kPhonicsBase) + "B1/u19-1.mp3",
                                                   std::string(kPhonicsBase) + "B1/u19-2.mp3",
                                                   std::string(kPhonicsBase) + "B1/u19-3.mp3",
                                                   std::string(kPhonicsBase) + "B1/u19-4.mp3"}));
  EXPECT_TRUE(visible("m_btnPlay")) << "stopped after the last track";
  for (const char* m : {"m_iconPlayA", "m_iconPlayB", "m_iconPlayC", "m_iconPlayD", "m_iconPlayE"})
    EXPECT_FALSE(visible(m)) << m;
  EXPECT_EQ(text("text_Time"), "0:00");
  // A single track after play-all plays alone.
  host.http.script("u19-2.mp3", {"mp3:2.5"});
  host.tap("m_playB");
  host.seconds(4);
  // Four fetches from play-all plus this one. Four seconds outlast the 2.5 s track, so a play-all
  // that was still active would have fetched a sixth.
  EXPECT_EQ(trackUrls().size(), 5u);
  EXPECT_TRUE(visible("m_btnPlay"));
}

TEST_F(Players, APhonicsTrackThatRunsOutBeforeItsLastWholeSecondStillEnds) {
  // A 3.01 s track whose last shown position is 2.995 s: the whole seconds of position and
  // length differ, yet the track has run out, so play-all goes on to the second track.
  phonics(1, 19);
  host.http.script("u19-1.mp3", {"mp3:3.01"});
  host.http.script("u19-2.mp3", {"mp3:30"});
  host.tap("m_btnPlay");
  host.frames(3);
  auto& src = *host.audio.sources.at(0);
  ASSERT_TRUE(src.isPlaying());
  // The next frame shows exactly 2.995 s. One more 60th of a second makes about 3.012 s, past the
  // length of 3.01 s, so no frame ever shows a position within the third second.
  src.setTime(2.995 - host.dt);
  host.frame();
  // The slider holds a float, so the expected value is narrowed the same way; compared as a double
  // it would not be equal.
  EXPECT_EQ(host.node("m_slider").value(), static_cast<float>(2.995));
  host.frames(4);
  EXPECT_EQ(trackUrls().back(), std::string(kPhonicsBase) + "B1/u19-2.mp3") << "play-all moved on";
  EXPECT_TRUE(visible("m_iconPlayB"));
  host.frames(3);
  EXPECT_TRUE(src.isPlaying()) << "the second track plays";
  EXPECT_TRUE(visible("m_btnPause"));
}

TEST_F(Players, PlayAllScrollsTheAdvanceListAndSinglePlaysDoNot) {
  advance(3, 9);
  for (int k = 1; k <= 19; ++k) host.http.script("u9-" + std::to_string(k) + ".mp3", {"mp3:1.5"});
  // Starts away from the top, so that the jump to 1 when play-all begins can be seen.
  host.node("m_scroll_view").setNormalizedPosition({0.5f, 0.7f});
  host.tap("m_btnPlay");
  host.frame();
  EXPECT_FLOAT_EQ(host.node("m_scroll_view").normalizedPosition().y, 1.0f);
  std::map<size_t, float> scrollAtTrack;
  // The limit of 2400 frames, 40 s, keeps a stalled play-all from looping forever; 19 tracks of
  // 1.5 s need about 29 s.
  for (int i = 0; i < 60 * 40 && trackUrls().size() < 19; ++i) {
    const size_t before = trackUrls().size();
    host.frame();
    // Notes the scroll position in the frame in which a new fetch appears. The number of fetches
    // so far serves as the key and equals the track number, as play-all starts at track 1.
    if (trackUrls().size() != before) scrollAtTrack[trackUrls().size()] = host.node("m_scroll_view").normalizedPosition().y;
  }
  ASSERT_EQ(trackUrls().size(), 19u);
  // The list moves in three steps, and both edges are checked: tracks up to 7 leave it at the top,
  // 8 to 14 put it at 0.42, and from 15 on it is at the bottom.
  EXPECT_FLOAT_EQ(scrollAtTrack[7], 1.0f);
  EXPECT_FLOAT_EQ(scrollAtTrack[8], 0.42f);
  EXPECT_FLOAT_EQ(scrollAtTrack[14], 0.42f);
  EXPECT_FLOAT_EQ(scrollAtTrack[15], 0.0f);
  EXPECT_EQ(trackUrls()[18], std::string(kAdvanceBase) + "B3/u9-19.mp3");
  host.seconds(3);
  EXPECT_TRUE(visible("m_btnPlay"));

  host.node("m_scroll_view").setNormalizedPosition({0.5f, 0.7f});
  host.http.script("u9-15.mp3", {"mp3:1.5"});
  // Track 15 is one for which play-all scrolls to the bottom, so an unchanged 0.7 shows that a
  // single play leaves the list alone.
  host.tap("ButtonA (15)");
  host.frames(3);
  EXPECT_FLOAT_EQ(host.node("m_scroll_view").normalizedPosition().y, 0.7f) << "a single play does not scroll";
}

TEST_F(Players, FastTapsPlayOnlyTheLatestTrack) {
  advance(3, 9);
  // No reply is scripted for either track, so both requests stay open until the test answers them
  // by hand.
  host.tap("ButtonA (2)");
  host.frame();
  host.tap("ButtonA (3)");
  host.frame();
  const size_t second = requestIndex("u9-2.mp3"), third = requestIndex("u9-3.mp3");
  EXPECT_TRUE(host.http.requests()[second].cancelled) << "the older download stops";
  // Even an answer to the cancelled request must not reach the output. The lengths tell the tracks
  // apart: 90 s is the third, and one call to play shows that the 40 s clip never started.
  host.http.reply(second, {"mp3:40"});
  host.http.reply(third, {"mp3:90"});
  host.frames(3);
  ASSERT_TRUE(out().isPlaying());
  EXPECT_DOUBLE_EQ(out().clip()->length(), 90);
  EXPECT_EQ(out().plays, 1);
  EXPECT_EQ(host.node("ButtonA (3)").image(), "player/track_bg2.png");
  EXPECT_EQ(host.node("ButtonA (2)").image(), "player/track_bg1.png");
}

TEST_F(Players, APauseWhileATrackDownloadsHoldsWhenItArrives) {
  phonics(3, 5);
  host.tap("m_playC");
  host.frame();
  host.tap("m_btnPause");
  host.frame();
  EXPECT_TRUE(visible("m_btnPausePlay"));
  // The track arrives only after the pause. The output takes the clip but holds it paused, so the
  // resume button on the screen still does what it shows.
  host.http.reply(requestIndex("u5-3.mp3"), {"mp3:60"});
  host.frames(5);
  ASSERT_NE(out().clip(), nullptr);
  EXPECT_FALSE(out().isPlaying());
  EXPECT_TRUE(out().isPaused());
  EXPECT_TRUE(visible("m_btnPausePlay")) << "face and state stay in step";
  host.tap("m_btnPausePlay");
  // Thirty frames are half a second, which is why the position is near 0.5 s: nothing was played
  // during the pause.
  host.frames(30);
  EXPECT_TRUE(out().isPlaying());
  EXPECT_TRUE(visible("m_btnPause"));
  EXPECT_NEAR(out().time(), 0.5, 0.05) << "it starts from its beginning";
}

TEST_F(Players, SpacePlaysAndPausesTheCurrentTrack) {
  phonics(1, 2);
  host.http.script("u2-1.mp3", {"mp3:30"});
  // The same key acts on three states in turn: stopped starts track 1, playing pauses, paused
  // resumes.
  host.press(platform::Key::Space);
  host.frames(3);
  EXPECT_TRUE(out().isPlaying()) << "stopped: Space plays track 1";
  EXPECT_TRUE(visible("m_iconPlayA"));
  host.press(platform::Key::Space);
  host.frame();
  EXPECT_TRUE(out().isPaused());
  EXPECT_TRUE(visible("m_btnPausePlay"));
  host.press(platform::Key::Space);
  host.frame();
  EXPECT_TRUE(out().isPlaying());
  EXPECT_TRUE(visible("m_btnPause"));
}

TEST_F(Players, ReplayRestartsTheCurrentTrackAndTheIndicatorHidesWhenItPlays) {
  advance(1, 5);
  host.http.script("u5-4.mp3", {"mp3:120"});
  host.tap("ButtonA (4)");
  host.frames(3);
  host.seconds(50);
  host.tap("m_btnPause");
  host.frame();
  host.tap("ReplayButton");
  host.frame();
  EXPECT_TRUE(out().isPlaying());
  EXPECT_LT(out().time(), 0.1);
  host.frame();
  EXPECT_FALSE(visible("m_loading"));
  EXPECT_TRUE(visible("m_btnPause"));
  // Replay uses the clip already loaded; only the first tap fetched the file.
  EXPECT_EQ(trackUrls().size(), 1u) << "the track is not fetched again";
}

// The track a player marks: 0 when none is.
int markedTrack(TestHost& h, bool advance) {
  // The advance player marks a track by its row's background, the phonics player by an icon. Only
  // the first five rows are looked at, so callers must use a unit with no more than five tracks.
  int marked = 0;
  for (int k = 1; k <= 5; ++k) {
    const bool on = advance ? h.node("ButtonA (" + std::to_string(k) + ")").image() == "player/track_bg2.png"
                            : h.node(std::string("m_iconPlay") + "ABCDE"[k - 1]).activeInHierarchy();
    if (on) {
      EXPECT_EQ(marked, 0) << "two tracks marked";
      marked = k;
    }
  }
  return marked;
}

TEST_F(Players, ReplayRestartsTheCurrentTrackFromItsStartAndMarksItsRow) {
  // Every track has a length of its own (10.1 s, 10.2 s, ...), which tells which one plays.
  enum class Before { Paused, SingleEnded, PlayAllEnded };
  struct Case {
    const char* scene;
    Before before;
    int current;  // the track Replay plays
  };
  const Case cases[] = {
      {"PlayAAudio", Before::Paused, 2},      {"PlayPAudio", Before::Paused, 2},
      {"PlayAAudio", Before::SingleEnded, 3}, {"PlayPAudio", Before::SingleEnded, 3},
      {"PlayAAudio", Before::PlayAllEnded, 1}, {"PlayPAudio", Before::PlayAllEnded, 1},
  };
  for (const Case& c : cases) {
    const bool advance = std::string(c.scene) == "PlayAAudio";
    SCOPED_TRACE(std::string(c.scene) + " case " + std::to_string(static_cast<int>(c.before)));
    TestHost h;
    h.state.books.videoUrl = kVideoUrl;
    h.state.books.bookAno = 3;  // W5: five tracks
    h.state.books.bookPno = 2;
    h.state.books.bookpage = 1;  // five tracks
    // Two replies for each track, so a second fetch of the same track would be answered with the
    // same length.
    for (int round = 0; round < 2; ++round)
      for (int k = 1; k <= 5; ++k) h.http.script("u1-" + std::to_string(k) + ".mp3", {"mp3:10." + std::to_string(k)});
    h.start(c.scene);
    // Builds the node name of track k for either scene: k = 2 gives "ButtonA (2)" or "m_playB".
    auto track = [&](int k) { return advance ? "ButtonA (" + std::to_string(k) + ")" : std::string("m_play") + "ABCDE"[k - 1]; };
    switch (c.before) {
      case Before::Paused:
        h.tap(track(2));
        h.seconds(1.5);
        h.tap("m_btnPause");
        h.frame();
        ASSERT_TRUE(h.node("m_btnPausePlay").activeInHierarchy());
        break;
      case Before::SingleEnded:
        h.tap(track(3));
        h.seconds(12);
        break;
      case Before::PlayAllEnded:
        // The five tracks last 10.1 to 10.5 s, 51.5 s in all, so 60 s reaches the end of play-all.
        // The current track is then the first again, not the fifth.
        h.tap("m_btnPlay");
        h.seconds(60);
        break;
    }
    auto& src = *h.audio.sources.at(0);
    // A paused track keeps its mark and its place, so the checks for a stopped player apply only
    // to the two cases that ran to their end.
    if (c.before != Before::Paused) {
      ASSERT_TRUE(h.node("m_btnPlay").activeInHierarchy()) << "stopped";
      ASSERT_EQ(markedTrack(h, advance), 0);
      ASSERT_FALSE(src.isPlaying());
    }
    h.tap("ReplayButton");
    h.frames(4);
    ASSERT_TRUE(src.isPlaying());
    ASSERT_NE(src.clip(), nullptr);
    // The length identifies the track: 10.0 + 3 / 10 is the 10.3 s of track 3.
    EXPECT_DOUBLE_EQ(src.clip()->length(), 10.0 + c.current / 10.0) << "the current track plays";
    EXPECT_LT(src.time(), 0.2) << "from its start";
    EXPECT_EQ(markedTrack(h, advance), c.current);
    EXPECT_TRUE(h.node("m_btnPause").activeInHierarchy());
    EXPECT_FALSE(h.node("m_btnPlay").activeInHierarchy());
    EXPECT_FALSE(h.node("m_loading").activeInHierarchy());
    // It plays to its end alone (play-all is not resumed) and the screen stops again.
    h.seconds(12);
    // Twelve seconds outlast the replayed track. Had play-all gone on, the next track would be
    // playing and marked by now.
    EXPECT_TRUE(h.node("m_btnPlay").activeInHierarchy());
    EXPECT_EQ(markedTrack(h, advance), 0);
  }
}

TEST_F(Players, StopClearsTimesSliderAndMarksAndCancelsADownload) {
  advance(3, 9);
  host.http.script("u9-1.mp3", {"mp3:100"});
  host.tap("m_btnPlay");
  host.frames(3);
  host.seconds(5);
  host.tap("StopButton");
  host.frame();
  EXPECT_FALSE(out().isPlaying());
  EXPECT_EQ(text("text_Time"), "0:00");
  EXPECT_EQ(text("text_Count"), "0:00");
  EXPECT_EQ(host.node("m_slider").maxValue(), 0);
  EXPECT_EQ(host.node("ButtonA (1)").image(), "player/track_bg1.png");
  EXPECT_TRUE(visible("m_btnPlay"));
  // The stopped track had 95 s left, so the wait alone would not bring a second fetch in a working
  // play-all; what it shows is that the stop itself does not count as a track's end and move
  // play-all on.
  host.seconds(5);
  EXPECT_EQ(trackUrls().size(), 1u) << "play-all ended with the stop";

  host.tap("ButtonA (6)");
  host.frame();
  host.tap("StopButton");
  host.frame();
  // Track 6 has no scripted reply, so this stop falls in the middle of its download and has to
  // cancel the request, not just silence the output.
  EXPECT_TRUE(host.http.requests()[requestIndex("u9-6.mp3")].cancelled);
  host.frames(5);
  EXPECT_FALSE(out().isPlaying());
}

TEST_F(Players, TheRowOfADownloadingTrackShowsHowFarItHasCome) {
  advance(2, 1);
  host.tap("ButtonA (3)");
  host.frame();
  auto& loading = *host.node("ButtonA (3)").child("textLoading");
  EXPECT_TRUE(loading.activeInHierarchy());
  // Bytes received and bytes expected: 300 of 1000 reads 30%. At 100% the text is still shown; it
  // goes away only once the reply has been handled.
  host.http.setProgress(requestIndex("u1-3.mp3"), {300, 1000});
  host.frame();
  EXPECT_EQ(loading.text(), "30%");
  host.http.setProgress(requestIndex("u1-3.mp3"), {1000, 1000});
  host.frame();
  EXPECT_EQ(loading.text(), "100%");
  host.http.reply(requestIndex("u1-3.mp3"), {"mp3:30"});
  host.frames(2);
  EXPECT_FALSE(loading.activeInHierarchy());
  EXPECT_FALSE(host.node("ButtonA (4)").child("textLoading")->activeInHierarchy());
}

TEST_F(Players, TheSignInCheckGoesOutEveryIntervalOfPlay) {
  host.dt = 0.25;
  advance(3, 9);
  // The clip is 400 s long so that it outlasts the three intervals, about 180 s, without ending.
  host.http.script("u9-1.mp3", {"mp3:400"});
  for (int i = 0; i < 10; ++i) host.http.scriptBody("isLogin", "1|ok");
  host.seconds(30);
  EXPECT_EQ(host.http.countContaining("action=isLogin"), 0u) << "nothing plays: no check";
  host.tap("ButtonA (1)");
  host.frames(2);
  ASSERT_TRUE(out().isPlaying());
  // The interval counts from the start of play. If the 30 s spent idle counted too, the first
  // check would already have gone out 30 s after the tap.
  host.seconds(59.5);
  EXPECT_EQ(host.http.countContaining("action=isLogin"), 0u);
  host.seconds(1);
  EXPECT_EQ(host.http.countContaining("action=isLogin"), 1u);
  host.seconds(60);
  EXPECT_EQ(host.http.countContaining("action=isLogin"), 2u);
  host.seconds(60);
  EXPECT_EQ(host.http.countContaining("action=isLogin"), 3u);
  EXPECT_EQ(host.sceneName(), "PlayAAudio");
}

TEST_F(Players, AFailedDownloadReturnsToLoginWithTheEditionsText) {
  // Three kinds of failure: an HTTP status, whose number goes into the message; a refused
  // connection, where the edition's own text replaces the raw error; and a reply that arrives but
  // is not audio.
  struct Case {
    const char* language;
    headless::FakeHttp::Reply reply;
    const char* message;
  };
  headless::FakeHttp::Reply notFound;
  notFound.status = 404;
  headless::FakeHttp::Reply refused;
  refused.error = "Failed to connect to 127.0.0.1 port 47443 after 0 ms: Couldn't connect to server";
  refused.failure = platform::HttpFailure::CannotConnect;
  const Case cases[] = {
      {"tw", notFound, "伺服器錯誤 404"},
      {"cn", notFound, "服务器错误 404"},
      {"tw", {"<html>nothing here</html>"}, "音訊檔案無法播放"},
      {"cn", {"<html>nothing here</html>"}, "音频文件无法播放"},
      {"tw", refused, "無法連接伺服器"},
  };
  for (const auto& c : cases) {
    TestHost h;
    h.state.app.language = c.language;
    h.state.books.bookPno = 1;
    h.state.books.bookpage = 1;
    h.start("PlayPAudio");
    // The pattern matches track addresses only, so the unit record sent at the start does not use
    // up the failing reply.
    h.http.script(".mp3", c.reply);
    h.tap("m_playA");
    h.frames(4);
    EXPECT_EQ(h.sceneName(), "Login") << c.message;
    EXPECT_EQ(h.node("TextMsg").text(), c.message) << "the login screen shows it";
  }
}

TEST_F(Players, APlayedTrackComesFromTheCacheTheSecondTime) {
  advance(3, 9);
  headless::FakeHttp::Reply first{"mp3:20"};
  // The entity tag is what the second tap sends back in If-None-Match. The 304 that answers it has
  // no body, so the 20 s clip can only come from the stored copy.
  first.headers = {{"etag", "\"t1\""}};
  host.http.script("u9-2.mp3", first);
  host.tap("ButtonA (2)");
  host.frames(3);
  ASSERT_TRUE(out().isPlaying());
  headless::FakeHttp::Reply notModified;
  notModified.status = 304;
  host.http.script("u9-2.mp3", notModified);
  host.tap("ButtonA (2)");
  host.frames(3);
  EXPECT_TRUE(out().isPlaying());
  EXPECT_EQ(host.http.requests().back().header("If-None-Match"), "\"t1\"");
  EXPECT_DOUBLE_EQ(out().clip()->length(), 20);
}

TEST_F(Players, LeavingThePlayerEndsItsTrackAndAbandonsItsDownload) {
  for (const char* scene : {"PlayAAudio", "PlayPAudio"}) {
    SCOPED_TRACE(scene);
    TestHost h;
    h.state.books.videoUrl = kVideoUrl;
    h.state.books.bookAno = 1;
    h.state.books.bookPno = 1;
    h.state.books.bookpage = 1;
    // Both players name their files u1-1.mp3 and u1-2.mp3 here, so one pair of endings serves
    // either scene.
    h.http.script("-1.mp3", {"mp3:30"});
    h.http.script("-2.mp3", {"mp3:30", {}, 50});  // still downloading when the student leaves
    h.start(scene);
    h.tap(std::string(scene) == "PlayAAudio" ? "ButtonA (1)" : "m_playA");
    h.frames(2);
    ASSERT_TRUE(h.audio.sources.at(0)->isPlaying());
    // Leaves track 2 in flight when the back button is tapped. The 60 frames that follow exceed
    // its delay of 50, so a request that was not cancelled would have completed by then.
    h.tap(std::string(scene) == "PlayAAudio" ? "ButtonA (2)" : "m_playB");
    h.frame();
    h.tap("BackButton");
    h.frames(60);
    EXPECT_EQ(h.sceneName(), std::string(scene) == "PlayAAudio" ? "SelectAB" : "SelectPB");
    EXPECT_TRUE(h.audio.sources.empty()) << "the output went with its screen";
    const auto& r = h.http.requests();
    ASSERT_FALSE(r.empty());
    bool abandoned = false;
    for (const auto& q : r)
      if (q.url.ends_with("-2.mp3")) abandoned = q.cancelled && !q.completed;
    EXPECT_TRUE(abandoned) << "the download in flight is cancelled";
    // Abandoning a download is not a failure: an error here would send the student to the login
    // screen with a message.
    EXPECT_EQ(h.state.app.isError, 0);
  }
}

// Fractions are cut, so 59.999 s is still 0:59. There is no hours part: 3600 s reads 60:00. A
// negative time reads as zero.
TEST(ShortTimeText, MinutesWithoutLeadingZeroAndTwoDigitSeconds) {
  const std::pair<double, const char*> cases[] = {{0, "0:00"},      {0.99, "0:00"}, {65.9, "1:05"},   {754, "12:34"},
                                                  {3600, "60:00"},  {59.999, "0:59"}, {-3, "0:00"}, {135.9, "2:15"}};
  for (auto [s, t] : cases) EXPECT_EQ(shortTimeText(s), t) << s;
}

}  // namespace
}  // namespace vorn
