/*
 * Fills the video list with the songs of the book number that SelectTSA left in `books`. The
 * titles are fixed in a table here, while the clip names are worked out from the book's letter and
 * each song's position, so the two stay matched only through the table's order.
 */
#include "screens/courses/SelectTSB.h"

#include <vector>

namespace vorn {

namespace {

// The songs of books A to F in list order; song k of book X plays X + two-digit k + ".mp4".
const std::vector<std::vector<const char*>>& songBooks() {
  // Built once, on the first call. Position decides the clip: inserting, removing or moving a
  // title renumbers the songs after it, so they would ask for other files.
  static const std::vector<std::vector<const char*>> table = {
      {"A1-Choo Choo Choo", "A1-Good bye", "A1-Hello", "A2-I can see a rainbow", "A2-Red and Yellow",
       "A3-Head and Shoulders", "A3-My eyes", "A3-Rickety,tickety", "A4-Cricle,cricle", "A4-Shapes",
       "A4-Twinkle, Twinkle, Little Star", "A5-Higglety, Pigglety", "A5-Little animals",
       "A5-Old MacDonald had a farm"},
      {"B1-Happy happy home", "B1-This is my mommy", "B2-At the zoo", "B2-Big and small", "B3-Apple",
       "B3-I like grapes", "B3-What do you need?", "B4-I like carrots", "B4-Neither do I", "B4-Vegetables",
       "B5-Olly Molly", "B5-What's this?", "B5-Wiggle your eyebrows"},
      {"C1-Doctor", "C1-He is busy", "C1-I want to be a doctor", "C2-I'm wearing blue today", "C3-Now, let's eat it",
       "C3-Set the table", "C4-I can jump", "C4-This is a right hand", "C4-We can jump", "C5-Five little fish",
       "C5-I see a starfish in the sea", "C5-What Do You See?"},
      {"D1-Days of the week", "D1-Good night!", "D2-I'm thirsty", "D2-Touch and feel it", "D3-Get in the car",
       "D3-Here we go!", "D3-Travel", "D4-Birthday", "D4-Ice cream", "D4-The cake is too sweet",
       "D5-Breakfast ",  // the trailing space is part of the title
       "D5-Can I help you?", "D5-Do Re Mi Song"},
      {"E1-Have Some Cake", "E1-Yummy Yummy Food", "E2-Brush your teeth", "E2-Time to go to bed",
       "E3-Hickory Dickory Dock", "E3-Mom's in the kitchen", "E4-Merry Christmas", "E4-Snowman,oh!",
       "E4-What do they want?", "E5-How's the weather?", "E5-It's summer", "E5-There is thunder"},
      {"F1-Months", "F1-Shake your hands", "F2-Everybody, do this", "F2-Reach for the sky", "F3-I'm from korea",
       "F3-We are friends", "F4-Behind", "F4-Hippity hop", "F4-I'm going to the bakery", "F5-Let's make a hundred",
       "F5-Time to wake up", "F5-What time is it?"},
  };
  return table;
}

}  // namespace

SelectTSB::SelectTSB(engine::Scene& scene, AppContext& ctx)
    : VideoListScreen(scene, ctx) {
  for (char x = 'A'; x <= 'F'; ++x) need(std::string("Header") + x);
}

void SelectTSB::fillList() {
  const int n = books.bookTSno;
  // The number is used as an index and to form the letter below, so it must be within 1 to 6
  // before either step.
  if (n < 1 || n > 6) return;  // no such book: the list stays empty
  const char letter = static_cast<char>('A' + n - 1);
  const auto& songs = songBooks()[static_cast<size_t>(n - 1)];
  // k counts from 1 for the file name, the table from 0. For book 2, k = 5 takes "B3-Apple" and
  // plays "B05.mp4"; the 3 in the title has no part in the name.
  for (size_t k = 1; k <= songs.size(); ++k) addEntry(songs[k - 1], letter + twoDigits(static_cast<int>(k)) + ".mp4");
  need(std::string("Header") + letter).show();
}

}  // namespace vorn
