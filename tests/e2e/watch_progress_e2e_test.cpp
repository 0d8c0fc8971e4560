// The learners' additions to the players end to end, against the reference server over
// HTTPS through libmpv and SDL_mixer: a lesson clip left part way starts there again with
// the note and its start-over control, the sentence repeat loops between A and B (mpv's own
// A-B loop), a clip played to its end carries its mark on the unit page in this run and the
// next; the song list marks what was played to its end and the single-video player picks a
// song up; the audio players mark a track heard to its end. Screenshots (progress_*.png in
// the end-to-end screenshot folder) show each of them in both editions.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "core/watch_progress.h"
#include "e2e/driver_harness.h"
#include "e2e/reference_server.h"
#include "tls_fixture.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace e2e;

std::string fileText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The child `name` of the object `parent` of a dump.
json childOf(const json& dump, const std::string& parent, const std::string& name) {
  for (const auto& c : obj(dump, parent).value("children", json::array()))
    if (at(c, "name") == name) return c;
  ADD_FAILURE() << "no child " << name << " in " << parent;
  return json::object();
}

class ProgressEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.ok()) << server.log();
    makeVideo(tmp / "content/mp4/C3P7.mp4", 30);
  }
  std::vector<std::string> args(const fs::path& data) {
    return {"--api-host", server.url(), "--shared-key", kSharedKey, "--extra-ca", (tmp / "ca.pem").string(),
            "--data-dir", data.string(), "--phonics-base", server.url() + "/content/"};
  }
  std::string dumpTo(const std::string& name) const { return "dump " + (tmp / name).string() + "\n"; }
  json read(const std::string& name) const { return readDump(tmp / name); }
  static fs::path shotPath(const std::string& name) { return screenshotDir() / ("progress_" + name + ".png"); }
  static std::string shot(const std::string& name) { return "screenshot " + shotPath(name).string() + "\n"; }
  // Signed in, on the page of a course family (the Traditional menu leads there; the
  // Simplified edition's menu is the book-video units page, so the driver opens the others).
  static std::string reach(const std::string& edition, int entry, const std::string& scene) {
    std::string s = signInScript(edition);
    if (edition == "tw") s += "wait-scene SelectMain 20\nsleep 0.5\ntap-bound startSelectB " + std::to_string(entry) + "\n";
    else s += "wait-scene SelectA 20\nopen-scene " + scene + "\n";
    return s + "wait-scene " + scene + " 5\nsleep 0.6\n";
  }
  // On the pages of unit C3 (bookno 13).
  static std::string toUnit(const std::string& edition) {
    std::string s = signInScript(edition);
    s += edition == "tw" ? "wait-scene SelectMain 20\nsleep 0.5\ntap-bound startSelectB 1\n" : "";
    return s + "wait-scene SelectA 20\nsleep 0.6\ntap-bound startSelectB 13\nwait-scene SelectB 5\nsleep 0.6\n";
  }
  static std::string openPage7() {
    return "tap-bound startVideo 7\nwait-scene MoviePlayer/Scenes/VideoPlayer 5\n";
  }
  DriverRun run(const fs::path& data, const std::string& script) { return runDriver(args(data), script, tmp.path()); }

  testing::TempFolder tmp;
  ReferenceServer server{tmp.path(), kSharedKey, kDemoPassword};
};

TEST_F(ProgressEndToEnd, ALessonClipIsPickedUpRepeatsASentenceAndIsMarkedOnceWatched) {
  const std::pair<std::string, std::string> editions[] = {{"cn", "从 0:0"}, {"tw", "從 0:0"}};
  for (const auto& [ed, notePrefix] : editions) {
    SCOPED_TRACE(ed);
    const fs::path data = tmp / ("data_" + ed);
    const std::string keys5 = "key Right\nframes 2\nkey Right\nframes 2\nkey Right\nframes 2\nkey Right\nframes 2\nkey Right\n";
    const DriverRun r = run(
        data, toUnit(ed) + openPage7() + "wait-hidden LoadingPanel 15\nsleep 7\n" + dumpTo("played.json") +
                  "tap-bound QuitButtonEvent\nwait-scene SelectB 5\n" + dumpTo("left.json") +
                  // Opened again: from where it was left, with the note.
                  openPage7() + dumpTo("reopened.json") + "wait-hidden LoadingPanel 15\nsleep 0.5\n" +
                  shot("resume_note_" + ed) + dumpTo("resumed.json") +
                  "tap-bound StartOverButtonEvent\nsleep 1\n" + dumpTo("started_over.json") +
                  // A at about 1.5 s, B two seconds later; five seconds on it is still between them.
                  "key L\nsleep 2\ntap-bound ABRepeatButtonEvent\nsleep 0.3\n" + shot("ab_repeat_" + ed) +
                  dumpTo("span.json") + "sleep 5\n" + dumpTo("looping.json") + "key L\nframes 2\n" +
                  dumpTo("cleared.json") +
                  // Five seeks of 5 s on, then the rest of the clip to its end.
                  keys5 + "sleep 6\n" + dumpTo("ended.json") + "tap-bound QuitButtonEvent\nwait-scene SelectB 5\nsleep 0.3\n" +
                  shot("selectb_marks_" + ed) + dumpTo("marks.json"));
    ASSERT_EQ(r.exitCode, 0) << r.err << server.log();

    const json played = read("played.json");
    const double leftAt = at(played, "videos/0/time").get<double>();
    ASSERT_GT(leftAt, 5.5);
    EXPECT_EQ(at(played, "progress/clip"), "C3P7");
    EXPECT_EQ(at(read("left.json"), "progress/watched"), json::array());

    const json reopened = read("reopened.json");
    EXPECT_NEAR(at(reopened, "progress/resumeFrom").get<double>(), leftAt, 0.6);
    EXPECT_EQ(at(obj(reopened, "m_resumeNote"), "visible"), true);
    EXPECT_EQ(at(obj(reopened, "m_resumeText"), "text").get<std::string>().rfind(notePrefix, 0), 0u)
        << at(obj(reopened, "m_resumeText"), "text");
    EXPECT_EQ(at(reopened, "history").back(), "MoviePlayer/Scenes/VideoPlayer");
    const json resumed = read("resumed.json");
    EXPECT_GE(at(resumed, "videos/0/time").get<double>(), leftAt - 0.6) << "it started where it was left";
    EXPECT_EQ(at(resumed, "videos/0/playing"), true);

    const json over = read("started_over.json");
    EXPECT_LT(at(over, "videos/0/time").get<double>(), 2.5);
    EXPECT_EQ(at(obj(over, "m_resumeNote"), "visible"), false);
    EXPECT_EQ(at(over, "progress/resumeFrom"), 0.0);

    const json span = read("span.json");
    const double a = at(span, "progress/abLoopA").get<double>(), b = at(span, "progress/abLoopB").get<double>();
    EXPECT_GT(a, 0.5);
    EXPECT_NEAR(b - a, 2, 0.6);
    EXPECT_EQ(at(obj(span, "m_abBand"), "visible"), true);
    EXPECT_EQ(at(obj(span, "m_abRepeat"), "image"), "player/ab_on.png");
    const json looping = read("looping.json");
    const double t = at(looping, "videos/0/time").get<double>();
    EXPECT_GE(t, a - 0.1);
    EXPECT_LE(t, b + 0.6) << "mpv's loop went back to A";
    EXPECT_EQ(at(looping, "videos/0/playing"), true);
    EXPECT_EQ(at(read("cleared.json"), "progress/abLoopA"), -1.0);

    const json ended = read("ended.json");
    EXPECT_EQ(at(ended, "videos/0/playing"), false) << "loop mode 0: stopped at the end";
    const json marks = read("marks.json");
    EXPECT_EQ(at(marks, "scene"), "SelectB");
    EXPECT_EQ(at(marks, "progress/watched"), json::array({"C3P7"}));
    EXPECT_EQ(at(childOf(marks, "ButtonP7", "m_watched"), "visible"), true);
    EXPECT_EQ(at(childOf(marks, "ButtonP8", "m_watched"), "visible"), false);

    // The file is the account's own, names no password, and the next run reads it.
    const std::string file = fileText(data / kProgressFile);
    EXPECT_NE(file.find("\"account\":\"demo\""), std::string::npos) << file;
    EXPECT_EQ(file.find(kDemoPassword), std::string::npos);
    EXPECT_EQ(file.find("https://"), std::string::npos) << "clips are kept by code, not address";
    // (A fresh data folder but for that file: the remembered account would fill the input.)
    const fs::path next = tmp / ("next_" + ed);
    fs::create_directories(next);
    fs::copy_file(data / kProgressFile, next / kProgressFile);
    const DriverRun again = run(next, toUnit(ed) + dumpTo("next_run.json"));
    ASSERT_EQ(again.exitCode, 0) << again.err;
    EXPECT_EQ(at(childOf(read("next_run.json"), "ButtonP7", "m_watched"), "visible"), true);
  }
}

TEST_F(ProgressEndToEnd, TheSongListMarksWhatWasWatchedAndASongIsPickedUp) {
  makeVideo(tmp / "content/zuppysongs/C05.mp4", 60);
  const std::pair<std::string, std::string> editions[] = {{"cn", "从 0:40 继续"}, {"tw", "從 0:40 繼續"}};
  for (const auto& [ed, note] : editions) {
    SCOPED_TRACE(ed);
    const fs::path data = tmp / ("songs_" + ed);
    fs::create_directories(data);
    // An earlier week's viewing of this account: two songs of book C played to their end,
    // a third one left at 0:40 (written now, so within 14 days).
    WatchProgress p;
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch()).count();
    p.finished("demo", "zuppysongs/C01", now);
    p.finished("demo", "zuppysongs/C04", now);
    p.left("demo", "zuppysongs/C05", 40, 60, now);
    std::ofstream(data / kProgressFile) << p.serialize();
    fs::permissions(data / kProgressFile, fs::perms::owner_read | fs::perms::owner_write);

    const std::string toSongs =
        reach(ed, 4, "SelectTSA") + "tap-bound startSelectB 3\nwait-scene SelectTSB 5\nframes 2\n";
    const DriverRun r = run(data, toSongs + shot("song_list_" + ed) + dumpTo("list.json") +
                                      "tap-bound startVideoPlay 5\nwait-scene VideoT 5\n" + dumpTo("song.json") +
                                      "wait-hidden m_loading 15\nsleep 0.5\n" + shot("song_resume_" + ed) +
                                      dumpTo("song_playing.json"));
    ASSERT_EQ(r.exitCode, 0) << r.err << server.log();
    const json list = read("list.json");
    EXPECT_EQ(at(list, "progress/watched"), json::array({"zuppysongs/C01", "zuppysongs/C04"}));
    EXPECT_EQ(at(childOf(list, "ButtonTS (1)", "m_watched"), "visible"), true);
    EXPECT_EQ(at(childOf(list, "ButtonTS (2)", "m_watched"), "visible"), false);
    EXPECT_EQ(at(childOf(list, "ButtonTS (4)", "m_watched"), "visible"), true);
    EXPECT_EQ(at(childOf(list, "ButtonTS (5)", "m_watched"), "visible"), false) << "left part way: no mark";
    const json song = read("song.json");
    EXPECT_EQ(at(song, "progress/clip"), "zuppysongs/C05");
    EXPECT_DOUBLE_EQ(at(song, "progress/resumeFrom").get<double>(), 40);
    EXPECT_EQ(at(obj(song, "m_resumeText"), "text"), note);
    EXPECT_GE(at(read("song_playing.json"), "videos/0/time").get<double>(), 39.5);
  }
}

TEST_F(ProgressEndToEnd, TheAudioPlayersMarkATrackHeardToItsEnd) {
  for (int k = 1; k <= 5; ++k) makeMp3Tone(tmp / "content/mp4/advance/B3" / ("u1-" + std::to_string(k) + ".mp3"), 2.5, 300 + 60 * k);
  for (int k = 1; k <= 4; ++k) makeMp3Tone(tmp / "content/phonics/B1" / ("u19-" + std::to_string(k) + ".mp3"), 2.5, 500 + 60 * k);
  for (const std::string ed : {"cn", "tw"}) {
    SCOPED_TRACE(ed);
    const fs::path data = tmp / ("audio_" + ed);
    const std::string advance = reach(ed, 3, "SelectAA") + "tap-bound startSelectB 3\nwait-scene SelectAB 5\nsleep 0.6\n"
                                "tap-bound startVideo 1\nwait-scene PlayAAudio 5\nframes 2\n";
    const std::string phonics = "open-scene SelectPA\nwait-scene SelectPA 5\nsleep 0.6\ntap-bound startSelectB 1\n"
                                "wait-scene SelectPB 5\nsleep 0.6\ntap-bound startVideo 19\nwait-scene PlayPAudio 5\nframes 2\n";
    const DriverRun r = run(data, advance + "tap-bound playAudio 2\nsleep 4\n" + shot("advance_marks_" + ed) +
                                      dumpTo("advance.json") + phonics + "tap-bound playAudio 3\nsleep 4\n" +
                                      shot("phonics_marks_" + ed) + dumpTo("phonics.json"));
    ASSERT_EQ(r.exitCode, 0) << r.err << server.log();
    const json a = read("advance.json");
    EXPECT_EQ(at(a, "progress/watched"), json::array({"advance/B3/u1-2"}));
    EXPECT_EQ(at(childOf(a, "ButtonA (2)", "m_watched"), "visible"), true);
    EXPECT_EQ(at(childOf(a, "ButtonA (1)", "m_watched"), "visible"), false);
    const json p = read("phonics.json");
    EXPECT_EQ(at(p, "progress/watched"), json::array({"phonics/B1/u19-3"}));
    EXPECT_EQ(at(childOf(p, "m_playC", "m_watched"), "visible"), true);
    EXPECT_EQ(at(childOf(p, "m_playA", "m_watched"), "visible"), false);
  }
}

}  // namespace
}  // namespace vorn
