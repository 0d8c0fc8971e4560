/*
 * Builds a scrolling list of videos and hands the chosen one to the player scene. setup() runs the
 * shared frame steps, lets the subclass enter its videos through addEntry(), then shows one button
 * per entry, limits the scroll height and adds the watch marks. Index i means the same entry in
 * buttons_, videoName and videoMp4, so startVideoPlay() can use the tapped number directly. The
 * chosen address and title travel to "VideoT" in the shared books state.
 */
#include "screens/courses/video_list.h"

#include <algorithm>

#include "core/course_codes.h"
#include "core/watch_progress.h"
#include "platform/log.h"
#include "screens/players/clip_progress.h"

namespace vorn {

std::vector<std::string> splitAmp(const std::string& s) {
  std::vector<std::string> pieces;
  if (s.empty()) return pieces;
  size_t from = 0;
  // Each "&" closes a piece and the rest is added after the loop, so "a&&b" gives "a", "", "b" and
  // "a&" gives "a", "".
  for (size_t at = s.find('&'); at != std::string::npos; at = s.find('&', from)) {
    pieces.push_back(s.substr(from, at - from));
    from = at + 1;
  }
  pieces.push_back(s.substr(from));
  return pieces;
}

std::string twoDigits(int k) { return (k >= 0 && k < 10 ? "0" : "") + std::to_string(k); }

VideoListScreen::VideoListScreen(engine::Scene& scene, AppContext& ctx)
    : CoursePage(scene, ctx), imgPlay(needImage("imgPlay")), scroll_(need("m_scroll_view")) {
  // The null at index 0 makes button numbers equal indexes; loops over buttons_ must start at 1.
  buttons_.push_back(nullptr);
  for (int i = 1; i < kSlots; ++i) {
    engine::Node* b = find("ButtonTS (" + std::to_string(i) + ")");
    // The numbering must have no gap: with buttons 1, 2 and 4 in the layout the capacity is 2.
    if (!b) break;
    needChild(*b, "Text");
    needChild(*b, "Image");
    buttons_.push_back(b);
  }
  if (buttons_.size() == 1) need("ButtonTS (1)");
  handler("startVideoPlay", &VideoListScreen::startVideoPlay);
}

int VideoListScreen::listCapacity() const { return static_cast<int>(buttons_.size()) - 1; }

void VideoListScreen::addEntry(const std::string& title, const std::string& file) {
  // The capacity is at most kSlots - 1, so the raised count stays inside both arrays.
  if (tsVideoCount >= listCapacity()) return;
  ++tsVideoCount;
  videoName[static_cast<size_t>(tsVideoCount)] = title;
  videoMp4[static_cast<size_t>(tsVideoCount)] = file;
}

void VideoListScreen::setup() {
  frameStart();
  scroll_.setNormalizedPosition({0, 1});  // the top of the list
  frameTexts();
  frameTypeS();
  frameClearCalendars();
  liftCovers();
  fillList();
  for (int i = 1; i <= tsVideoCount; ++i) {
    engine::Node& b = *buttons_[static_cast<size_t>(i)];
    needChild(b, "Text").setText(videoName[static_cast<size_t>(i)]);
    needChild(b, "Image").setImage(imgPlay);
    b.show();
  }
  // Scroll only as far as the entries go: the list ends below its last shown button.
  float bottom = 0;
  for (int i = 1; i <= tsVideoCount; ++i) {
    const engine::Node& b = *buttons_[static_cast<size_t>(i)];
    // The lower edge of a button, measured downwards: y = -300 and height 80 give 300 + 40 = 340.
    bottom = std::max(bottom, -b.position().y + b.size().y / 2);
  }
  // The height shrinks but never grows, and not below the view itself: bottom 340, view 500 and
  // content 1500 give max(500, 352) = 500.
  scroll_.setContentHeight(std::min(scroll_.contentHeight(), std::max(scroll_.size().y, bottom + 12)));

  // The code of entry i is the one "VideoT" keeps it under: from the address it will play.
  const ClipProgress progress(files(), log(), device(), player.uid);
  const std::string base = listVideoBase(books.videoUrl);
  // Buttons without an entry are passed too, with an empty code.
  std::vector<MarkedButton> marks;
  for (int i = 1; i < static_cast<int>(buttons_.size()); ++i)
    marks.push_back({buttons_[static_cast<size_t>(i)],
                     i <= tsVideoCount ? mediaCode(base + page().listFolder + videoMp4[static_cast<size_t>(i)], 2) : ""});
  context().state.progress = ProgressData{};
  context().state.progress.watched = ShowWatchMarks(progress, marks);
}

void VideoListScreen::onDisable() {
  CoursePage::onDisable();
  context().state.progress = ProgressData{};
}

void VideoListScreen::startVideoPlay(int selectbook) {
  // Index 0 and buttons past the last entry have no video, so such a number is ignored.
  if (selectbook < 1 || selectbook > tsVideoCount) return;
  books.playPage = scene().name();
  log().info("books.playPage: " + books.playPage);
  tsVideoUrl = listVideoBase(books.videoUrl);
  books.tsVideoUrl = tsVideoUrl + page().listFolder + videoMp4[static_cast<size_t>(selectbook)];
  books.tsVideoName = page().listPrefix + videoName[static_cast<size_t>(selectbook)];
  log().info("books.tsVideoUrl: " + books.tsVideoUrl);
  loadScene("VideoT");
}

}  // namespace vorn
