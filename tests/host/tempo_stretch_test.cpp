// The SDL2_mixer audio path at other speeds than 1: a test tone played through SDL's disk
// audio driver (which writes what it plays into a file, by the clock) lasts the clip's
// length divided by the speed and keeps its pitch; the position stays in clip seconds
// across speed changes, pauses and seeks.
#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "backends/sdl/sdl_audio.h"
#include "headless/fakes.h"
#include "tls_fixture.h"
#include "tone_measure.h"

namespace vorn::backend {
namespace {

void sleepFor(double s) { std::this_thread::sleep_for(std::chrono::duration<double>(s)); }

// The disk driver for one test: the output goes into `capture`.
class DiskAudio {
 public:
  explicit DiskAudio(const std::filesystem::path& capture) {
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", capture.c_str(), 1);
    // The dummy-only devices of other tests leave the driver hint overridden.
    SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, "disk", SDL_HINT_OVERRIDE);
  }
  ~DiskAudio() {
    unsetenv("SDL_AUDIODRIVER");
    unsetenv("SDL_DISKAUDIOFILE");
  }
};

std::vector<std::int16_t> readPcm(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::vector<std::int16_t> out(bytes.size() / 2);
  std::memcpy(out.data(), bytes.data(), out.size() * 2);
  return out;
}

class TempoStretchAudio : public ::testing::Test {
 protected:
  testing::TempFolder tmp;
  headless::CapturingLog log;

  // Plays `seconds` of a 440 Hz tone at `speed` to its end; what the driver wrote.
  testing::ToneMeasure playTone(double speed, double seconds) {
    const auto capture = tmp / "out.raw";
    DiskAudio disk(capture);
    const std::string mp3 = testing::toneMp3((tmp / "tone.mp3").string(), 440, seconds);
    {
      SdlAudioDevice audio(log, /*dummyOnly=*/false);
      std::string why;
      auto clip = audio.decodeMp3(mp3, &why);
      EXPECT_NE(clip, nullptr) << why;
      if (!clip) return {};
      EXPECT_EQ(audio.driver(), "disk");
      auto src = audio.createSource();
      src->setClip(clip);
      src->setSpeed(speed);
      EXPECT_DOUBLE_EQ(src->speed(), speed);
      src->play();
      EXPECT_TRUE(src->isPlaying());
      const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds / speed + 3);
      while (src->isPlaying() && std::chrono::steady_clock::now() < end) sleepFor(0.02);
      EXPECT_FALSE(src->isPlaying()) << "the clip ends by itself";
      EXPECT_EQ(src->time(), 0.0) << "an ended clip is at 0, as at 1x";
      sleepFor(0.1);  // the tail of the last buffer
    }
    return testing::measureTone(readPcm(capture), 2, 44100);
  }
};

TEST_F(TempoStretchAudio, AToneLastsItsLengthOverTheSpeedAndKeepsItsPitch) {
  const struct {
    double speed, toneSeconds, heardSeconds;
  } cases[] = {{1.5, 2.0, 1.333}, {0.5, 1.0, 2.0}, {1.0, 1.0, 1.0}};
  for (const auto& c : cases) {
    const auto m = playTone(c.speed, c.toneSeconds);
    EXPECT_NEAR(m.seconds, c.heardSeconds, c.heardSeconds * 0.05) << "at " << c.speed;
    EXPECT_NEAR(m.hertz, 440.0, 440.0 * 0.03) << "at " << c.speed;
  }
}

TEST_F(TempoStretchAudio, ThePositionStaysInClipSecondsAcrossSpeedChangesPausesAndSeeks) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, "dummy", SDL_HINT_OVERRIDE);
  SdlAudioDevice audio(log, /*dummyOnly=*/false);
  unsetenv("SDL_AUDIODRIVER");
  std::string why;
  auto clip = audio.decodeMp3(testing::toneMp3((tmp / "tone.mp3").string(), 440, 8), &why);
  ASSERT_NE(clip, nullptr) << why;
  auto src = audio.createSource();
  src->setClip(clip);
  src->play();
  sleepFor(0.5);
  const double at1x = src->time();
  EXPECT_NEAR(at1x, 0.5, 0.2);
  // To 1.5x while playing: on from the same position, half a second more a second.
  src->setSpeed(1.5);
  EXPECT_TRUE(src->isPlaying());
  EXPECT_NEAR(src->time(), at1x, 0.1);
  sleepFor(1.0);
  const double fast = src->time();
  EXPECT_NEAR(fast - at1x, 1.5, 0.25);
  // A pause holds the position, also across a speed change.
  src->pause();
  const double held = src->time();
  EXPECT_TRUE(src->isPaused());
  src->setSpeed(0.5);
  sleepFor(0.3);
  EXPECT_DOUBLE_EQ(src->time(), held);
  EXPECT_TRUE(src->isPaused());
  src->unPause();
  sleepFor(1.0);
  EXPECT_NEAR(src->time() - held, 0.5, 0.2);
  // A seek at 0.5x; then back to 1x from there.
  src->setTime(6.0);
  EXPECT_NEAR(src->time(), 6.0, 0.1);
  src->setSpeed(1.0);
  EXPECT_NEAR(src->time(), 6.0, 0.15);
  sleepFor(0.5);
  EXPECT_NEAR(src->time(), 6.5, 0.2);
  EXPECT_TRUE(src->isPlaying());
  src->stop();
  EXPECT_FALSE(src->isPlaying());
  EXPECT_EQ(src->time(), 0.0);
}

}  // namespace
}  // namespace vorn::backend
