#pragma once
// "MoviePlayer/Scenes/VideoPlayer": the book video playlist player. It builds a playlist
// of the 20 lesson clips of a unit from the chosen page on, streams them one after the
// other by the loop mode, keeps the time slider and time text in step with playback,
// switches between windowed and full-screen pictures, reports every clip it sets up to
// the server (`saveRecord`) and runs the players' sign-in check.
//
// Its parts, each in its own file: UIEvents (the control handlers), IdleManager (hides
// the controls in full-screen mode), SoundIconManager (volume icon), Rotate (spinner),
// ShuffleRounds (what shuffle remembers). The player owns them and hands each of them
// itself; `instance` only names the screen's controller.
//
// A clip that fails to play (no connection, a broken stream, a refused certificate)
// shows the edition's network text over the video with a retry button; retrying (or Play,
// or Space) opens the clip again and resumes where it had got to, as the same viewing: the
// server is not told of it a second time.
//
// Shuffle draws the clip that follows from those of the unit not yet played in the round
// (the device's uniform random integer); Previous then goes back through the clips played.
//
// The media keys act as the play, next, previous and stop buttons; the desktop's media
// controls see the clip and may ask for the same, and seek while a clip plays.
//
// Two additions for learners, each in a file of its own: the sentence repeat (ABRepeat,
// ab_repeat.h: the A-B button and the L key) and picking a clip up where it was left
// (ClipProgress and ResumeNote, clip_progress.h), which also marks a clip played to its
// end as watched. Without their layout objects they stay off.

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/fade_animator.h"
#include "platform/input.h"
#include "platform/video.h"
#include "screens/base/screen_base.h"
#include "screens/frame/login_check.h"
#include "screens/players/ab_repeat.h"
#include "screens/players/clip_progress.h"
#include "screens/players/IdleManager.h"
#include "screens/players/playback_speed.h"
#include "screens/players/media_session.h"
#include "screens/players/Rotate.h"
#include "screens/players/shuffle_rounds.h"
#include "screens/players/SoundIconManager.h"
#include "screens/players/UIEvents.h"

namespace vorn {

struct MyVideoClip {
  enum class Type { BUILT_IN = 0, URL = 1 };
  bool showContents = true;
  std::string url;
  Type type = Type::URL;
};

class VideoManager : public ScreenBase {
 public:
  static constexpr int kPlaylistLength = 20;

  VideoManager(engine::Scene& scene, AppContext& ctx);
  ~VideoManager() override;
  // The screen's controller: the first one built registers itself until it ends.
  static VideoManager* instance;

  void setup() override;
  void update() override;
  void onDisable() override;
  // Every frame, except while a clip plays on a playback that brings a frame with each
  // of its pictures and positions and nothing else on the screen moves.
  bool wantsEveryFrame() const override;

  // ---- operations ----
  void PlayVideoClip();
  void PauseVideoClip();
  void StopVideoClip();
  void PlayVideoClipAtTime(long time);
  void NextVideoClip();
  void PreviousVideoClip();
  void SetUpVideoClip(int index, bool playClip);
  void SetUpRandomVideoClip();
  int GetRandomVideoClipIndex();
  void MuteVideoClip();
  void UnMuteVideoClip();
  void ToggleLoop();
  void SetLoopIcon();
  void ToggleShuffle();
  void SetShuffleIcon();
  void ToggleFullScreen();
  void SetUpFullScreenMode();
  void OnAssignVideoClip(float videoClipLength);
  void SetTextTime(float time, const std::string& totalTime);
  void ShowLoadingPanel();
  void HideLoadingPanel();
  void VideoPlayerEndReached();
  // Sets the current clip up again after a playback error and resumes where it had got to.
  void RetryVideoClip();
  // The sentence repeat's button (and the L key): point A, point B, off.
  void ABRepeatButtonEvent();
  // The resume note's control: the clip picked up where it was left starts from 0 instead.
  void StartOverButtonEvent();
  const ABRepeat& abRepeat() const { return abRepeat_; }

  bool IsPlaying() const { return videoPlayer && videoPlayer->isPlaying(); }
  // The network text and the retry button show: the current clip failed.
  bool ShowingError() const { return m_error->activeSelf(); }
  bool Interrupted() const { return interrupted; }
  bool Muted() const { return muted; }

  // ---- for the parts ----
  const std::string& PlayPage() const { return books.playPage; }
  void Leave(const std::string& scene) { loadScene(scene); }
  platform::Point pointerPosition() const { return input().pointerPosition(); }
  bool anyKeyDown() const { return input().anyKeyDown(); }
  bool pointerHeld() const { return input().pointerHeld(); }
  void scheduleIdle(double seconds) { invoke("SetIdle", seconds); }
  void cancelIdle() { cancelInvoke("SetIdle"); }

  // ---- state (layout values and what the code sets) ----
  std::vector<MyVideoClip> videoClips;
  int currentClipIndex = 0;
  bool playOnStart = true;
  bool clickBeganOnVideoSlider = false;
  bool fullScreen = false;
  bool allowControls = true;
  int loopNum = 0;
  std::string loopName;
  std::array<std::string, 50> bookpagename;
  std::array<std::string, 50> videoname;
  std::string bookclassname;
  std::string loopNone, loopOne, loopAll;
  bool videoSliderFollowEnabled = true;
  float currentVideoClipLength = 0;
  std::string totalTime = "00:00";
  bool shuffle = false;

  // Layout objects.
  engine::Node* videoRawImage;
  engine::Node* soundLevelSlider;
  engine::Node* videoSlider;
  engine::Node* videoClipNumber;
  engine::Node* videoTimeText;
  engine::Node* loopButtonImage;
  engine::Node* shuffleButtonImage;
  engine::Node* soundButtonImage;
  engine::Node* playButtonImage;
  engine::Node* loadingPanel;  // may be absent
  engine::Node* tvImage;       // may be absent
  engine::Node* background;    // may be absent
  engine::Node* mainCamera;    // the full-window video object; may be absent
  engine::Node* controls;
  engine::Node* m_error;       // the network text and the retry button
  std::array<std::string, 4> soundVolumeIcons;
  std::array<std::string, 3> loopIcons;
  std::array<std::string, 2> shuffleIcons;
  std::string playIcon, pauseIcon;

  platform::VideoPlayback* videoPlayer = nullptr;
  LoginCheck loginCheck{*this};

 private:
  void OnVideoPrepared();
  void PrepareCompleted();
  void SeekCompleted();
  void ErrorReceived(const std::string& message);
  void onVideoEvent(const platform::VideoEvent& e);
  void sendSaveRecord();
  // Loads playlist entry `index` without reporting it, to start at `startAt` seconds (a
  // clip picked up where it was left); false for an index outside the list.
  bool openVideoClip(int index, bool playClip, double startAt = 0);
  // Keeps where the current clip is, for the next time it is opened.
  void LeaveClip();
  void ClearABRepeat();
  void ShowABRepeat();
  ProgressData& shown() { return context().state.progress; }
  // The current clip is over (its end, or a seek to it): what follows by loop mode and shuffle.
  void ClipEnded();
  // The unit code and start page from the hand-over fields; nullopt for codes that name
  // no clip of the books.
  std::optional<std::pair<std::string, int>> startClip();
  void desktopKeys();

  bool interrupted = false;
  bool muted = false;
  bool preparing_ = false;       // a prepare() is pending for the current address
  bool showingBuffer_ = false;   // the loading panel is up because playback waits for data
  bool seeking_ = false;
  bool started_ = false;         // the current clip played since it was set up
  double resumeAt_ = 0;          // where a retry resumes
  ShuffleRounds shuffleRounds_{kPlaylistLength};
  ABRepeat abRepeat_;
  bool backendLoops_ = false;     // the playback loops the span by itself
  std::unique_ptr<ABRepeatBar> abBar_;
  std::unique_ptr<ClipProgress> progress_;
  std::unique_ptr<ResumeNote> resumeNote_;
  double resumedAt_ = 0;          // where the current clip was picked up
  bool startOverPending_ = false; // start over asked before the clip was prepared
  double lastKept_ = 0;           // real time the position was last kept
  bool leaving_ = false;
  float lastVolume_ = -1;
  double lastReal_ = -1;

  UIEvents uiEvents_{*this};
  std::unique_ptr<engine::FadeAnimator> controlsAnimator_;
  std::unique_ptr<IdleManager> idleManager_;
  std::unique_ptr<SoundIconManager> soundIconManager_;
  std::unique_ptr<Rotate> rotate_;
  PlaybackSpeedControl speed_{files(), log(), find("m_speed"), find("m_speedText")};

  // The media keys and the desktop's media controls (player_media.cpp).
  void mediaFrame();
  void mediaAction(const platform::MediaAction& action);
  platform::MediaState mediaState();
  MediaSession media_{mediaControls()};
};

}  // namespace vorn
