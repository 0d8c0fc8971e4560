// What each player shows the desktop's media controls and how it takes their actions and
// the media keys: through the handlers its own buttons call.
//
// Audio players: play/pause as Space, stop as the stop button; next and previous play
// the neighbouring track of the unit as a tap on its row does, and go on with play-all
// when it is on. A unit's first track has no previous, its last no next.
// Book video player: the play, stop, next and previous buttons (next follows the loop
// mode, as the button does; the desktop is offered next only where it changes the
// clip); seeking as the arrow keys, while a clip plays.
// Single-video player: play/pause; stop is its back control, which ends playback and
// returns to the list; seeking as the arrow keys; no next or previous video.
#include <algorithm>
#include <cmath>

#include "screens/players/VideoManager.h"
#include "screens/players/VideoT.h"
#include "screens/players/audio_player.h"

namespace vorn {

namespace {

using Kind = platform::MediaAction::Kind;
using Status = platform::MediaState::Status;

std::int64_t micros(double seconds) {
  return std::isfinite(seconds) && seconds > 0 ? static_cast<std::int64_t>(std::llround(seconds * 1e6)) : 0;
}

// Where a seek or a new position asks playback to go, in seconds.
double targetSeconds(const platform::MediaAction& a, double now) {
  const double to = a.kind == Kind::Seek ? now + static_cast<double>(a.micros) / 1e6 : static_cast<double>(a.micros) / 1e6;
  return std::max(0.0, to);
}

}  // namespace

// ---- the audio players ----

void AudioPlayerScreen::mediaFrame() {
  for (const auto& a : media_.actions(input())) mediaAction(a);
  media_.publish(mediaState());
}

platform::MediaState AudioPlayerScreen::mediaState() {
  platform::MediaState s;
  const bool fetching = download_ != nullptr;
  if (aPlayer.isPlaying() || (fetching && !isPause)) s.status = Status::Playing;
  else if (isPause) s.status = Status::Paused;
  if (bookAudioNo >= 1 && bookAudioNo <= bookAudioNumber) {
    s.trackKey = "track_" + std::to_string(bookAudioNo);
    s.album = row_.courseName(bookNo, bookPage);
    engine::Node* button = trackButton(bookAudioNo);
    engine::Node* text = button ? button->child("Text") : nullptr;
    // The advance lists show titles; the phonics buttons show pictures of theirs.
    s.title = text && !text->text().empty() ? text->text() : s.album + " - " + std::to_string(bookAudioNo);
    if (aClip && clipTrack_ == bookAudioNo && !fetching) {
      s.lengthMicros = micros(aClip->length());
      s.positionMicros = micros(aPlayer.time());
    }
  }
  s.canPlay = bookAudioNumber > 0;
  s.canPause = s.status == Status::Playing;
  s.canGoNext = std::max(bookAudioNo, 0) < bookAudioNumber;
  s.canGoPrevious = bookAudioNo > 1 && bookAudioNo <= bookAudioNumber;
  return s;
}

void AudioPlayerScreen::playTrackFromMedia(int track) {
  if (track < 1 || track > bookAudioNumber) return;
  // Play-all goes on from there; otherwise as a tap on the track's row.
  if (isPlayAll) playAudioUrl(track);
  else playAudio(track);
}

void AudioPlayerScreen::mediaAction(const platform::MediaAction& a) {
  const bool going = aPlayer.isPlaying() || (download_ && !isPause);
  switch (a.kind) {
    case Kind::Play:
    case Kind::Pause:
    case Kind::PlayPause:
      if (a.kind == Kind::Play && going) return;
      if (a.kind == Kind::Pause && !going) return;
      if (going) pauseVideo();
      else if (isPause) pausePlayVideo();
      else if (bookAudioNumber > 0) playAudio(bookAudioNo > 0 ? bookAudioNo : 1);
      return;
    case Kind::Stop:
      stopVideo();
      return;
    case Kind::Next:
      playTrackFromMedia(std::max(bookAudioNo, 0) + 1);
      return;
    case Kind::Previous:
      playTrackFromMedia(bookAudioNo - 1);
      return;
    case Kind::Seek:
    case Kind::SetPosition:
      return;  // the progress slider only shows where a track is
  }
}

// ---- the book video player ----

void VideoManager::mediaFrame() {
  for (const auto& a : media_.actions(input())) {
    if (leaving_) return;
    mediaAction(a);
  }
  media_.publish(mediaState());
}

platform::MediaState VideoManager::mediaState() {
  platform::MediaState s;
  if (!videoPlayer) return s;
  const bool failed = m_error->activeSelf();
  if (!failed && !interrupted) s.status = Status::Playing;
  else if (!failed && videoPlayer->time() > 0) s.status = Status::Paused;
  s.trackKey = videoname[static_cast<size_t>(currentClipIndex)];
  s.title = videoClipNumber->text();
  s.album = bookclassname;
  s.lengthMicros = micros(currentVideoClipLength);
  s.positionMicros = micros(videoPlayer->time());
  s.canPlay = true;
  s.canPause = true;
  // The next button moves to another clip in loop mode 2 and in shuffle while clips of
  // the round are left; otherwise it stops or replays the clip.
  bool changes = loopNum == 2;
  if (shuffle && loopNum == 0) changes = !shuffleRounds_.Candidates(currentClipIndex).empty();
  s.canGoNext = changes;
  s.canGoPrevious = true;  // back through the clips played in shuffle, else from 0 again
  s.canSeek = !failed && IsPlaying() && !interrupted;
  return s;
}

void VideoManager::mediaAction(const platform::MediaAction& a) {
  switch (a.kind) {
    case Kind::Play:
      if (ShowingError() || (!IsPlaying() && interrupted)) uiEvents_.PlayButtonEvent();
      return;
    case Kind::Pause:
      if (IsPlaying() && !interrupted) PauseVideoClip();
      return;
    case Kind::PlayPause:
      uiEvents_.PlayButtonEvent();
      return;
    case Kind::Stop:
      uiEvents_.StopButtonEvent();
      return;
    case Kind::Next:
      uiEvents_.NextVideoButtonEvent();
      return;
    case Kind::Previous:
      uiEvents_.PreviousVideoButtonEvent();
      return;
    case Kind::Seek:
    case Kind::SetPosition:
      if (videoPlayer && IsPlaying() && !interrupted)
        PlayVideoClipAtTime(static_cast<long>(std::floor(targetSeconds(a, videoPlayer->time()))));
      return;
  }
}

// ---- the single-video player ----

void VideoT::mediaFrame() {
  for (const auto& a : media_.actions(input())) {
    if (leaving_) return;
    mediaAction(a);
  }
  media_.publish(mediaState());
}

platform::MediaState VideoT::mediaState() {
  platform::MediaState s;
  if (failed_) s.status = Status::Stopped;
  else s.status = m_btnPause.activeSelf() ? Status::Playing : Status::Paused;
  s.trackKey = "video";
  s.title = books.tsVideoName;
  const bool prepared = vPlayer && vPlayer->isPrepared();
  if (prepared && !isShow) s.lengthMicros = micros(m_slider.maxValue());
  s.positionMicros = vPlayer ? micros(vPlayer->time()) : 0;
  s.canPlay = true;
  s.canPause = true;
  s.canSeek = prepared && !failed_;
  return s;
}

void VideoT::mediaAction(const platform::MediaAction& a) {
  switch (a.kind) {
    case Kind::Play:
      if (!m_btnPause.activeSelf() || failed_) playVideo();
      return;
    case Kind::Pause:
      if (m_btnPause.activeSelf() && !failed_) pauseVideo();
      return;
    case Kind::PlayPause:
      if (m_btnPause.activeSelf()) pauseVideo();
      else playVideo();
      return;
    case Kind::Stop:
      stopVideo();
      return;
    case Kind::Next:
    case Kind::Previous:
      return;
    case Kind::Seek:
    case Kind::SetPosition: {
      if (failed_ || !vPlayer->isPrepared()) return;
      // Never past the last whole second: that one starts the video again.
      const double last = std::max(0.0, std::trunc(static_cast<double>(m_slider.maxValue())) - 1);
      ChangeVideo(static_cast<float>(std::min(targetSeconds(a, vPlayer->time()), last)));
      m_slider.setValue(static_cast<float>(vPlayer->time()));
      return;
    }
  }
}

}  // namespace vorn
