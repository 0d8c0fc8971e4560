// The SDL2_mixer audio backend on SDL's dummy driver, which plays by the clock: clips
// from bytes in memory, positions, pause, seek, the end of a clip, and bodies that are
// not (whole) MP3 files.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <thread>

#include "backends/sdl/sdl_audio.h"
#include "headless/fakes.h"
#include "mp3_fixture.h"
#include "stderr_capture.h"

namespace vorn::backend {
namespace {

using testing::silentMp3;

// sleep_for waits at least this long and may wait longer on a loaded machine, so the tests below
// put wide bounds on times measured after a sleep.
void sleepFor(double s) { std::this_thread::sleep_for(std::chrono::duration<double>(s)); }

class SdlAudio : public ::testing::Test {
 protected:
  // The log is declared before the device, which is built with it, so it is also destroyed after
  // it. Sources made in a test body are locals and go before both.
  headless::CapturingLog log;
  SdlAudioDevice audio{log, /*dummyOnly=*/true};

  // Uses EXPECT rather than ASSERT because ASSERT returns from the function without a value, which
  // a function with a result can't do. On a failed decode the caller therefore still gets a null
  // clip.
  std::shared_ptr<platform::AudioClip> clip(double seconds) {
    std::string why;
    auto c = audio.decodeMp3(silentMp3(seconds), &why);
    EXPECT_NE(c, nullptr) << why;
    return c;
  }
};

TEST_F(SdlAudio, OpensOnTheDummyDriverAndReadsTheLengthFromTheBytes) {
  auto c = clip(3.0);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(audio.driver(), "dummy");
  // 115 frames of 1152 samples at 44.1 kHz.
  EXPECT_NEAR(c->length(), 3.004, 0.03);
  std::string why;
  // One second rounds up to 39 frames: 39 * 1152 / 44100 = 1.019 s. A frame lasts 0.026 s, so the
  // tolerance of 0.03 lets the count be one frame off.
  auto untagged = audio.decodeMp3(silentMp3(1.0, /*withTag=*/false), &why);
  ASSERT_NE(untagged, nullptr) << why;
  EXPECT_NEAR(untagged->length(), 1.019, 0.03);
}

TEST_F(SdlAudio, PositionAdvancesByTheClockAndHoldsWhilePaused) {
  auto src = audio.createSource();
  src->setClip(clip(5.0));
  EXPECT_FALSE(src->isPlaying());
  src->play();
  EXPECT_TRUE(src->isPlaying());
  sleepFor(0.6);
  const double t = src->time();
  EXPECT_GT(t, 0.35);
  EXPECT_LT(t, 1.2);
  src->pause();
  EXPECT_FALSE(src->isPlaying());
  EXPECT_TRUE(src->isPaused());
  // Read after the pause, not before, since the position may still move up to that call. The sleep
  // that follows then has to leave it unchanged.
  const double held = src->time();
  sleepFor(0.3);
  EXPECT_DOUBLE_EQ(src->time(), held);
  src->unPause();
  EXPECT_TRUE(src->isPlaying());
  EXPECT_FALSE(src->isPaused());
  sleepFor(0.4);
  EXPECT_GT(src->time(), held + 0.2);
}

TEST_F(SdlAudio, SeekMovesThePosition) {
  auto src = audio.createSource();
  src->setClip(clip(5.0));
  src->play();
  src->setTime(3.0);
  EXPECT_NEAR(src->time(), 3.0, 0.15);
  // The position must also run on from the new place, so a seek that only stored the number would
  // fail here.
  sleepFor(0.3);
  EXPECT_GT(src->time(), 3.1);
  src->pause();
  src->setTime(1.0);
  EXPECT_NEAR(src->time(), 1.0, 0.05) << "a seek while paused moves the paused position";
}

TEST_F(SdlAudio, AClipEndsByItselfAndPlayStartsItAgainFromTheStart) {
  auto src = audio.createSource();
  src->setClip(clip(0.5));
  src->play();
  // The wait has a limit of 5 s, so a clip that doesn't end fails the checks below instead of
  // hanging the test run.
  const auto start = std::chrono::steady_clock::now();
  while (src->isPlaying() && std::chrono::steady_clock::now() - start < std::chrono::seconds(5)) sleepFor(0.02);
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_FALSE(src->isPlaying());
  EXPECT_FALSE(src->isPaused());
  EXPECT_EQ(src->time(), 0.0);
  EXPECT_GT(took, 0.35) << "ends by the clock, not at once";
  EXPECT_LT(took, 2.0);
  src->play();
  EXPECT_TRUE(src->isPlaying());
  EXPECT_LT(src->time(), 0.2);
}

TEST_F(SdlAudio, StopRewindsAndTheLastSourceToPlayHoldsTheStream) {
  auto a = audio.createSource();
  auto b = audio.createSource();
  a->setClip(clip(3.0));
  b->setClip(clip(3.0));
  a->play();
  sleepFor(0.2);
  b->play();
  EXPECT_TRUE(b->isPlaying());
  EXPECT_FALSE(a->isPlaying()) << "one music stream: the newer source took it";
  b->stop();
  EXPECT_FALSE(b->isPlaying());
  EXPECT_EQ(b->time(), 0.0);
  // Destroys the source that held the stream last; the older source must still be able to take it
  // back.
  b.reset();
  a->play();
  EXPECT_TRUE(a->isPlaying());
}

TEST_F(SdlAudio, VolumeAndMuteAreKept) {
  auto src = audio.createSource();
  src->setClip(clip(1.0));
  src->setVolume(0.25f);
  src->setMute(true);
  src->play();
  EXPECT_FLOAT_EQ(src->volume(), 0.25f);
  EXPECT_TRUE(src->mute());
  // A volume above the range is clamped to 1, not kept or refused.
  src->setVolume(3.0f);
  EXPECT_FLOAT_EQ(src->volume(), 1.0f);
}

TEST_F(SdlAudio, BodiesThatAreNotMp3AreClearErrors) {
  struct Case {
    const char* what;
    std::string body;
    const char* error;
  };
  // Cut up in the table below: by the offsets used there the tag takes 26 bytes and a frame 417.
  // The last case, 26 + 417 + 2 = 445 bytes, thus ends inside the second frame's four-byte header.
  const std::string mp3 = silentMp3(2.0);
  std::string noise(20000, '\0');
  // Fills the body with the same bytes on every run, so a failure can be repeated. The cast keeps
  // the low eight bits after the shift: i = 1 gives 324027, which is 0xBB.
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>((i * 2654435761u) >> 13);
  const Case cases[] = {
      {"an HTML error page", "<html><body>404 Not Found</body></html>", "not an MP3 file"},
      {"an empty body", "", "not an MP3 file"},
      {"a reply line", "1|ok", "not an MP3 file"},
      {"noise", noise, "not an MP3 file"},
      {"a PNG", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(600, 'x'), "not an MP3 file"},
      {"the tag and half a frame", mp3.substr(0, 26 + 200), "cut short"},
      {"the tag and one frame and a bit", mp3.substr(0, 26 + 417 + 2), "cut short"},
  };
  for (const auto& c : cases) {
    std::string why;
    EXPECT_EQ(audio.decodeMp3(c.body, &why), nullptr) << c.what;
    EXPECT_NE(why.find(c.error), std::string::npos) << c.what << ": " << why;
  }
}

TEST_F(SdlAudio, ATruncatedBodyPlaysWhatItHolds) {
  const std::string mp3 = silentMp3(4.0);
  std::string why;
  // Cut in the middle of a frame, about 2 s in.
  auto c = audio.decodeMp3(mp3.substr(0, 26 + 417 * 76 + 150), &why);
  // 76 whole frames last 76 * 1152 / 44100 = 1.985 s. The tolerance of 0.1 allows for the broken
  // frame either way, but not for the 4 s of the uncut file.
  ASSERT_NE(c, nullptr) << why;
  EXPECT_NEAR(c->length(), 2.0, 0.1);
  auto src = audio.createSource();
  src->setClip(c);
  src->play();
  // Starts near the cut, so that the end comes in about a tenth of a second of playing.
  src->setTime(1.9);
  const auto start = std::chrono::steady_clock::now();
  while (src->isPlaying() && std::chrono::steady_clock::now() - start < std::chrono::seconds(3)) sleepFor(0.02);
  EXPECT_FALSE(src->isPlaying()) << "ends at the cut";
}

TEST_F(SdlAudio, DroppingAPlayingClipAndItsSourceIsSafe) {
  auto src = audio.createSource();
  src->setClip(clip(2.0));
  src->play();
  // The test keeps no pointer of its own to this clip, so taking it from the source while it plays
  // must also end the playing.
  src->setClip(nullptr);
  EXPECT_FALSE(src->isPlaying());
  src->play();  // nothing to play
  EXPECT_FALSE(src->isPlaying());
  src->setClip(clip(2.0));
  src->play();
  src.reset();  // the scene ends while it plays
  auto next = audio.createSource();
  next->setClip(clip(1.0));
  next->play();
  EXPECT_TRUE(next->isPlaying());
}

// On a machine without PipeWire or an ALSA device (this one), playing a clip on the real
// device's path prints nothing of those libraries to the terminal; with them it plays on them.
TEST(SdlAudioOutput, APlayedClipPrintsNoComplaintOfAMissingSoundSystem) {
  // SDL_AUDIODRIVER, the user's own choice, would be taken as it is.
  std::optional<std::string> named;
  if (const char* v = std::getenv("SDL_AUDIODRIVER")) named = v;
  ::unsetenv("SDL_AUDIODRIVER");
  headless::CapturingLog log;
  std::string printed, driver;
  {
    // Starts before the device is made and ends after the inner block has destroyed it, so
    // messages from opening and from closing are both caught.
    testing::StderrCapture capture;
    {
      SdlAudioDevice audio{log, /*dummyOnly=*/false};
      std::string why;
      auto c = audio.decodeMp3(silentMp3(0.5), &why);
      ASSERT_NE(c, nullptr) << why;
      auto src = audio.createSource();
      src->setClip(c);
      src->play();
      sleepFor(0.3);
      EXPECT_TRUE(src->isPlaying());
      src->stop();
      // Copied out while the device still lives; the check comes after it is gone.
      driver = audio.driver();
    }
    printed = capture.text();
  }
  if (named) ::setenv("SDL_AUDIODRIVER", named->c_str(), 1);
  // Other text on stderr is allowed: linesWith returns the lines holding one of these words, and
  // the match is case-sensitive, hence both spellings.
  EXPECT_EQ(testing::linesWith(printed, {"ALSA", "alsa", "pipewire", "pw.", "PipeWire"}), "") << printed;
  EXPECT_FALSE(driver.empty());
}

}  // namespace
}  // namespace vorn::backend
