#pragma once
// The app-wide state holders. One instance of each lives for the whole process (owned by
// the host and handed to every controller); screens read and write the fields directly.
// Main thread only, so there is no locking.

#include <string>
#include <vector>

namespace vorn {

struct AppData {
  int version = 141;
  std::string versionName = "1.4.1";
  std::string versionNowName = "0.0.0";
  std::string language = "tw";
  std::string deviceOs = "android";
  std::string deviceId;
  std::string deviceOsVer;  // read from the platform at process start
  int isError = 0;
  std::string isErrorMsg;
  int isRemember = 0;
  std::string urlCN;  // endpoint of the "cn" edition (build setting)
  std::string urlTW;  // endpoint of the "tw" edition (build setting)
  int checkTime = 60;
  int isCardCover = 1;
  int isFullScreen = 0;
  int screenWidth = 0;
  int screenHeight = 0;
  int screenWinWidth = 0;
  int screenWinHeight = 0;
};

struct PlayerData {
  std::string uid;
  std::string pwd;
  std::string name;
  std::string expiry;
  std::string type;
};

struct BooksData {
  int bookselect = 0;
  int bookno = 0;
  int bookpage = 0;
  int cancelpage = 0;
  std::string playPage;
  std::string playVideo;
  std::string videoUrl;
  std::string updateUrl;
  std::string bookA = "0";
  std::string bookB = "0";
  std::string bookC = "0";
  std::string bookD = "0";
  std::string bookE = "0";
  std::string bookF = "0";
  std::string bookPA = "0";
  std::string bookAA = "0";
  int bookPno = 0;
  int bookAno = 0;
  int bookTSno = 0;
  int bookEFLno = 0;
  std::string tsVideoUrl;
  std::string tsVideoName;
  std::string eflTypeName;
  int eflType1Num = 0;
  int eflType2Num = 0;
  int eflType3Num = 0;
  int eflType4Num = 0;
  int eflType5Num = 0;
  int eflType6Num = 0;
  std::string eflType1Name;
  std::string eflType2Name;
  std::string eflType3Name;
  std::string eflType4Name;
  std::string eflType5Name;
  std::string eflType6Name;
};

struct CalendarsData {
  int year = 0;
  int month = 0;
  int day = 0;
  int nowYear = 0;
  int nowMonth = 0;
  int nowDay = 0;
  void clear() { *this = CalendarsData{}; }
};

// What the players and pages show of the viewing progress (core/watch_progress.h), kept
// for the driver's dump. Screens write it as they show it; none reads it to decide anything.
struct ProgressData {
  std::string clip;       // code of the clip or video a player shows; "" elsewhere
  double abLoopA = -1;    // the book video player's sentence repeat, seconds; -1 unset
  double abLoopB = -1;
  double resumeFrom = 0;  // where the clip on screen was picked up; 0 from the beginning
  std::vector<std::string> watched;  // codes of the clips or tracks the screen marks watched
};

struct SharedState {
  AppData app;
  PlayerData player;
  BooksData books;
  CalendarsData calendars;
  ProgressData progress;
};

// The state at process start: defaults, the endpoints of the build and the OS description.
SharedState makeInitialState(const std::string& urlCN, const std::string& urlTW, const std::string& osDescription);

}  // namespace vorn
