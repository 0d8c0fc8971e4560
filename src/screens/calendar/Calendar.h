#pragma once
#include <array>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/calendar_reply.h"
#include "engine/http_request.h"
#include "screens/frame/content_fit.h"
#include "screens/frame/frame.h"

namespace vorn {

// The study calendar: a month grid with the selected day, the class notes of the month
// from the server, up to five note pages of the selected day and the play buttons that
// open a note's lesson video in the book video player.
class Calendar : public FramedScreen {
 public:
  Calendar(engine::Scene& scene, AppContext& ctx);
  void setup() override;
  void update() override;

  void moveMonth(int move);
  void reloadCalendar(int yy, int mm, int dd);
  static int ReturnWeeks(int yy, int mm, int dd);
  void showNote(int id);
  void getCalender(int yy, int mm, int dd);
  void showNotePage(int idd);
  // `control` is the play control pressed: 0 the day's button, 1 to 5 the page buttons.
  void playVideo(int control);
  void showMsg();
  void hiddenMsg();
  void showAccount();
  void hideAccount();

  static constexpr int kCells = 42;
  static constexpr int kPages = 5;

 private:
  struct Page {
    engine::Node* subject;
    engine::Node* note;
    engine::Node* btnPage;
    engine::Node* btnPlayVideo;
    engine::Node* btnPlayVideoText;
    engine::Node* cavPlayVideo;
    engine::Node* textPlayVideo;
  };

  engine::Routine WaitForRequest(std::shared_ptr<engine::HttpRequest> www, int yy, int mm, int dd);
  void fillTexts();
  void leaveForLogin(const std::string& message);
  std::string playLabel(const std::string& code) const;

  std::array<engine::Node*, kCells> buttonDay_{};
  std::array<engine::Node*, kCells> buttonDayText_{};
  std::array<engine::Node*, kCells> imageDay_{};
  std::array<Page, kPages + 1> pages_{};  // 1 to 5
  engine::Node& TextDay;
  engine::Node& TextDayYearMonth;
  engine::Node& m_playvideo;
  engine::Node& buttonPlayVideo;
  engine::Node& m_playVideoMsg;
  engine::Node& playVideoMsgText;
  engine::Node& m_loading;
  engine::Node& m_account;
  const std::string imgToday, imgNote, imgActive, imgSpace;
  ContentFit content_;

  int nowYear = 0, nowMonth = 0, nowDay = 0;
  std::array<int, 50> buttonDayArr{};

  // The per-day and per-note arrays of the latest month shown, which the grid and the
  // pages read: spread whole from the reply's notes, never written one by one.
  CalendarNoteArrays arrays_;

  std::string bookString;
  std::string noContent;
  std::string textPlayVideo;
  std::string errorNet;

  // The clip each play control opens: [0] the day's button, [1..5] the pages' buttons.
  std::array<std::string, kPages + 1> controlVideo_{};
  // The month the grid shows (and the one its cells' days belong to).
  int gridYear_ = 0, gridMonth_ = 0;
  // The month last asked for; replies for any other month are dropped.
  int askedYear_ = 0, askedMonth_ = 0;
  // The months of the requests still out, one entry per request: the indicator stays
  // while one for the month asked for is among them.
  std::vector<std::pair<int, int>> outstanding_;
};

}  // namespace vorn
