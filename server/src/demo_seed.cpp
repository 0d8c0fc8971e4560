/*
 * Fills the store with demo data from fixed tables, placed relative to the time passed in, so that
 * expiry dates and calendar notes stay current. Accounts come first, each created or refreshed
 * under its existing id and then given its courses. The demo notes are then deleted and written
 * anew, and the catalogue is added if the store has none. The month of the run is recorded last,
 * for demoSeedMonth to read back.
 */
#include "demo_seed.h"

#include <ctime>

#include "api.h"
#include "passwords.h"

namespace vorn::server {
namespace {

constexpr const char* kSchool = "Vorn English Demo School";

// One demo account as planned: seedDemo turns expiryDays into a single date shared by all its
// courses, and hands description back to the caller without storing it.
struct AccountPlan {
  const char* account;
  const char* name;
  const char* englishName;
  const char* type;
  const char* description;
  std::vector<const char*> courses;
  int expiryDays;  // from today; negative: already expired
};

const std::vector<AccountPlan>& plans() {
  static const std::vector<AccountPlan> p = {
      {"demo", "王小明", "Tom", "n", "holds every course (books A-F, phonics, advance)",
       {"A", "B", "C", "D", "E", "F", "PA", "AA"}, 365},
      {"demo_s", "李小华", "Amy", "s", "type \"s\" (no calendar), books A and B, phonics, advance",
       {"A", "B", "PA", "AA"}, 180},
      {"demo_one", "陈小美", "Lily", "n", "only picture book A", {"A"}, 90},
      {"demo_expired", "张小强", "Jack", "n", "every course expired (sign-in refused)", {"A", "B", "C"}, -30},
  };
  return p;
}

// A note placed relative to the month of the seed: monthOffset -1 is the month before, 0 the same,
// 1 the one after. An empty video means the note has none.
struct NotePlan {
  int monthOffset;
  int day;
  const char* subject;
  const char* content;
  const char* video;
};

// Days stay at 28 or below, so they exist in every month.
const std::vector<NotePlan>& notePlans() {
  static const std::vector<NotePlan> p = {
      {-1, 8, "Unit A1: Hello!", "Greet your classmates and watch the first lesson.", "A1P1"},
      {-1, 20, "Unit B2: At the zoo", "Name five animals in English.", "B2P7"},
      {0, 3, "Unit A1: Colours", "Watch the video and point to each colour.", "A1P3"},
      {0, 5, "Unit A1: Numbers", "Count from one to ten with the song.", "A1P5"},
      {0, 5, "Homework", "Draw your family and say who is who.", ""},
      {0, 10, "Lesson 1: Shapes", "Circle, square, triangle.", "A2P1"},
      {0, 10, "Lesson 2: Sizes", "Big and small things at home.", "A2P2"},
      {0, 10, "Lesson 3: Story time", "Listen to the story twice.", ""},
      {0, 10, "Lesson 4: Phonics", "The letters a, b and c.", "B1P4"},
      {0, 10, "Lesson 5: Review", "Sing all the songs of the week.", "A2P5"},
      {0, 10, "Lesson 6: Extra", "Only five pages show; this sixth note stays hidden.", "A2P6"},
      {0, 12, "Unit C3: Set the table", "A book this account may not hold.", "C3P12"},
      {0, 18, "Unit F5: What time is it?", "Tell the time in English.", "F5P20"},
      {0, 25, "Parents' day", "Bring a parent to class. No video today.", ""},
      {1, 6, "Unit A3: My body", "Head and shoulders, knees and toes.", "A3P18"},
      {1, 15, "Unit D4: Birthday", "Plan a birthday party in English.", "D4P2"},
  };
  return p;
}

// Counts months from year 0 so that a step across New Year carries into the year. January 2024
// with offset -1 gives 2024 * 12 + 0 - 1 = 24287, which splits into year 2023 and remainder 11, so
// December 2023.
void shiftMonth(int& year, int& month, int offset) {
  int m = year * 12 + (month - 1) + offset;
  year = m / 12;
  month = m % 12 + 1;
}

}  // namespace

// Each row holds a number, the title in simplified and in traditional characters, and the lesson
// titles.
std::vector<EflCategory> demoEflCatalogue() {
  return {
      {1, "问候", "問候", {"Hello and goodbye", "How are you?", "Nice to meet you", "Good morning"}},
      {2, "家庭", "家庭", {"My family", "This is my brother", "At grandma's house"}},
      {3, "学校", "學校", {"In the classroom", "May I go out?", "Lunch time", "After school", "My teacher"}},
      {4, "购物", "購物", {"At the market", "How much is it?", "I want apples", "Paying at the till"}},
      {5, "交通", "交通", {"Taking the bus", "Crossing the street", "Where is the station?"}},
      {6, "天气", "天氣",
       {"A sunny day", "It's raining", "Four seasons", "What's the weather like?", "Building a snowman",
        "A windy day"}},
  };
}

std::vector<DemoAccount> seedDemo(Store& store, const std::string& sharedKey, const Argon2Cost& cost, int64_t now,
                                  const std::optional<std::string>& password) {
  std::vector<DemoAccount> out;
  for (const auto& plan : plans()) {
    // The plain password is kept only for the returned list; the account record gets the two
    // hashes. Without a given password, each pass of the loop draws its own.
    std::string pw = password ? *password : randomPassword(8);
    PasswordHashes h = hashPassword(pw, sharedKey, cost);
    AccountRecord a;
    a.account = plan.account;
    a.name = plan.name;
    a.englishName = plan.englishName;
    a.school = kSchool;
    a.type = plan.type;
    a.demo = true;
    a.loginHash = h.loginHash;
    a.changeHash = h.changeHash;
    if (auto existing = store.findAccount(plan.account)) {
      a.id = existing->id;
      store.updateAccount(a);
      store.changePassword(a.id, h.loginHash, h.changeHash);
      // Clears every known course code before the plan's courses are set, so a course given to the
      // demo account by other means does not outlive the refresh.
      for (const char* c : kCourseCodes) store.setCourse(a.id, c, std::nullopt);
    } else {
      a.id = store.createAccount(a, now);
    }
    // The product is taken in 64 bits, as an int would overflow beyond 24855 days. For
    // demo_expired, -30 days moves the time back by 2592000 seconds, so its courses ended a month
    // ago.
    const std::string expiry = localDate(now + int64_t{plan.expiryDays} * 86400);
    for (const char* c : plan.courses) store.setCourse(a.id, c, expiry);
    out.push_back({plan.account, pw, plan.description});
  }

  // Deleted before the new ones are added, or each run would leave another set beside the last.
  store.deleteDemoNotes();
  std::time_t t = static_cast<std::time_t>(now);
  std::tm tm{};
  localtime_r(&t, &tm);
  for (const auto& n : notePlans()) {
    // Set afresh for each note, because shiftMonth changes both in place. The tm fields count
    // years from 1900 and months from 0.
    int year = tm.tm_year + 1900, month = tm.tm_mon + 1;
    shiftMonth(year, month, n.monthOffset);
    store.addNote({.school = kSchool,
                   .year = year,
                   .month = month,
                   .day = n.day,
                   .subject = n.subject,
                   .content = n.content,
                   .video = n.video,
                   .demo = true});
  }

  // A single category already in the store is enough to leave the whole catalogue as it is.
  if (store.eflCatalogue().empty()) {
    for (const auto& cat : demoEflCatalogue()) store.setEflCategory(cat);
  }
  // Keeps the "YYYY-MM" part, such as 2024-05 of 2024-05-17. An exception in an earlier step
  // leaves the former month in place.
  store.setMeta("demo_seed_month", localDate(now).substr(0, 7));
  return out;
}

std::string demoSeedMonth(Store& store) { return store.meta("demo_seed_month").value_or(""); }

}  // namespace vorn::server
