#pragma once
// The machinery of the two unit audio players ("PlayAAudio", "PlayPAudio"): download a
// track on a tap and play it, play all tracks in a row, the play control's three faces,
// the progress slider with its two time texts, the turning disc, the loading progress in
// the track's row, the unit record at start and the sign-in check while audio plays.
// One implementation; what differs between the players is a row (AudioPlayerSpec) and
// the way each lays out its track buttons.
//
// Only the latest track asked for plays: a newer tap cancels the older download. A pause
// while a track downloads holds: the track starts paused when it arrives. Space plays or
// pauses the current track; the media keys and the desktop's media controls play, pause,
// stop and move to the next or previous track of the unit. A track this account played to
// its end on this device carries the watched mark on its button (clip_progress.h).

#include <memory>
#include <string>
#include <vector>

#include "engine/track_loader.h"
#include "screens/frame/frame.h"
#include "screens/frame/login_check.h"
#include "screens/players/playback_speed.h"
#include "screens/players/media_session.h"
#include "screens/players/clip_progress.h"

namespace vorn {

// What the address rule of a player reads.
struct TrackAddressInputs {
  const std::string& videoUrl;     // books.videoUrl of the login reply
  const std::string& phonicsBase;  // the build's phonics audio base address
  int book;
  int unit;
};

struct AudioPlayerSpec {
  const char* scene;
  // Whether the course pages can hand over this book and unit; any other pair shows no
  // tracks and sends no record.
  bool (*validUnit)(int book, int unit);
  // What each track button shows, track 1 first (titles or images); empty: no tracks.
  std::vector<std::string> (*tracks)(int book, int unit);
  // Where track `track` of the unit is downloaded from.
  std::string (*address)(const TrackAddressInputs& in, int track);
  // The end-of-track test on the slider's maximum (`time`) and value (`time1`) as last
  // shown, asked while the output is not playing.
  bool (*ended)(double time, double time1);
  // The list's vertical scroll position for a track of play-all; < 0: the list does not
  // scroll.
  float (*playAllScroll)(int track);
  // The course name of the unit record (saveRecord's cname).
  std::string (*courseName)(int book, int unit);
};

class AudioPlayerScreen : public FramedScreen {
 public:
  AudioPlayerScreen(engine::Scene& scene, AppContext& ctx, const AudioPlayerSpec& spec);
  // Frames run while a track plays, each when the disc's drawn picture changes (the
  // slider and times follow in the same frames), and at once for the frame after the
  // output stops, which tells an end from a pause, and while a track downloads; a stopped
  // or paused player sleeps until the student does something.
  bool wantsEveryFrame() const override { return (heard_ && !aPlayer.isPlaying()) || download_ != nullptr; }
  double audioFrameDelay() const override;
  void update() override;
  void onDisable() override;

  void playAudio(int audiono);
  void playAudioAll();
  void pauseVideo();
  void pausePlayVideo();
  void stopVideo();
  void replayVideo();
  void CheckIsLogin() { loginCheck_.CheckIsLogin(); }

  // The text of a failed track download for the student, in the edition's language.
  static std::string trackFailureText(const engine::TrackRequest& www, const std::string& language);

 protected:
  // Set-up steps the players share, in the order each player calls them.
  void readUnit(int book, int unit);  // bookNo, bookPage, the track table
  void sendRecord();                  // the saveRecord request, once, for a valid unit
  void resetFlags();

  // How a player shows its tracks and marks the current one.
  virtual void layoutTracks(const std::vector<std::string>& tracks) = 0;
  virtual void markTrack(int audiono) = 0;
  // The track button of track k (1-based), for the loading progress; nullptr if none.
  virtual engine::Node* trackButton(int k) = 0;

  void playAudioUrl(int audiono);
  void showPlay(int audiono);
  engine::Routine WaitForRequestAudio(std::shared_ptr<engine::TrackRequest> www, int audiono, unsigned generation);

  const AudioPlayerSpec& row_;
  LoginCheck loginCheck_;

  platform::AudioSource& aPlayer;
  std::shared_ptr<platform::AudioClip> aClip;
  engine::Node* m_loading;  // optional
  engine::Node& m_btnPlay;
  engine::Node& m_btnPause;
  engine::Node& m_btnPausePlay;
  engine::Node& m_imgLoading;
  engine::Node& m_slider;
  engine::Node& text_Time;
  engine::Node& text_Count;
  engine::Node& m_scroll_content;
  engine::Node* tr;

  int bookNo = 0;
  int bookPage = 0;
  int bookAudioNo = 0;
  int bookAudioNumber = 0;
  int audioPlayNo = 0;
  float speedZ = 80;
  int hour = 0, mint = 0;
  double time = 0, time1 = 0;
  bool isPause = false, isPlayAll = false, isShow = false;
  bool validUnit_ = false;

 private:
  void showLoading(int audiono, const std::optional<platform::HttpProgress>& p);
  void hideLoading();
  void endOfTrack();
  // The track's code in the viewing progress: its address's path ("advance/B3/u9-12").
  std::string trackCode(int k) const;
  void showWatchMarks();
  std::unique_ptr<ClipProgress> progress_;
  std::shared_ptr<engine::TrackRequest> download_;  // the track being fetched, if any
  unsigned generation_ = 0;
  int clipTrack_ = 0;     // the track whose clip aClip holds
  int loadingShown_ = 0;  // the track whose row shows the loading progress
  bool heard_ = false;    // the output played in the last frame (an explicit stop clears it)
  PlaybackSpeedControl speed_{files(), log(), find("m_speed"), find("m_speedText")};

  // The media keys and the desktop's media controls (player_media.cpp).
  void mediaFrame();
  void mediaAction(const platform::MediaAction& action);
  platform::MediaState mediaState();
  void playTrackFromMedia(int track);
  MediaSession media_{mediaControls()};
};

}  // namespace vorn
