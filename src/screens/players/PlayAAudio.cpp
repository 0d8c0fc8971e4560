/*
 * Supplies the advance-book side of the shared audio player. kSpec hands the base screen plain
 * functions for valid units, track titles, addresses, the end of a track and course names, while
 * the overrides fill and mark the track buttons. setup sizes the content and loads the texts and
 * unit names before readUnit, and sends the record last.
 */
#include "screens/players/PlayAAudio.h"

#include <cmath>

namespace vorn {

namespace {

using Titles = std::vector<std::string>;

// Order matters in these lists: layoutTracks puts the title at index k - 1 on button k.
const Titles kK6 = {"Keywords", "Speaking", "Listening", "Grammar", "Reading", "Fun Time"};
const Titles kW5 = {"Words", "Speaking", "Grammar", "Reading", "Listening"};
const Titles kAB6 = {"Words", "Speaking", "Grammar", "Reading A", "Reading B", "Listening"};

// Takes the list by value, so the shared constant stays as it is: plus(kK6, "Skills Time") gives
// seven titles and kK6 keeps six.
Titles plus(Titles t, const std::string& more) {
  t.push_back(more);
  return t;
}

const Titles kB3Workbook = {"Unit 1 F", "Unit 1 G", "Unit 1 H", "Unit 2 F", "Unit 2 G", "Unit 2 H", "Unit 3 G",
                            "Unit 3 H", "Unit 4 F", "Unit 4 G", "Unit 4 H", "Unit 5 G", "Unit 5 H", "Unit 5 I",
                            "Unit 6 G", "Unit 6 I", "Unit 6 J", "Review A", "Review E"};
const Titles kB4Workbook = {"Unit 1 G", "Unit 1 H", "Unit 1 I", "Unit 2 G", "Unit 2 H", "Unit 2 I",
                            "Unit 3 G", "Unit 3 H", "Unit 3 I", "Unit 4 G", "Unit 4 H", "Unit 4 I",
                            "Unit 5 G", "Unit 5 H", "Unit 5 I", "Unit 6 G", "Unit 6 H", "Unit 6 I"};
const Titles kB6Workbook = {"Unit 1 G", "Unit 1 H", "Unit 1 I", "Unit 2 G", "Unit 2 H", "Unit 2 I", "Unit 3 E",
                            "Unit 3 F", "Unit 3 G", "Unit 4 F", "Unit 4 G", "Unit 4 H", "Unit 4 I", "Unit 5 G",
                            "Unit 5 H", "Unit 5 I", "Unit 6 G", "Unit 6 H", "Unit 6 I"};

// The unit buttons of the advance pages: 1 to 9.
bool validUnit(int book, int unit) { return book >= 1 && book <= 6 && unit >= 1 && unit <= 9; }

// The unit is a button position, not the number printed in the book. In books 3 to 5, position 4
// is the first review, so "Unit4" is position 5. A position without a case, such as book 1 unit 7,
// leaves the switch and gives an empty list although validUnit accepts it.
Titles tracks(int book, int unit) {
  switch (book) {
    case 1:
      if (unit >= 1 && unit <= 4) return kK6;
      if (unit == 5) return plus(kK6, "Skills Time");
      if (unit == 6) return {"Unit 5 G"};
      break;
    case 2:
      if (unit >= 1 && unit <= 5) return kK6;
      if (unit == 6) return {"Unit 1 G", "Unit 2 H", "Unit 3 G", "Unit 4 G", "Unit 5 G", "Review F"};
      break;
    case 3:
      if (unit == 1 || unit == 2 || unit == 3 || unit == 6 || unit == 7) return kW5;
      if (unit == 4) return {"Review 1"};
      if (unit == 5) return plus(kW5, "Fun Time");
      if (unit == 8) return {"Review 2"};
      if (unit == 9) return kB3Workbook;
      break;
    case 4:
      if (unit == 1 || unit == 2 || unit == 3 || unit == 5 || unit == 7) return kAB6;
      if (unit == 4) return {"Review 1"};
      if (unit == 6) return kW5;
      if (unit == 8) return {"Review 2"};
      if (unit == 9) return kB4Workbook;
      break;
    case 5:
      if (unit == 1 || unit == 2 || unit == 3 || unit == 5 || unit == 6 || unit == 7) return kAB6;
      if (unit == 4) return {"Review 1"};
      if (unit == 8) return {"Review 2"};
      if (unit == 9) return kB4Workbook;
      break;
    case 6:
      if (unit == 1 || unit == 2) return kW5;
      if (unit >= 3 && unit <= 6) return kAB6;
      if (unit == 7) return kB6Workbook;
      break;
  }
  return {};
}

// The advance tracks lie under the lesson-video base without its "720p300k1/" folder.
std::string audioBase(const std::string& videoUrl) {
  std::string base = videoUrl;
  const std::string cut = "720p300k1/";
  // The search resumes where the last cut was made, so a folder repeated directly behind it goes
  // too. A base without the folder comes back unchanged.
  for (size_t at = base.find(cut); at != std::string::npos; at = base.find(cut, at)) base.erase(at, cut.size());
  return base;
}

// Book 2, unit 3, track 4 gives the base and then "advance/B2/u3-4.mp3". No slash is put between
// them, so the base has to end in one.
std::string address(const TrackAddressInputs& in, int track) {
  return audioBase(in.videoUrl) + "advance/B" + std::to_string(in.book) + "/u" + std::to_string(in.unit) + "-" +
         std::to_string(track) + ".mp3";
}

// Within a second of each other, both at least 1 s.
bool ended(double time, double time1) { return time1 >= 1 && time >= 1 && std::abs(time - time1) <= 1; }

// 1 is the position layoutTracks starts a list at. Track 7 still gets 1, track 8 gets 0.42 and
// track 15 gets 0.
float playAllScroll(int track) { return track <= 7 ? 1.0f : track <= 14 ? 0.42f : 0.0f; }

// Column 0 is blank so that the unit number is the index; the other blanks are positions without a
// name in that row.
const char* const kUnitNames[3][10] = {
    {"", "Unit1", "Unit2", "Unit3", "Unit4", "Unit5", "workbook", "", "", ""},
    {"", "Unit1", "Unit2", "Unit3", "Review1", "Unit4", "Unit5", "Unit6", "Review2", "Workbook"},
    {"", "Unit1", "Unit2", "Unit3", "Unit4", "Unit5", "Unit6", "Workbook", "", ""},
};

int unitNameRow(int book) { return book <= 2 ? 0 : book <= 5 ? 1 : 2; }

std::string courseName(int book, int unit) {
  // The range test guards the table's ten columns. Book 3 with unit 4 gives "Advance Book3
  // Review1"; a unit outside 0 to 9 adds no name.
  const std::string name = unit >= 0 && unit <= 9 ? kUnitNames[unitNameRow(book)][unit] : "";
  return "Advance Book" + std::to_string(book) + " " + name;
}

}  // namespace

const AudioPlayerSpec PlayAAudio::kSpec = {"PlayAAudio", validUnit, tracks, address, ended, playAllScroll, courseName};

PlayAAudio::PlayAAudio(engine::Scene& scene, AppContext& ctx)
    : AudioPlayerScreen(scene, ctx, kSpec),
      m_scroll_view(need("m_scroll_view")),
      imgBgPlay1(needImage("imgBgPlay1")),
      imgBgPlay2(needImage("imgBgPlay2")) {
  for (int k = 1; k <= kTrackButtons; ++k) {
    // Slot 0 stays null so that k matches the number in the node's name. The "Text" child is asked
    // for here because layoutTracks uses it without a check.
    buttons_[k] = &need("ButtonA (" + std::to_string(k) + ")");
    needChild(*buttons_[k], "Text");
  }
}

void PlayAAudio::setup() {
  frameStart();
  m_scroll_content.setSize({497, 580});
  // The position is the centre, worked out from a fixed left edge of -248.95 and top edge of
  // 286.96: 497 by 580 gives (-0.45, -3.04).
  m_scroll_content.setPosition({-248.95f + 497 / 2.0f, 286.96f - 580 / 2.0f});
  frameTexts();
  bookUnitAudioUrl = audioBase(books.videoUrl);
  frameTypeS();
  bookUnitAudio = "advance/ab" + std::to_string(books.bookAno) + "u" + std::to_string(books.bookpage) + "-";
  fillUnitNames();
  readUnit(books.bookAno, books.bookpage);
  resetFlags();
  sendRecord();
}

void PlayAAudio::fillUnitNames() {
  const int row = unitNameRow(books.bookAno);
  for (int k = 0; k < 10; ++k) unitName[k] = kUnitNames[row][k];
}

void PlayAAudio::layoutTracks(const std::vector<std::string>& titles) {
  const int count = static_cast<int>(titles.size());
  for (int k = 1; k <= count && k <= kTrackButtons; ++k) buttons_[k]->child("Text")->setText(titles[k - 1]);
  // The content is the list's height: 580 shows seven rows, the 18- and 19-track lists scroll.
  const float height = count >= 19 ? 1540.0f : count == 18 ? 1460.0f : 580.0f;
  m_scroll_content.setSize({497, height});
  // Half the new height is taken off, so the top edge stays put while the list grows downwards:
  // 1540 puts the centre at -483.04.
  m_scroll_content.setPosition({-248.95f + 497 / 2.0f, 286.96f - height / 2.0f});
  m_scroll_view.setContentHeight(height);
  m_scroll_view.setNormalizedPosition({0.5f, 1.0f});
  for (int k = count + 1; k <= kTrackButtons; ++k) buttons_[k]->hide();
}

void PlayAAudio::markTrack(int audiono) {
  // All listed buttons get the first image again, so at most one carries the second. An audiono of
  // 0 or less marks none.
  for (int k = 1; k <= bookAudioNumber && k <= kTrackButtons; ++k) buttons_[k]->setImage(imgBgPlay1);
  if (audiono > 0 && audiono <= kTrackButtons) buttons_[audiono]->setImage(imgBgPlay2);
}

engine::Node* PlayAAudio::trackButton(int k) { return k >= 1 && k <= kTrackButtons ? buttons_[k] : nullptr; }

}  // namespace vorn
