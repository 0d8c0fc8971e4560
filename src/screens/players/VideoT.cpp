#include "screens/players/VideoT.h"

#include <algorithm>
#include <cmath>

#include "engine/runtime.h"
#include "engine/scene.h"
#include "platform/input.h"
#include "platform/log.h"
#include "platform/screen.h"
#include "screens/players/time_text.h"

namespace vorn {

namespace {

constexpr double kHideAfter = 5.0;  // seconds the control bar stays after playback or a tap

long wholeSeconds(double s) { return s > 0 ? static_cast<long>(std::trunc(s)) : 0; }

bool portrait(platform::Orientation o) {
  return o == platform::Orientation::Portrait || o == platform::Orientation::PortraitUpsideDown;
}

}  // namespace

VideoT::VideoT(engine::Scene& scene, AppContext& ctx)
    : ScreenBase(scene, ctx),
      m_vPlayer(need("m_vPlayer")),
      myText(need("myText")),
      videoTitle(need("videoTitle")),
      m_loading(need("m_loading")),
      m_btnPlay(need("m_btnPlay")),
      m_btnPause(need("m_btnPause")),
      m_imgControl(need("m_imgControl")),
      m_slider(need("m_slider")),
      m_textTime(need("m_textTime")),
      text_Time(need("text_Time")),
      m_error(need("m_error")) {
  if (engine::Node* spinner = m_loading.find("m_spinner")) spinner_ = std::make_unique<Rotate>(*spinner);
  if (engine::Node* note = find("m_resumeNote"))
    resumeNote_ = std::make_unique<ResumeNote>(*note, needChild(*note, "m_resumeText"), needChild(*note, "m_startOver"));
  handler("playVideo", &VideoT::playVideo);
  handler("pauseVideo", &VideoT::pauseVideo);
  handler("replayVideo", &VideoT::replayVideo);
  handler("stopVideo", &VideoT::stopVideo);
  handler("ChangeVideo", &VideoT::ChangeVideo);
  handler("MoveVideo", &VideoT::MoveVideo);
  handler("showControl", &VideoT::showControl);
  handler("hiddenControl", &VideoT::hiddenControl);
  handler("videoVH", &VideoT::videoVH);
  handler("startOver", &VideoT::startOver);
  handler("hideResumeNote", [this] {
    if (resumeNote_) resumeNote_->Hide();
  });
  handler(PlaybackSpeedControl::kHandler, [this] { speed_.cycle(); });
}

void VideoT::setup() {
  screen().setSleepNever(true);
  m_loading.show();
  placeSurface(false);
  log().info("screen: " + std::to_string(screen().width()) + " x " + std::to_string(screen().height()) + " pixels");
  screen().setAutoRotation(true);
  videoTitle.setText("");

  errorNet = texts().errorNet;
  myText.setText("");
  m_error.hide();

  vPlayer = &createVideo([this](const platform::VideoEvent& e) { onVideoEvent(e); });
  vPlayer->setSkipOnDrop(true);
  speed_.attach([this](double speed) { vPlayer->setSpeed(speed); });
  setVideoOutput(*vPlayer, &m_vPlayer);
  m_slider.setValue(0);
  log().info("books.tsVideoUrl: " + books.tsVideoUrl);
  vPlayer->setUrl(books.tsVideoUrl);
  // Picked up where it was left, if it was: where playback begins, before it is asked for.
  clip_ = mediaCode(books.tsVideoUrl, 2);
  progress_ = std::make_unique<ClipProgress>(files(), log(), device(), player.uid);
  resumedAt_ = progress_->ResumeAt(clip_);
  context().state.progress = ProgressData{};
  context().state.progress.clip = clip_;
  context().state.progress.resumeFrom = resumedAt_;
  if (resumedAt_ > 0) vPlayer->setTime(resumedAt_);
  if (resumeNote_) {
    if (resumedAt_ > 0) {
      resumeNote_->Show(resumedAt_, texts());
      invoke("hideResumeNote", ResumeNote::kShownFor);
    } else {
      resumeNote_->Hide();
    }
  }
  lastKept_ = realTime();
  vPlayer->prepare();
  vPlayer->play();

  isShow = true;
  isVideo = true;
  m_btnPlay.hide();
}

void VideoT::update() {
  if (!vPlayer || leaving_) return;
  mediaFrame();
  if (leaving_) return;
  if (spinner_) spinner_->Update(deltaTime());
  if (fittedFor_.x != static_cast<float>(screen().width()) || fittedFor_.y != static_cast<float>(screen().height()))
    placeSurface(turned_);  // a resized window

  const bool prepared = vPlayer->isPrepared();
  const bool playing = prepared && vPlayer->isPlaying();

  // The length, once per start or replay, from the prepared clip.
  if (playing && isShow) {
    const double length = vPlayer->length();
    m_slider.setMaxValue(static_cast<float>(length));
    m_textTime.setText(timeFields(length));
    isShow = false;
  }

  // While the stream waits for data the indicator says so; playing, it goes.
  if (vPlayer->isBuffering() && !failed_) m_loading.show();
  else if (playing) m_loading.hide();
  if (playing) {
    started_ = true;
    if (realTime() - lastKept_ >= 10.0) leaveVideo();  // now and then, not only when left
    if (m_imgControl.activeSelf() && controlFlag == 0) {
      armHide();
      controlFlag = 1;
    }
  }

  // The last whole second of the video starts it again from the beginning, also when it is
  // paused there. Only a measured clip has a last second: before that the slider's
  // maximum is the layout's and says nothing about the video.
  if (prepared && !isShow && !failed_) {
    const bool inLastSecond = wholeSeconds(vPlayer->time()) == wholeSeconds(m_slider.maxValue());
    if (!inLastSecond && !endReached_) endArmed_ = true;
    if (endArmed_ && (inLastSecond || endReached_)) {
      restart();
      return;
    }
  }
  endReached_ = false;

  if (isVideo) {
    time_Count += static_cast<float>(deltaTime());
    if (time_Count - time_Current >= 1.0f) {
      if (!dragging()) m_slider.setValue(static_cast<float>(vPlayer->time()));
      time_Current = time_Count;
    }
  }
  text_Time.setText(timeFields(vPlayer->time()));

  if (input().keyDown(platform::Key::Back)) {
    stopVideo();
    return;
  }
  desktopKeys();

  controlVH = portrait(screen().orientation()) ? 1 : 0;
  if (lastControlVH_ >= 0 && controlVH != lastControlVH_) {
    // The device turned: the surface is fitted upright to the new screen.
    turned_ = false;
    placeSurface(false);
  }
  lastControlVH_ = controlVH;
}

void VideoT::restart() {
  if (progress_ && started_) progress_->Finished(clip_);
  vPlayer->setFrame(vPlayer->frameCount());
  vPlayer->stop();
  vPlayer->play();
  m_slider.setValue(static_cast<float>(vPlayer->time()));
  endArmed_ = false;
  endReached_ = false;
  // It plays on from the beginning, so the faces say so even when it was paused.
  if (!isVideo) {
    showPlayingFaces();
    isVideo = true;
    controlFlag = 0;
  }
}

void VideoT::onVideoEvent(const platform::VideoEvent& e) {
  using K = platform::VideoEvent::Kind;
  switch (e.kind) {
    case K::Prepared:
      log().info("video prepared: " + std::to_string(vPlayer->length()) + " s");
      // Started over before the video was there, or picked up at a place it does not
      // reach (replaced by a shorter one): from the beginning.
      if (startOverPending_ || (resumedAt_ > 0 && resumedAt_ >= vPlayer->length() - WatchProgress::kEndMargin)) {
        startOverPending_ = false;
        resumedAt_ = 0;
        vPlayer->setTime(0);
      }
      break;
    case K::Error:
      log().info("video error: " + e.message);
      failed_ = true;
      m_loading.hide();
      if (resumeNote_) resumeNote_->Hide();
      myText.setText(errorNet);
      m_error.show();
      m_btnPlay.show();
      m_btnPause.hide();
      isVideo = false;
      cancelInvoke("hiddenControl");
      m_imgControl.show();
      break;
    case K::EndReached:
      // A backend that stops at the very end of a clip whose length is a whole number of
      // seconds never shows its last second: its end counts as the last second. An end
      // reported long before the clip's end (a seek to the end being undone) does not.
      if (vPlayer->isPrepared() && !isShow && vPlayer->time() >= m_slider.maxValue() - 1.0) endReached_ = true;
      break;
    case K::SeekCompleted:
    case K::Started:
      break;
  }
}

// ---- handlers ----

void VideoT::playVideo() {
  if (failed_) {
    replayVideo();  // a failed stream has nothing to resume: open it again
    return;
  }
  controlFlag = 0;
  showPlayingFaces();
  isVideo = true;
  vPlayer->play();
  m_slider.setValue(static_cast<float>(vPlayer->time()));
}

void VideoT::pauseVideo() {
  m_btnPlay.show();
  m_btnPause.hide();
  isVideo = false;
  vPlayer->pause();
  leaveVideo();
}

void VideoT::replayVideo() {
  controlFlag = 0;
  m_loading.show();
  showPlayingFaces();
  isShow = true;
  isVideo = true;
  m_slider.setValue(0);
  endReached_ = false;
  if (failed_) {
    failed_ = false;
    m_error.hide();
    myText.setText("");
    vPlayer->setUrl(books.tsVideoUrl);
    vPlayer->prepare();
  } else {
    vPlayer->stop();
  }
  vPlayer->play();
}

void VideoT::desktopKeys() {
  const auto& in = input();
  if (in.keyDown(platform::Key::Space)) {
    if (m_btnPause.activeSelf()) pauseVideo();
    else playVideo();
  }
  speed_.keys(in);
  for (const auto& [key, step] : {std::pair{platform::Key::Left, -5.0}, std::pair{platform::Key::Right, 5.0}}) {
    if (!in.keyDown(key) || failed_ || !vPlayer->isPrepared()) continue;
    // Never past the last whole second: that one starts the video again.
    const double last = std::max(0.0, static_cast<double>(wholeSeconds(m_slider.maxValue())) - 1);
    ChangeVideo(static_cast<float>(std::clamp(vPlayer->time() + step, 0.0, last)));
    m_slider.setValue(static_cast<float>(vPlayer->time()));
  }
}

void VideoT::stopVideo() {
  if (leaving_) return;
  leaveVideo();
  leaving_ = true;
  // The surface lets go of the pictures before the screen goes.
  setVideoOutput(*vPlayer, nullptr);
  vPlayer->stop();
  loadScene(books.playPage.empty() ? "SelectMain" : books.playPage);
}

void VideoT::ChangeVideo(float value) {
  if (!vPlayer->isPrepared()) return;
  vPlayer->setTime(static_cast<double>(wholeSeconds(value)));
  text_Time.setText(timeFields(vPlayer->time()));
}

void VideoT::MoveVideo() { ChangeVideo(m_slider.value()); }

void VideoT::showControl() {
  m_imgControl.show();
  armHide();
}

void VideoT::hiddenControl() {
  if (m_btnPause.activeSelf()) m_imgControl.hide();
}

void VideoT::onDisable() {
  // Left some other way than by stopVideo (which kept the place before it stopped).
  if (!leaving_) leaveVideo();
  context().state.progress = ProgressData{};
}

void VideoT::leaveVideo() {
  lastKept_ = realTime();
  if (!progress_ || !vPlayer || !started_) return;
  progress_->Left(clip_, vPlayer->time(), vPlayer->length());
}

void VideoT::startOver() {
  cancelInvoke("hideResumeNote");
  if (resumeNote_) resumeNote_->Hide();
  context().state.progress.resumeFrom = 0;
  resumedAt_ = 0;
  if (failed_) return;  // replay opens it again from the beginning
  if (vPlayer->isPrepared()) {
    ChangeVideo(0);
    m_slider.setValue(0);
  } else {
    vPlayer->setTime(0);
    startOverPending_ = true;
  }
}

void VideoT::videoVH() {
  turned_ = !turned_;
  placeSurface(turned_);
}

// ---- helpers ----

void VideoT::armHide() {
  cancelInvoke("hiddenControl");
  invoke("hiddenControl", kHideAfter);
}

void VideoT::showPlayingFaces() {
  m_btnPlay.hide();
  m_btnPause.show();
}

std::string VideoT::timeFields(double seconds) {
  time = static_cast<float>(seconds);
  const long s = wholeSeconds(seconds);
  hour = static_cast<int>(s / 60);
  mint = static_cast<int>(s % 60);
  return shortTimeText(seconds);
}

void VideoT::placeSurface(bool turned) {
  const int w = screen().width(), h = screen().height();
  fittedFor_ = {static_cast<float>(w), static_cast<float>(h)};
  // The canvas is as wide as the layout and has the screen's shape.
  const float r = w > 0 && h > 0 ? static_cast<float>(w) / static_cast<float>(h) : kVideoAspect;
  const float cw = scene().runtime().canvasSize().x;
  const float ch = cw / r;
  const float a = kVideoAspect;
  const float sw = r >= a ? ch * a : cw;
  const float sh = r >= a ? ch : cw / a;
  m_vPlayer.setAnchor(engine::Anchor::Center);
  m_vPlayer.setPosition({0, 0});
  m_vPlayer.setSize({sw, sh});
  if (turned) {
    // A quarter turn swaps the surface's width and height on the screen.
    const float s = std::min(cw / sh, ch / sw);
    m_vPlayer.setRotation(90);
    m_vPlayer.setScale({s, s, s});
  } else {
    m_vPlayer.setRotation(0);
    m_vPlayer.setScale({1, 1, 1});
  }
}

bool VideoT::dragging() const { return scene().pointer.dragging == &m_slider; }

}  // namespace vorn
