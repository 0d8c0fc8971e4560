#pragma once
// What the two video lists share ("SelectTSB" songs, "SelectEFLB" everyday English): the
// list of at most 19 entries, its buttons "ButtonTS (i)", and the hand-over of the chosen
// video to the single-video player.

#include <array>
#include <string>
#include <vector>

#include "screens/courses/course_pages.h"

namespace vorn {

// The folder of the videos and the series name before their titles are the list's row of
// the course pages (course_pages.h), as is the numbered tap that reopens the list.
class VideoListScreen : public CoursePage {
 public:
  VideoListScreen(engine::Scene& scene, AppContext& ctx);
  // Also marks the videos this account played to their end on this device.
  void setup() override;
  void onDisable() override;
  void startVideoPlay(int selectbook);

  static constexpr int kSlots = 20;  // index 0 stays empty

 protected:
  // Fills videoName, videoMp4 and tsVideoCount, and shows the list's header.
  virtual void fillList() = 0;
  // Entry i (1 based) of the list; ignored past the last slot or the layout's buttons.
  void addEntry(const std::string& title, const std::string& file);
  int listCapacity() const;

  std::array<std::string, kSlots> videoName;
  std::array<std::string, kSlots> videoMp4;
  int tsVideoCount = 0;
  std::string tsVideoUrl;
  std::string imgPlay;

 private:
  engine::Node& scroll_;
  std::vector<engine::Node*> buttons_;  // ButtonTS (1) ..; index 0 unused
};

// "s" split at every "&", empty pieces kept; an empty text has no pieces.
std::vector<std::string> splitAmp(const std::string& s);
// k with at least two digits: 3 -> "03", 12 -> "12".
std::string twoDigits(int k);

}  // namespace vorn
