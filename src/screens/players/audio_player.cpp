#include "screens/players/audio_player.h"

#include <algorithm>
#include <cmath>

#include "core/request_frame.h"
#include "core/transport_texts.h"
#include "engine/scene.h"
#include "platform/input.h"
#include "platform/log.h"
#include "screens/players/disc_turn.h"
#include "screens/players/time_text.h"

namespace vorn {

AudioPlayerScreen::AudioPlayerScreen(engine::Scene& scene, AppContext& ctx, const AudioPlayerSpec& spec)
    : FramedScreen(scene, ctx),
      row_(spec),
      loginCheck_(*this),
      aPlayer(createAudio()),
      m_loading(find("m_loading")),
      m_btnPlay(need("m_btnPlay")),
      m_btnPause(need("m_btnPause")),
      m_btnPausePlay(need("m_btnPausePlay")),
      m_imgLoading(need("m_imgLoading")),
      m_slider(need("m_slider")),
      text_Time(need("text_Time")),
      text_Count(need("text_Count")),
      m_scroll_content(need("m_scroll_content")),
      tr(nullptr) {
  handler("playAudio", &AudioPlayerScreen::playAudio);
  handler("playAudioAll", &AudioPlayerScreen::playAudioAll);
  handler("pauseVideo", &AudioPlayerScreen::pauseVideo);
  handler("pausePlayVideo", &AudioPlayerScreen::pausePlayVideo);
  handler("stopVideo", &AudioPlayerScreen::stopVideo);
  handler("replayVideo", &AudioPlayerScreen::replayVideo);
  handler("CheckIsLogin", &AudioPlayerScreen::CheckIsLogin);
  handler(PlaybackSpeedControl::kHandler, [this] { speed_.cycle(); });
  if (engine::Node* caption = find("m_speedCaption")) caption->setText(texts().speedCaption);
  speed_.attach([this](double speed) { aPlayer.setSpeed(speed); });
}

double AudioPlayerScreen::audioFrameDelay() const {
  if (!tr || !isShow) return 1.0 / DiscTurn::kMaxPictures;
  return DiscTurn::secondsToNextPicture(tr->rotation(), -speedZ, tr->rotationStep());
}

void AudioPlayerScreen::readUnit(int book, int unit) {
  tr = &m_imgLoading;
  tr->setRotationStep(DiscTurn::stepFor(speedZ));
  bookNo = book;
  bookPage = unit;
  validUnit_ = row_.validUnit(bookNo, bookPage);
  const std::vector<std::string> tracks = validUnit_ ? row_.tracks(bookNo, bookPage) : std::vector<std::string>{};
  bookAudioNumber = static_cast<int>(tracks.size());
  layoutTracks(tracks);
  progress_ = std::make_unique<ClipProgress>(files(), log(), device(), player.uid);
  showWatchMarks();
}

std::string AudioPlayerScreen::trackCode(int k) const {
  return mediaCode(row_.address({books.videoUrl, settings.phonicsBaseUrl, bookNo, bookPage}, k), 3);
}

void AudioPlayerScreen::showWatchMarks() {
  if (!progress_) return;
  std::vector<MarkedButton> marks;
  for (int k = 1; k <= bookAudioNumber; ++k) marks.push_back({trackButton(k), trackCode(k)});
  context().state.progress = ProgressData{};
  context().state.progress.watched = ShowWatchMarks(*progress_, marks);
}

void AudioPlayerScreen::onDisable() {
  FramedScreen::onDisable();
  context().state.progress = ProgressData{};
}

void AudioPlayerScreen::resetFlags() {
  isPause = false;
  isPlayAll = false;
  isShow = true;
}

void AudioPlayerScreen::sendRecord() {
  // Numbers the course pages cannot hand over name no course: nothing is recorded.
  if (!validUnit_) return;
  const std::string url =
      endpoint() + protocol::saveRecordQuery(settings.sharedKey, player.uid, app.deviceId, row_.courseName(bookNo, bookPage));
  loginCheck_.send(url);
}

std::string AudioPlayerScreen::trackFailureText(const engine::TrackRequest& www, const std::string& language) {
  // A reply that arrived but is no playable MP3 is named as such; the rest by its kind.
  if (www.status() >= 200 && www.status() <= 299 && www.failure() == platform::HttpFailure::Other)
    return language == "tw" ? "音訊檔案無法播放" : "音频文件无法播放";
  return transportErrorText(www.failure(), www.status(), language);
}

void AudioPlayerScreen::playAudio(int audiono) {
  isPlayAll = false;
  playAudioUrl(audiono);
}

void AudioPlayerScreen::playAudioAll() {
  isPlayAll = true;
  playAudioUrl(1);
}

void AudioPlayerScreen::playAudioUrl(int audiono) {
  if (audiono < 1 || audiono > bookAudioNumber) return;  // no such track on this unit
  if (isPlayAll && row_.playAllScroll) {
    const float v = row_.playAllScroll(audiono);
    if (v >= 0) {
      if (engine::Node* view = find("m_scroll_view")) view->setNormalizedPosition({0.5f, v});
    }
  }
  audioPlayNo = audiono;
  m_btnPlay.hide();
  m_btnPause.show();
  m_btnPausePlay.hide();
  aPlayer.stop();
  heard_ = false;
  bookAudioNo = audiono;
  // A new track starts unpaused; a pause while it downloads holds until it arrives.
  isPause = false;
  const std::string url = row_.address({books.videoUrl, settings.phonicsBaseUrl, bookNo, bookPage}, audiono);
  showPlay(audiono);
  // Only the latest request plays: the older download stops here.
  if (download_) download_->cancel();
  download_ = trackLoader().load(url);
  showLoading(audiono, std::nullopt);
  startRoutine(WaitForRequestAudio(download_, audiono, ++generation_));
}

engine::Routine AudioPlayerScreen::WaitForRequestAudio(std::shared_ptr<engine::TrackRequest> www, int audiono,
                                                       unsigned generation) {
  co_await *www;
  if (generation != generation_ || www->cancelled()) co_return;  // a newer track was asked for
  download_.reset();
  hideLoading();
  if (!www->error().empty()) {
    log().info("WWW Error: " + www->error());
    app.isError = 1;
    app.isErrorMsg = trackFailureText(*www, app.language);
    loadScene("Login");
    co_return;
  }
  aClip = www->audioClip();
  clipTrack_ = audiono;
  aPlayer.setClip(aClip);
  aPlayer.play();
  // The face said "paused" while it loaded: the track starts paused.
  if (isPause) aPlayer.pause();
}

void AudioPlayerScreen::showPlay(int audiono) { markTrack(audiono); }

void AudioPlayerScreen::pauseVideo() {
  m_btnPausePlay.show();
  m_btnPause.hide();
  isPause = true;
  aPlayer.pause();
}

void AudioPlayerScreen::pausePlayVideo() {
  m_btnPausePlay.hide();
  m_btnPause.show();
  aPlayer.unPause();
  isPause = false;
}

void AudioPlayerScreen::stopVideo() {
  m_btnPlay.show();
  m_btnPause.hide();
  m_btnPausePlay.hide();
  // A track still downloading would otherwise start after the stop.
  if (download_) download_->cancel();
  download_.reset();
  hideLoading();
  aPlayer.stop();
  heard_ = false;
  isPause = false;
  text_Time.setText("0:00");
  text_Count.setText("0:00");
  showPlay(0);
  m_slider.setMaxValue(0);
  m_slider.setValue(0);
  isPlayAll = false;
}

void AudioPlayerScreen::replayVideo() {
  // Restarts the current track from its beginning and marks its row, whether it is
  // paused, ended on its own or was the track play-all came back to; the loading panel
  // shows until it plays.
  if (bookAudioNo < 1 || bookAudioNo > bookAudioNumber) return;
  if (m_loading) m_loading->show();
  m_btnPause.show();
  m_btnPlay.hide();
  m_btnPausePlay.hide();
  isShow = true;
  m_slider.setValue(0);
  showPlay(bookAudioNo);
  if (download_) {
    isPause = false;  // the track being fetched plays from 0 when it arrives
    return;
  }
  if (aClip && clipTrack_ == bookAudioNo) {
    isPause = false;
    aPlayer.play();
  } else {
    // The clip on the output is another track's (play-all came back to track 1), or
    // there is none yet.
    playAudioUrl(bookAudioNo);
  }
}

void AudioPlayerScreen::showLoading(int audiono, const std::optional<platform::HttpProgress>& p) {
  if (loadingShown_ != audiono) hideLoading();
  engine::Node* button = trackButton(audiono);
  engine::Node* text = button ? button->child("textLoading") : nullptr;
  if (!text) return;
  loadingShown_ = audiono;
  std::string t = "…";
  if (p && p->total > 0) {
    const auto pct = std::min<std::uint64_t>(100, p->received * 100 / static_cast<std::uint64_t>(p->total));
    t = std::to_string(pct) + "%";
  }
  text->setText(t);
  text->show();
}

void AudioPlayerScreen::hideLoading() {
  if (loadingShown_ == 0) return;
  if (engine::Node* button = trackButton(loadingShown_))
    if (engine::Node* text = button->child("textLoading")) text->hide();
  loadingShown_ = 0;
}

void AudioPlayerScreen::update() {
  FramedScreen::update();
  if (input().keyDown(platform::Key::Space)) {
    if (aPlayer.isPlaying() || (download_ && !isPause)) pauseVideo();
    else if (isPause) pausePlayVideo();
    else if (bookAudioNumber > 0) playAudio(bookAudioNo > 0 ? bookAudioNo : 1);
  }
  speed_.keys(input());
  mediaFrame();

  time = m_slider.maxValue();
  time1 = m_slider.value();
  const bool playing = aPlayer.isPlaying();
  if (playing && isShow) {
    if (tr) tr->setRotation(std::fmod(tr->rotation() - speedZ * static_cast<float>(deltaTime()), 360.0f));
    const double length = aPlayer.clip() ? aPlayer.clip()->length() : 0;
    m_slider.setMaxValue(static_cast<float>(length));
    m_slider.setValue(static_cast<float>(aPlayer.time()));
    time = m_slider.maxValue();
    text_Count.setText(shortTimeText(time));
    hour = static_cast<int>(time) / 60;
    mint = static_cast<int>(time) % 60;
    time1 = m_slider.value();
    text_Time.setText(shortTimeText(time1));
    if (m_loading) m_loading->hide();
  }
  if (download_) showLoading(bookAudioNo, download_->progress());

  // While a track is fetched the slider still shows the track before it: no end test.
  // A track that ran out on its own has ended even when its last shown position lies in
  // the whole second before its length (a 3.01 s track last shown at 2.995 s), which the
  // position test alone would never count.
  const bool ranOut = heard_ && !playing && !aPlayer.isPaused();
  heard_ = playing;
  if (!download_ && !playing && (ranOut || row_.ended(time, time1))) {
    endOfTrack();
    return;
  }
  loginCheck_.frameStep(playing);
}

void AudioPlayerScreen::endOfTrack() {
  // The track whose clip was heard to its end.
  if (progress_ && clipTrack_ >= 1 && clipTrack_ <= bookAudioNumber) {
    progress_->Finished(trackCode(clipTrack_));
    showWatchMarks();
  }
  if (!isPlayAll) {
    stopVideo();
    return;
  }
  ++bookAudioNo;
  if (bookAudioNo > bookAudioNumber) {
    bookAudioNo = 1;
    stopVideo();
    isPlayAll = false;
    return;
  }
  aPlayer.stop();
  m_slider.setMaxValue(0);
  m_slider.setValue(0);
  time = time1 = 0;
  playAudioUrl(bookAudioNo);
}

}  // namespace vorn
