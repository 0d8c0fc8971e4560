/*
 * Supplies the phonics side of the shared audio player, where the track list holds picture paths
 * instead of titles. kSpec carries the rules for units, pictures, addresses and names, and the
 * overrides put the pictures on five lettered buttons. setup sizes the content and loads the
 * texts, then reads the unit, resets the flags and sends the record.
 */
#include "screens/players/PlayPAudio.h"

#include <cmath>

namespace vorn {

namespace {

// The phonics pages offer books 1 to 4 and units 1 to 20 (19 and 20 the reviews).
bool validUnit(int book, int unit) { return book >= 1 && book <= 4 && unit >= 1 && unit <= 20; }

// The pictures depend on the book and on whether the unit is a review, not on the unit itself:
// units 1 to 18 of book 2 share "phonics/B2/play-01.png" to "play-05.png".
std::vector<std::string> tracks(int book, int unit) {
  const std::string dir = "phonics/B" + std::to_string(book);
  if (unit > 18) return {dir + "/play-r01.png", dir + "/play-r02.png", dir + "/play-r03.png", dir + "/play-r04.png"};
  return {dir + "/play-01.png", dir + "/play-02.png", dir + "/play-03.png", dir + "/play-04.png", dir + "/play-05.png"};
}

std::string address(const TrackAddressInputs& in, int track) {
  return in.phonicsBase + "phonics/B" + std::to_string(in.book) + "/u" + std::to_string(in.unit) + "-" +
         std::to_string(track) + ".mp3";
}

// Both at least 1 s and in the same whole second.
bool ended(double time, double time1) {
  // Nearness is not enough here: 12.1 and 12.9 match, 12.9 and 13.1 do not.
  return time1 >= 1 && time >= 1 && std::trunc(time) == std::trunc(time1);
}

std::string courseName(int book, int unit) {
  const std::string b = "Phonics Book" + std::to_string(book);
  if (unit == 19) return b + " Review1";
  if (unit == 20) return b + " Review2";
  return b + " Unit" + std::to_string(unit);
}

}  // namespace

// The nullptr stands where PlayAAudio gives its scroll function; this screen has none.
const AudioPlayerSpec PlayPAudio::kSpec = {"PlayPAudio", validUnit, tracks, address, ended, nullptr, courseName};

PlayPAudio::PlayPAudio(engine::Scene& scene, AppContext& ctx) : AudioPlayerScreen(scene, ctx, kSpec) {
  const char* letters = "ABCDE";
  for (int k = 1; k <= 5; ++k) {
    m_play[k] = &need(std::string("m_play") + letters[k - 1]);
    m_iconPlay[k] = &need(std::string("m_iconPlay") + letters[k - 1]);
  }
}

void PlayPAudio::setup() {
  frameStart();
  m_scroll_content.setSize({470, 535});
  m_scroll_content.setPosition({2, 4});
  frameTexts();  // with the edition's background in the "tw" edition
  frameTypeS();
  readUnit(books.bookPno, books.bookpage);
  resetFlags();
  sendRecord();
}

void PlayPAudio::layoutTracks(const std::vector<std::string>& images) {
  const int count = static_cast<int>(images.size());
  for (int k = 1; k <= 5; ++k) {
    if (k <= count) m_play[k]->setImage(images[k - 1]);
    else m_play[k]->hide();
  }
}

void PlayPAudio::markTrack(int audiono) {
  // All markers go off first, so at most one shows, and an audiono outside 1 to 5 leaves none.
  for (int k = 1; k <= 5; ++k) m_iconPlay[k]->hide();
  if (audiono >= 1 && audiono <= 5) m_iconPlay[audiono]->show();
}

engine::Node* PlayPAudio::trackButton(int k) { return k >= 1 && k <= 5 ? m_play[k] : nullptr; }

}  // namespace vorn
