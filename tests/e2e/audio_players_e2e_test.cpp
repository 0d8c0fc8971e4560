// The two unit audio players end to end: the driver signs in to the reference server, goes
// from the menu down to an advance unit and a phonics unit and plays their tracks over
// HTTPS on the real audio backend (SDL_mixer on the dummy driver, which plays by the
// clock). The dumps show what plays and where; screenshots (audio_*.png in the end-to-end
// screenshot folder) show each player loading, playing and playing all.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <fstream>

#include "e2e/driver_harness.h"
#include "e2e/reference_server.h"
#include "screens/login/login_test_support.h"
#include "stalling_server.h"
#include "tls_fixture.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace e2e;

// Plays unit tracks in the real app by script and checks dumps taken at chosen moments: which clip
// is current, whether it plays, its position, and which row and buttons are shown. The first
// fixture makes short tones for the reference server and builds the path through the menus; one
// test swaps in a slow server for the phonics tracks. The second fixture uses a server whose
// replies the test decides, to see how the player handles failed unit records. Most scripts are
// timed against the 2.5 s track length, so sleeps, lengths and expected positions have to be
// changed together.
json objIn(const json& dump, const std::string& name) {
  DriverRun r;
  r.dump = dump;
  return obj(r, name);
}

// The text of a named child of a dumped object.
std::string childText(const json& o, const std::string& child) {
  // `value` returns a copy, or an empty array if there are no children, and the range-for keeps it
  // alive for the loop. A missing child is recorded as a non-fatal failure and gives an empty
  // text, so the remaining checks still run.
  for (const auto& c : o.value("children", json::array()))
    if (at(c, "name") == child) return c.value("text", "");
  ADD_FAILURE() << "no child " << child << " in " << o.value("name", "?");
  return "";
}

// Like `childText` but returns the whole child, for checks on fields other than the text. A
// missing child fails the test without ending it and gives an empty object.
json childOf(const json& o, const std::string& child) {
  for (const auto& c : o.value("children", json::array()))
    if (at(c, "name") == child) return c;
  ADD_FAILURE() << "no child " << child << " in " << o.value("name", "?");
  return json::object();
}

// Reads in binary mode, so the bytes and their count match the file exactly. A file that cannot be
// opened gives an empty string.
std::string fileBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class AudioPlayersEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.ok()) << server.log();
    // Advance book 3, unit button 1 (five tracks, W5) under the lesson-video base; phonics
    // book 1, unit 19 (the first review, four tracks) under the phonics base. 2.5 s each:
    // both end tests see the last position in the length's whole second.
    for (int k = 1; k <= 5; ++k)
      makeMp3Tone(tmp / "content/mp4/advance/B3" / ("u1-" + std::to_string(k) + ".mp3"), 2.5, 300 + 60 * k);
    // The tones differ in pitch from track to track: k = 1 to 4 gives 560, 620, 680 and 740.
    for (int k = 1; k <= 4; ++k)
      makeMp3Tone(tmp / "content/phonics/B1" / ("u19-" + std::to_string(k) + ".mp3"), 2.5, 500 + 60 * k);
  }
  std::vector<std::string> args(const std::string& phonicsBase = "") {
    // Counting `runs` up gives each run a new data folder, `data1`, `data2` and so on. A track
    // kept by an earlier run is thus not found, which the `fromCache` check on a first play relies
    // on. `caFile` is read at this moment, so a test can change it before its run.
    return {"--api-host", server.url(), "--shared-key", kSharedKey, "--extra-ca", (tmp / caFile).string(), "--data-dir",
            (tmp / ("data" + std::to_string(++runs))).string(), "--phonics-base",
            phonicsBase.empty() ? server.url() + "/content/" : phonicsBase};
  }
  std::string dumpTo(const std::string& name) const { return "dump " + (tmp / name).string() + "\n"; }
  json read(const std::string& name) const { return readDump(tmp / name); }
  // The file name has to differ for each shot, so the callers put the edition in it when they loop
  // over both.
  static std::string shot(const std::string& name) {
    return "screenshot " + (screenshotDir() / ("audio_" + name + ".png")).string() + "\n";
  }
  // Signed in, on the first page of a course family: the Traditional menu leads there; the
  // Simplified edition's menu is the book-video units page, so the driver opens the others.
  static std::string reach(const std::string& edition, int entry, const std::string& scene) {
    // `entry` matters only for "tw", where it is the menu button tapped; otherwise `scene` is
    // opened directly. For example, `reach("tw", 3, "SelectAA")` taps `startSelectB 3`, while "cn"
    // goes to SelectAA without a tap. The caller must pass an entry and a scene that belong
    // together.
    std::string s = signInScript(edition);
    if (edition == "tw") s += "wait-scene SelectMain 20\nsleep 0.5\ntap-bound startSelectB " + std::to_string(entry) + "\n";
    else s += "wait-scene SelectA 20\nopen-scene " + scene + "\n";
    return s + "wait-scene " + scene + " 5\nsleep 0.6\n";
  }
  // The numbers pick the files: `startSelectB 3` is book 3 and `startVideo 1` its first unit
  // button, which leads to the tracks under `advance/B3/u1-`.
  static std::string toAdvance(const std::string& edition) {
    return reach(edition, 3, "SelectAA") + "tap-bound startSelectB 3\nwait-scene SelectAB 5\nsleep 0.6\n"
           "tap-bound startVideo 1\nwait-scene PlayAAudio 5\nframes 2\n";
  }
  // Menu entry 2, then book 1, then unit 19, which leads to the tracks under `phonics/B1/u19-`.
  static std::string toPhonics(const std::string& edition) {
    return reach(edition, 2, "SelectPA") + "tap-bound startSelectB 1\nwait-scene SelectPB 5\nsleep 0.6\n"
           "tap-bound startVideo 19\nwait-scene PlayPAudio 5\nframes 2\n";
  }
  // A new start of the app each time, with a data folder of its own; whatever must share kept
  // tracks has to be in one script.
  DriverRun run(const std::string& script, const std::string& phonicsBase = "") {
    return runDriver(args(phonicsBase), script, tmp.path());
  }

  // Declared before `server`, which is built from its path and must also be destroyed before the
  // folder.
  testing::TempFolder tmp;
  ReferenceServer server{tmp.path(), kSharedKey, kDemoPassword};
  std::string caFile = "ca.pem";
  int runs = 0;
};

TEST_F(AudioPlayersEndToEnd, AnAdvanceUnitPlaysPausesResumesStopsAndPlaysAll) {
  const std::string base = server.url() + "/content/mp4/advance/B3/u1-";
  for (const std::string ed : {"cn", "tw"}) {
    SCOPED_TRACE(ed);
    // One run covers all the steps, because the second play of track 2 needs the copy the first
    // play kept. In play-all the first dump comes at about 1.2 s, within track 1. The second comes
    // 2.5 s later, at about 3.7 s, when track 1 has ended and track 2 is about 1.2 s in, less the
    // loading time.
    const DriverRun r = run(toAdvance(ed) + dumpTo("start.json") +
                            "tap-bound playAudio 2\nsleep 1.2\n" + dumpTo("playing.json") + shot("advance_playing_" + ed) +
                            "tap-bound pauseVideo\nframes 2\n" + dumpTo("paused.json") + "sleep 0.5\n" +
                            dumpTo("paused_later.json") + "tap-bound pausePlayVideo\nsleep 0.5\n" +
                            dumpTo("resumed.json") + "tap-bound stopVideo\nframes 2\n" + dumpTo("stopped.json") +
                            // Track 2 again: revalidated, the kept copy plays.
                            "tap-bound playAudio 2\nsleep 0.5\n" + dumpTo("again.json") + "tap-bound stopVideo\n" +
                            "tap-bound playAudioAll\nsleep 1.2\n" + dumpTo("all_first.json") +
                            "sleep 2.5\n" + dumpTo("all_second.json") + shot("advance_play_all_" + ed) +
                            "tap-bound stopVideo\nframes 2\n" + dumpTo("all_stopped.json"));
    ASSERT_EQ(r.exitCode, 0) << r.err << server.log();

    const json start = read("start.json");
    EXPECT_EQ(at(start, "scene"), "PlayAAudio");
    const char* titles[] = {"Words", "Speaking", "Grammar", "Reading", "Listening"};
    // The row objects are numbered from 1 and the titles array from 0. The unit has five titles,
    // so the sixth row must be hidden.
    for (int k = 1; k <= 5; ++k) {
      const json b = objIn(start, "ButtonA (" + std::to_string(k) + ")");
      EXPECT_EQ(at(b, "visible"), true) << k;
      EXPECT_EQ(childText(b, "Text"), titles[k - 1]) << k;
    }
    EXPECT_EQ(at(objIn(start, "ButtonA (6)"), "visible"), false);
    EXPECT_EQ(at(objIn(start, "text_Time"), "text"), "0:00");
    EXPECT_EQ(at(objIn(start, "m_btnPlay"), "visible"), true);
    // The audio source is there before anything is played, but has no clip yet.
    ASSERT_EQ(at(start, "audios").size(), 1u);
    EXPECT_EQ(at(start, "audios/0/clip"), "");

    const json playing = read("playing.json");
    const json a = at(playing, "audios/0");
    EXPECT_EQ(at(a, "clip"), base + "2.mp3");
    EXPECT_EQ(at(a, "fromCache"), false);
    EXPECT_EQ(at(a, "playing"), true);
    // MP3 holds whole frames, so the decoded length may be slightly off 2.5 s; the tolerance
    // allows for that.
    EXPECT_NEAR(at(a, "length").get<double>(), 2.5, 0.1);
    // The dump follows the tap by 1.2 s. The lower bound leaves up to 0.8 s for fetching and
    // starting the track, and the upper one leaves a little for the script's own delay.
    EXPECT_GT(at(a, "time").get<double>(), 0.4);
    EXPECT_LT(at(a, "time").get<double>(), 1.3);
    // The length is shown in whole seconds, cut off and not rounded: 2.5 s reads "0:02".
    EXPECT_EQ(at(objIn(playing, "text_Count"), "text"), "0:02");
    EXPECT_EQ(at(objIn(playing, "m_btnPause"), "visible"), true);
    EXPECT_EQ(at(objIn(playing, "m_btnPlay"), "visible"), false);
    // `track_bg2.png` marks the current row and `track_bg1.png` the others, so both are checked:
    // the mark must be on row 2 and not on row 1.
    EXPECT_EQ(at(objIn(playing, "ButtonA (2)"), "image"), "player/track_bg2.png");
    EXPECT_EQ(at(objIn(playing, "ButtonA (1)"), "image"), "player/track_bg1.png");
    EXPECT_EQ(at(childOf(objIn(playing, "ButtonA (2)"), "textLoading"), "visible"), false) << "loaded";
    // An empty list means the fetch is over and no longer reported.
    EXPECT_TRUE(at(playing, "audioDownloads").empty());

    const json paused = read("paused.json"), later = read("paused_later.json");
    EXPECT_EQ(at(paused, "audios/0/playing"), false);
    EXPECT_EQ(at(paused, "audios/0/paused"), true);
    EXPECT_EQ(at(objIn(paused, "m_btnPausePlay"), "visible"), true);
    EXPECT_EQ(at(objIn(paused, "m_btnPause"), "visible"), false);
    // Exact equality is meant: half a second passes between the two dumps, and any movement of the
    // position would show.
    EXPECT_DOUBLE_EQ(at(later, "audios/0/time").get<double>(), at(paused, "audios/0/time").get<double>())
        << "a paused track holds its place";

    const json resumed = read("resumed.json");
    EXPECT_EQ(at(resumed, "audios/0/playing"), true);
    // Compared with the paused position, not with zero, so a resume that began again from the
    // start would not pass by playing alone. Of the 0.5 s slept, 0.2 s must be heard.
    EXPECT_GT(at(resumed, "audios/0/time").get<double>(), at(paused, "audios/0/time").get<double>() + 0.2);
    EXPECT_EQ(at(objIn(resumed, "m_btnPause"), "visible"), true);

    const json stopped = read("stopped.json");
    // Stop differs from pause: the position goes back to zero, both time texts are cleared and the
    // row loses its mark.
    EXPECT_EQ(at(stopped, "audios/0/playing"), false);
    EXPECT_EQ(at(stopped, "audios/0/time"), 0.0);
    EXPECT_EQ(at(objIn(stopped, "text_Time"), "text"), "0:00");
    EXPECT_EQ(at(objIn(stopped, "text_Count"), "text"), "0:00");
    EXPECT_EQ(at(objIn(stopped, "m_btnPlay"), "visible"), true);
    EXPECT_EQ(at(objIn(stopped, "ButtonA (2)"), "image"), "player/track_bg1.png");

    // The same track in the same run, so the data folder already holds it.
    const json again = read("again.json");
    EXPECT_EQ(at(again, "audios/0/clip"), base + "2.mp3");
    EXPECT_EQ(at(again, "audios/0/fromCache"), true) << "the server said 304: not downloaded again";
    EXPECT_EQ(at(again, "audios/0/playing"), true);

    const json first = read("all_first.json"), second = read("all_second.json");
    EXPECT_EQ(at(first, "audios/0/clip"), base + "1.mp3");
    EXPECT_EQ(at(first, "audios/0/playing"), true);
    EXPECT_EQ(at(objIn(first, "ButtonA (1)"), "image"), "player/track_bg2.png");
    // The row mark has to move along with the clip, so track 2's row must be marked and track 1's
    // cleared.
    EXPECT_EQ(at(second, "audios/0/clip"), base + "2.mp3") << "play-all moved on after track 1 ended";
    EXPECT_EQ(at(second, "audios/0/playing"), true);
    EXPECT_EQ(at(objIn(second, "ButtonA (2)"), "image"), "player/track_bg2.png");
    EXPECT_EQ(at(objIn(second, "ButtonA (1)"), "image"), "player/track_bg1.png");

    const json allStopped = read("all_stopped.json");
    EXPECT_EQ(at(allStopped, "audios/0/playing"), false);
    EXPECT_EQ(at(objIn(allStopped, "m_btnPlay"), "visible"), true);
    // The state still names book 3 and unit button 1, the ones tapped on the way in, after all the
    // playing and stopping.
    EXPECT_EQ(stateField(allStopped, "books.bookAno"), 3);
    EXPECT_EQ(stateField(allStopped, "books.bookpage"), 1);
  }
}

TEST_F(AudioPlayersEndToEnd, TheLongWorkbookListScrollsToItsLastTrack) {
  // Advance book 3, unit button 9: 19 titles in a list taller than its view.
  makeMp3Tone(tmp / "content/mp4/advance/B3/u9-19.mp3", 2.5, 700);
  const std::string ed = "tw";
  // The list is scrolled and given ten frames before row 19 is tapped. Track 19 is the one file
  // made for this unit, so it is the one track the script plays.
  const DriverRun r = run(reach(ed, 3, "SelectAA") + "tap-bound startSelectB 3\nwait-scene SelectAB 5\nsleep 0.6\n"
                          "tap-bound startVideo 9\nwait-scene PlayAAudio 5\nframes 2\n" + dumpTo("top.json") +
                          shot("advance_workbook_" + ed) + "wheel m_scroll_view -30\nframes 10\n" +
                          "tap-bound playAudio 19\nsleep 1\n" + dumpTo("last.json") +
                          shot("advance_workbook_last_" + ed));
  ASSERT_EQ(r.exitCode, 0) << r.err << server.log();
  const json top = read("top.json");
  EXPECT_EQ(childText(objIn(top, "ButtonA (1)"), "Text"), "Unit 1 F");
  EXPECT_EQ(childText(objIn(top, "ButtonA (19)"), "Text"), "Review E");
  // True before any scrolling, although the list is taller than its view: the flag tells that the
  // row is in use, not that it lies inside the view.
  EXPECT_EQ(at(objIn(top, "ButtonA (19)"), "visible"), true);
  const json last = read("last.json");
  EXPECT_EQ(at(last, "audios/0/clip"), server.url() + "/content/mp4/advance/B3/u9-19.mp3");
  EXPECT_EQ(at(last, "audios/0/playing"), true);
  EXPECT_EQ(at(objIn(last, "ButtonA (19)"), "image"), "player/track_bg2.png");
}

TEST_F(AudioPlayersEndToEnd, APhonicsReviewPlaysAllItsFourTracksAndStopsAfterTheLast) {
  const std::string base = server.url() + "/content/phonics/B1/u19-";
  for (const std::string ed : {"tw", "cn"}) {
    SCOPED_TRACE(ed);
    // Play-all is sampled at about 1, 3.5, 9.1 and 11.6 s. With 2.5 s a track, track 2 runs from
    // 2.5 to 5 s and track 4 from 7.5 to 10 s, so the samples fall in tracks 1, 2 and 4 and after
    // the end. Loading time shifts the tracks later, and the margins have to cover it. The same
    // Space key first pauses and then resumes.
    const DriverRun r = run(toPhonics(ed) + dumpTo("start.json") + shot("phonics_start_" + ed) +
                            "tap-bound playAudio 3\nsleep 1\n" + dumpTo("playing.json") + shot("phonics_playing_" + ed) +
                            "key Space\nframes 2\n" + dumpTo("space_paused.json") + "key Space\nframes 2\n" +
                            dumpTo("space_resumed.json") + "tap-bound stopVideo\n"
                            "tap-bound playAudioAll\nsleep 1\n" + dumpTo("all_first.json") + "sleep 2.5\n" +
                            dumpTo("all_second.json") + shot("phonics_play_all_" + ed) + "sleep 5.6\n" +
                            dumpTo("all_fourth.json") + "sleep 2.5\n" + dumpTo("all_done.json"));
    ASSERT_EQ(r.exitCode, 0) << r.err << server.log();

    const json start = read("start.json");
    EXPECT_EQ(at(start, "scene"), "PlayPAudio");
    const char* letters = "ABCD";
    // k counts from 0 for the letters, while the images count from 1: k = 0 is `m_playA` with
    // `play-r01.png`.
    for (int k = 0; k < 4; ++k) {
      const json b = objIn(start, std::string("m_play") + letters[k]);
      EXPECT_EQ(at(b, "visible"), true) << k;
      EXPECT_EQ(at(b, "image"), "phonics/B1/play-r0" + std::to_string(k + 1) + ".png") << k;
    }
    EXPECT_EQ(at(objIn(start, "m_playE"), "visible"), false) << "a review has four tracks";
    EXPECT_EQ(at(objIn(start, "m_bg"), "image"), ed == "tw" ? "player/bg_tw.png" : "player/bg.png");

    const json playing = read("playing.json");
    EXPECT_EQ(at(playing, "audios/0/clip"), base + "3.mp3");
    EXPECT_EQ(at(playing, "audios/0/playing"), true);
    EXPECT_GT(at(playing, "audios/0/time").get<double>(), 0.3);
    EXPECT_EQ(at(objIn(playing, "m_iconPlayC"), "visible"), true);
    // In this player an icon over the row marks the current track, so the icon of a row not
    // playing must be hidden.
    EXPECT_EQ(at(objIn(playing, "m_iconPlayA"), "visible"), false);

    EXPECT_EQ(at(read("space_paused.json"), "audios/0/paused"), true);
    EXPECT_EQ(at(objIn(read("space_paused.json"), "m_btnPausePlay"), "visible"), true);
    EXPECT_EQ(at(read("space_resumed.json"), "audios/0/playing"), true);

    const json first = read("all_first.json"), second = read("all_second.json"), fourth = read("all_fourth.json");
    EXPECT_EQ(at(first, "audios/0/clip"), base + "1.mp3");
    EXPECT_EQ(at(objIn(first, "m_iconPlayA"), "visible"), true);
    EXPECT_EQ(at(second, "audios/0/clip"), base + "2.mp3");
    EXPECT_EQ(at(second, "audios/0/playing"), true);
    EXPECT_EQ(at(objIn(second, "m_iconPlayB"), "visible"), true);
    EXPECT_EQ(at(objIn(second, "m_iconPlayA"), "visible"), false);
    EXPECT_EQ(at(fourth, "audios/0/clip"), base + "4.mp3");
    EXPECT_EQ(at(objIn(fourth, "m_iconPlayD"), "visible"), true);

    const json done = read("all_done.json");
    // No stop was sent, so the player itself has to return to the play button, the zero time and
    // unmarked rows.
    EXPECT_EQ(at(done, "audios/0/playing"), false) << "play-all ends after track 4";
    EXPECT_EQ(at(objIn(done, "m_btnPlay"), "visible"), true);
    EXPECT_EQ(at(objIn(done, "text_Time"), "text"), "0:00");
    for (const char* m : {"m_iconPlayA", "m_iconPlayB", "m_iconPlayC", "m_iconPlayD"})
      EXPECT_EQ(at(objIn(done, m), "visible"), false) << m;
  }
}

TEST_F(AudioPlayersEndToEnd, ATrackOnASlowLineShowsHowFarItHasComeInItsRow) {
  // The phonics base on a server that sends the track 4 KiB every 100 ms.
  const std::string track = fileBytes(tmp / "content/phonics/B1/u19-1.mp3");
  // At 4096 bytes a send, more than 20000 bytes take at least five sends, so the download has a
  // middle to look at. It also catches a file that could not be read, which would come back empty.
  ASSERT_GT(track.size(), 20000u);
  testing::TestCa ca("Vorn Slow Line");
  // The callback ignores its argument, so every request to this server is answered slowly, with
  // the bytes of the real track as the body.
  testing::StallingServer slow(ca.issueServer("127.0.0.1"),
                               [](int) { return testing::StallingServer::Behaviour::Trickle; }, track);
  slow.trickleBytes = 4096;
  slow.trickleMs = 100;
  {
    // Two servers with different issuers are used in one run, sign-in on one and tracks on the
    // other, and a PEM file may hold several certificates one after another. The inner block
    // closes the stream, so the file is complete on disk before the driver reads it.
    std::ofstream both(tmp / "both.pem");
    both << fileBytes(tmp / "ca.pem") << ca.certPem();
  }
  // Must come before `run`, because `args` puts this name on the command line.
  caFile = "both.pem";
  for (const std::string ed : {"cn", "tw"}) {
    SCOPED_TRACE(ed);
    // The wait uses the full path because the rows have children with the same name,
    // `textLoading`; the path selects the one in row A. The dump before it catches the download
    // under way, 0.6 s after the tap.
    const DriverRun r = run(toPhonics(ed) + "tap-bound playAudio 1\nsleep 0.6\n" + dumpTo("loading.json") +
                                shot("phonics_loading_" + ed) + "wait-hidden Canvas/TrackList/m_scroll_content/m_playA/textLoading 20\nsleep 0.5\n" +
                                dumpTo("loaded.json"),
                            slow.url() + "/");
    ASSERT_EQ(r.exitCode, 0) << r.err;

    const json loading = read("loading.json");
    ASSERT_EQ(at(loading, "audioDownloads").size(), 1u);
    const json d = at(loading, "audioDownloads/0");
    EXPECT_EQ(at(d, "url"), slow.url() + "/phonics/B1/u19-1.mp3");
    EXPECT_EQ(at(d, "total"), static_cast<long>(track.size()));
    EXPECT_GT(at(d, "received").get<long>(), 0);
    // More than nothing and less than the total: the dump must have been taken in the middle of
    // the download.
    EXPECT_LT(at(d, "received").get<long>(), static_cast<long>(track.size()));
    const json row = childOf(objIn(loading, "m_playA"), "textLoading");
    EXPECT_EQ(at(row, "visible"), true);
    const std::string pct = row.value("text", "");
    // Fatal, because `back()` on an empty string is undefined.
    ASSERT_FALSE(pct.empty());
    EXPECT_EQ(pct.back(), '%') << pct;
    // `atoi` stops at the percent sign, so "40%" gives 40. Both ends are excluded, since 0 or 100
    // would not show progress.
    const int shown = std::atoi(pct.c_str());
    EXPECT_GT(shown, 0) << pct;
    EXPECT_LT(shown, 100) << pct;
    EXPECT_EQ(at(objIn(loading, "m_btnPause"), "visible"), true) << "the pause face while it loads";
    // The buttons and the sound are separate here: the pause button already shows, though nothing
    // plays until the track has arrived.
    EXPECT_EQ(at(loading, "audios/0/playing"), false);

    const json loaded = read("loaded.json");
    EXPECT_TRUE(at(loaded, "audioDownloads").empty());
    EXPECT_EQ(at(loaded, "audios/0/clip"), slow.url() + "/phonics/B1/u19-1.mp3");
    EXPECT_EQ(at(loaded, "audios/0/playing"), true);
  }
}

TEST_F(AudioPlayersEndToEnd, ReplayRestartsTheCurrentTrackAndMarksItsRowAfterATrackOrPlayAllEnded) {
  const std::string advanceBase = server.url() + "/content/mp4/advance/B3/u1-";
  const std::string phonicsBase = server.url() + "/content/phonics/B1/u19-";
  for (const std::string ed : {"cn", "tw"}) {
    SCOPED_TRACE(ed);
    // Track 3 alone to its end, then Replay; play-all to its end, then Replay; a pause, then Replay.
    auto steps = [&](const std::string& scene) { return "tap-bound playAudio 3\nsleep 3.5\n" + dumpTo("single_ended.json") +
                              "tap-bound replayVideo\nsleep 0.6\n" + dumpTo("single_replay.json") +
                              shot("replay_single_" + scene + "_" + ed) + "tap-bound stopVideo\ntap-bound playAudioAll\n"; };
    // Kept apart from `steps` because the wait between them depends on the number of tracks. The
    // last part plays track 2 for about 1.2 s and pauses it, so a replay that merely resumed would
    // show a later position than one that starts over.
    auto afterAll = [&](const std::string& scene) { return dumpTo("all_ended.json") + "tap-bound replayVideo\nsleep 0.6\n" +
                                 dumpTo("all_replay.json") + shot("replay_after_all_" + scene + "_" + ed) +
                                 "tap-bound playAudio 2\nsleep 1.2\ntap-bound pauseVideo\nframes 2\n"
                                 "tap-bound replayVideo\nsleep 0.3\n" + dumpTo("paused_replay.json"); };
    // Holds what differs between the two players, so that one sequence of steps and checks serves
    // both.
    struct Player {
      std::string to, scene, base;
      int tracks;
      // Tells whether row k, counted from 1, is shown as the current track in the given dump.
      std::function<bool(const json&, int)> marked;
    };
    // The advance player marks a row by its background image, the phonics player by showing an
    // icon. In the latter k = 1 picks 'A' from the letters, hence the `k - 1`.
    const Player players[] = {
        {toAdvance(ed), "PlayAAudio", advanceBase, 5,
         [](const json& d, int k) { return at(objIn(d, "ButtonA (" + std::to_string(k) + ")"), "image") == "player/track_bg2.png"; }},
        {toPhonics(ed), "PlayPAudio", phonicsBase, 4,
         [](const json& d, int k) { return at(objIn(d, std::string("m_iconPlay") + "ABCDE"[k - 1]), "visible") == true; }},
    };
    for (const Player& p : players) {
      SCOPED_TRACE(p.scene);
      // Play-all: 2.5 s a track and a little for each download.
      const std::string wait = "sleep " + std::to_string(p.tracks * 3 + 1) + "\n";
      // The wait is 16 s for five tracks and 13 s for four, against 12.5 s and 10 s of sound, so
      // play-all is over when `all_ended.json` is written.
      const DriverRun r = run(p.to + steps(p.scene) + wait + afterAll(p.scene));
      ASSERT_EQ(r.exitCode, 0) << r.err << server.log();
      // Collects all marked rows instead of asking about one, so comparing with {3} checks both
      // that row 3 is marked and that no other row is.
      auto marks = [&](const json& d) {
        std::vector<int> on;
        for (int k = 1; k <= p.tracks; ++k)
          if (p.marked(d, k)) on.push_back(k);
        return on;
      };
      const json singleEnded = read("single_ended.json");
      // The track lasts 2.5 s and the dump comes 3.5 s after the tap, so it has ended by itself,
      // without a stop.
      EXPECT_EQ(at(singleEnded, "audios/0/playing"), false);
      EXPECT_EQ(marks(singleEnded), std::vector<int>{}) << "an ended track is not marked";

      const json single = read("single_replay.json");
      EXPECT_EQ(at(single, "audios/0/clip"), p.base + "3.mp3");
      EXPECT_EQ(at(single, "audios/0/playing"), true);
      // The replay has run for about 0.6 s. A position under 1.0 rules out one carried over from
      // the end of the track.
      EXPECT_LT(at(single, "audios/0/time").get<double>(), 1.0) << "from its start";
      EXPECT_EQ(marks(single), std::vector<int>{3});
      EXPECT_EQ(at(objIn(single, "m_btnPause"), "visible"), true);
      EXPECT_EQ(at(objIn(single, "m_loading"), "visible"), false);

      const json allEnded = read("all_ended.json");
      // After play-all the source still holds the last clip although track 1 is already the
      // current one. The replay below must therefore change the clip, not just start the source
      // again.
      EXPECT_EQ(at(allEnded, "audios/0/clip"), p.base + std::to_string(p.tracks) + ".mp3") << "play-all ran to its end";
      EXPECT_EQ(at(allEnded, "audios/0/playing"), false);
      EXPECT_EQ(at(objIn(allEnded, "m_btnPlay"), "visible"), true);
      EXPECT_EQ(marks(allEnded), std::vector<int>{});

      const json all = read("all_replay.json");
      EXPECT_EQ(at(all, "audios/0/clip"), p.base + "1.mp3") << "play-all leaves track 1 current";
      EXPECT_EQ(at(all, "audios/0/playing"), true);
      EXPECT_LT(at(all, "audios/0/time").get<double>(), 1.0);
      EXPECT_EQ(marks(all), std::vector<int>{1});

      const json paused = read("paused_replay.json");
      EXPECT_EQ(at(paused, "audios/0/clip"), p.base + "2.mp3");
      EXPECT_EQ(at(paused, "audios/0/playing"), true);
      EXPECT_LT(at(paused, "audios/0/time").get<double>(), 0.8) << "back at the start, not resumed at 1.2 s";
      EXPECT_EQ(marks(paused), std::vector<int>{2});
    }
  }
}

// The school server as a test sets it up: it signs the student in and answers the unit
// record by a plan, so the players meet a server that fails.
class AudioPlayersFailingServer : public ::testing::Test {
 protected:
  // The certificate has to be on disk before a run, since `args` passes its path.
  void SetUp() override { testing::writeFile(tmp / "ca.pem", ca.certPem()); }
  // The folder and log names are fixed, which suits one run per test; a second run in the same
  // test would start from the first one's data.
  std::vector<std::string> args(const std::string& api) const {
    return {"--api-host", api, "--shared-key", kSharedKey, "--extra-ca", (tmp / "ca.pem").string(),
            "--data-dir", (tmp / "data").string(), "--log", (tmp / "app.log").string()};
  }
  // Signs in (cn) and opens phonics book 1, unit 19, whose start sends the unit record.
  static std::string toPhonics() {
    // The tests' servers give the success reply to every request but the record, so the name and
    // password typed here are not put to the test.
    return std::string("tap m_btnLang\ntap m_selectCN\ntap inputUid\ntype demo\ntap inputPwd\ntype pw-1234\n"
                       "tap m_submit\nwait-scene SelectA 20\nopen-scene SelectPA\nwait-scene SelectPA 5\nsleep 0.6\n"
                       "tap-bound startSelectB 1\nwait-scene SelectPB 5\nsleep 0.6\n"
                       "tap-bound startVideo 19\nwait-scene PlayPAudio 5\n");
  }
  // Picks the unit records out of everything the server received, in the order of `requests()`.
  // Sign-in and other requests are left out, so the size of the result is the number of attempts.
  static std::vector<testing::TestHttpsServer::Seen> records(const testing::TestHttpsServer& s) {
    std::vector<testing::TestHttpsServer::Seen> out;
    for (const auto& q : s.requests())
      if (q.param("action") == "saveRecord") out.push_back(q);
    return out;
  }
  testing::TempFolder tmp;
  testing::TestCa ca{"Vorn Failing School"};
};

TEST_F(AudioPlayersFailingServer, OneFailedRecordIsSentAgainAndThePlayerStays) {
  // Atomic, so the handler can count on whatever thread the server calls it.
  std::atomic<int> recordsSeen{0};
  testing::TestHttpsServer server(ca.issueServer("127.0.0.1"), tmp.path(), [&](const testing::TestHttpsServer::Seen& q) {
    // The count goes up before the comparison, so exactly the first record gets 502 and each later
    // one succeeds.
    if (q.param("action") == "saveRecord")
      return ++recordsSeen == 1 ? testing::TestHttpsServer::Reply{502, "Bad Gateway"}
                                : testing::TestHttpsServer::Reply{200, "1|ok"};
    return testing::TestHttpsServer::Reply{200, testing::successReply()};
  });
  // The record is sent again after 5 s. The dumps come about 3 s and 7 s after the player opens,
  // one before the second attempt and one after it, so staying on the player is checked on both
  // sides.
  const DriverRun r = runDriver(args(server.url()), toPhonics() + "sleep 3\ndump " + (tmp / "early.json").string() +
                                                        "\nsleep 4\ndump " + (tmp / "dump.json").string() + "\n",
                                tmp.path());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(at(readDump(tmp / "early.json"), "scene"), "PlayPAudio");
  EXPECT_EQ(at(r, "scene"), "PlayPAudio") << "the student stays on the player";
  EXPECT_EQ(stateField(r, "app.isError"), 0);
  const auto sent = records(server);
  // Fatal, because both elements are indexed below. Exactly two also means that nothing was sent
  // after the success.
  ASSERT_EQ(sent.size(), 2u);
  // All parameters are compared, so the second attempt must repeat the first one unchanged,
  // `safekey` included.
  EXPECT_EQ(sent[1].params, sent[0].params) << "the same record again";
  EXPECT_EQ(sent[0].param("cname"), "Phonics Book1 Review1");
  const std::string log = testing::readFile(tmp / "app.log");
  EXPECT_NE(log.find("WWW Error: HTTP error 502 (sent again in 5 s)"), std::string::npos) << log;
  // The key to look for is taken from the request the server received, so the search uses the
  // value this run really sent.
  EXPECT_EQ(log.find(sent[0].param("safekey")), std::string::npos) << "no safekey in the log";
}

TEST_F(AudioPlayersFailingServer, ARecordThatFailsThreeTimesLeavesForLoginWithTheText) {
  testing::TestHttpsServer server(ca.issueServer("127.0.0.1"), tmp.path(), [](const testing::TestHttpsServer::Seen& q) {
    // Fails every attempt, so it is the app that has to give up.
    if (q.param("action") == "saveRecord") return testing::TestHttpsServer::Reply{503, "Service Unavailable"};
    return testing::TestHttpsServer::Reply{200, testing::successReply()};
  });
  // At 15 s two attempts have failed and the third is still to come, so the wait before it is
  // longer than the 5 s before the second. The scene must then turn to Login within the next wait.
  const DriverRun r = runDriver(args(server.url()), toPhonics() + "sleep 15\ndump " + (tmp / "still.json").string() +
                                                        "\nwait-scene Login 15\nframes 2\ndump " +
                                                        (tmp / "dump.json").string() + "\n",
                                tmp.path());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(at(readDump(tmp / "still.json"), "scene"), "PlayPAudio") << "two failures: still on the player";
  EXPECT_EQ(at(r, "scene"), "Login");
  // The status code from the server's reply appears in the text, so the 503 here has to match the
  // one in the handler.
  EXPECT_EQ(at(obj(r, "TextMsg"), "text"), "服务器错误 503");
  // Three attempts in all, counted after Login has appeared: giving up also ends the sending.
  EXPECT_EQ(records(server).size(), 3u);
}

}  // namespace
}  // namespace vorn
