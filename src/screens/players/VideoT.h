#pragma once
// "VideoT": the single-video player of the song and everyday-English lists. It streams
// `books.tsVideoUrl`, shows a loading indicator until the video plays (and while it waits
// for data), a control bar with play/pause, replay, position, slider, length, rotate and
// back, which hides itself 5 s after playback is seen and after each tap on the video;
// starts the video again from the beginning in its last second; lets the screen follow the
// device's orientation; and returns to `books.playPage` on the Back key or the back control.
//
// A video that fails to play (no connection, a broken stream, the server gone) hides the
// indicator and shows the edition's network text with a replay button.
//
// The rotate control toggles the video surface between two states: upright and fitted to
// the screen, and turned a quarter (counter-clockwise) and scaled to fit the screen turned.
// Turning the device fits the surface upright anew.
//
// The media keys play or pause, and stop as the back control does; the desktop's media
// controls see the video by its list name and may seek in it. There is no next or
// previous video.
//
// A video left part way starts there when it is opened again within 14 days, with a short
// note on the picture and its control to start from the beginning (clip_progress.h); one
// played to its end is marked watched on its list.

#include <memory>
#include <string>

#include "platform/video.h"
#include "screens/base/screen_base.h"
#include "screens/players/clip_progress.h"
#include "screens/players/Rotate.h"
#include "screens/players/playback_speed.h"
#include "screens/players/media_session.h"

namespace vorn {

class VideoT : public ScreenBase {
 public:
  VideoT(engine::Scene& scene, AppContext& ctx);

  void setup() override;
  void update() override;
  void onDisable() override;
  bool wantsEveryFrame() const override { return true; }

  // ---- handlers ----
  void playVideo();
  void pauseVideo();
  void replayVideo();
  void stopVideo();
  void ChangeVideo(float value);
  void MoveVideo();
  void showControl();
  void hiddenControl();
  void videoVH();
  // The resume note's control: the video picked up where it was left starts from 0 instead.
  void startOver();

  // The video's shape until the stream tells its own (the school's clips are 16:9).
  static constexpr float kVideoAspect = 16.0f / 9.0f;

 private:
  void onVideoEvent(const platform::VideoEvent& e);
  // Hides the control bar in 5 s; a hide that was still pending is dropped first, so the
  // bar always stays 5 s after the latest reason to show it.
  void armHide();
  // Puts the video back to its beginning and keeps it playing.
  void restart();
  // Sets time, hour and mint from `seconds` and returns its time text.
  std::string timeFields(double seconds);
  void showPlayingFaces();
  // Space plays or pauses; Left and Right seek 5 s back or on.
  void desktopKeys();
  // The surface fitted upright to the screen (turned = false) or turned a quarter and
  // scaled to fit (turned = true).
  void placeSurface(bool turned);
  bool dragging() const;
  // Keeps where the video is, for the next time it is opened.
  void leaveVideo();

  // Layout objects.
  engine::Node& m_vPlayer;
  platform::VideoPlayback* vPlayer = nullptr;
  engine::Node& myText;
  engine::Node& videoTitle;
  engine::Node& m_loading;
  engine::Node& m_btnPlay;
  engine::Node& m_btnPause;
  engine::Node& m_imgControl;
  engine::Node& m_slider;
  engine::Node& m_textTime;
  engine::Node& text_Time;
  engine::Node& m_error;  // holds myText and the replay button of a failed video

 public:
  // ---- state (read by tests) ----
  std::string errorNet;
  int hour = 0;  // minutes of the time last written
  int mint = 0;  // seconds of the time last written
  float time = 0;
  float time_Count = 0;
  float time_Current = 0;
  bool isShow = false;
  bool isVideo = false;
  int controlFlag = 0;
  int controlVH = 0;

 private:
  std::unique_ptr<Rotate> spinner_;  // turns the indicator's spinner
  bool leaving_ = false;   // stopVideo has asked for the list screen
  bool turned_ = false;    // the surface is turned a quarter
  bool failed_ = false;    // the stream failed; replay opens it again
  bool endReached_ = false;  // the backend reported the end of the video
  bool endArmed_ = true;     // the next end of the video restarts it (once per end)
  int lastControlVH_ = -1;
  std::string clip_;  // the video's code in the viewing progress ("zuppysongs/A03")
  std::unique_ptr<ClipProgress> progress_;
  std::unique_ptr<ResumeNote> resumeNote_;
  double resumedAt_ = 0;           // where the video was picked up
  bool startOverPending_ = false;  // start over asked before the video was prepared
  bool started_ = false;           // it played since the screen opened it
  double lastKept_ = 0;            // real time the position was last kept
  engine::Vec2 fittedFor_{-1, -1};  // screen size (pixels) the surface was last fitted for
  PlaybackSpeedControl speed_{files(), log(), find("m_speed"), find("m_speedText")};

  // The media keys and the desktop's media controls (player_media.cpp).
  void mediaFrame();
  void mediaAction(const platform::MediaAction& action);
  platform::MediaState mediaState();
  MediaSession media_{mediaControls()};
};

}  // namespace vorn
