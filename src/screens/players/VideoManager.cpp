/*
 * Runs the lesson video player. setup turns the chosen page or calendar code into a playlist and
 * opens its first clip. Opening sets the address and the starting place and asks for preparation;
 * the Prepared event then brings the length and starts playback. Each frame, update carries the
 * clock to the slider and reads the clip's end off that slider, while seeks and errors report back
 * as events. These steps share preparing_, seeking_, started_ and interrupted, and openVideoClip
 * puts them back to their starting values for each clip.
 */
#include "screens/players/VideoManager.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/request_frame.h"
#include "platform/device.h"
#include "platform/log.h"
#include "platform/screen.h"
#include "screens/players/CommonUtil.h"

namespace vorn {

VideoManager* VideoManager::instance = nullptr;

namespace {

constexpr const char* kIdeographicSpace = "\u3000";

// Unit n (1 to 30) is the book letter A to F and the unit digit 1 to 5: 1 = "A1", 30 = "F5".
std::string unitCode(int bookno) {
  // Counting from 0 makes the division work: 12 becomes 11, 11 / 5 = 2 is "C" and 11 % 5 + 1 = 2,
  // so "C2". The caller has to keep bookno within 1 to 30.
  return std::string(1, static_cast<char>('A' + (bookno - 1) / 5)) + std::to_string((bookno - 1) % 5 + 1);
}

}  // namespace

// Nodes fetched with find may be missing from a layout, so their uses test the pointer first.
VideoManager::VideoManager(engine::Scene& scene, AppContext& ctx)
    : ScreenBase(scene, ctx),
      videoRawImage(&need("VideoRawImage")),
      soundLevelSlider(&need("SoundLevelSlider")),
      videoSlider(&need("VideoSlider")),
      videoClipNumber(&need("m_clipNumber")),
      videoTimeText(&need("m_timeText")),
      loopButtonImage(&need("m_loop")),
      shuffleButtonImage(&need("m_shuffle")),
      soundButtonImage(&need("m_sound")),
      playButtonImage(&need("m_play")),
      loadingPanel(find("LoadingPanel")),
      tvImage(find("TVImage")),
      background(find("ScreenBackground")),
      mainCamera(find("MainCamera")),
      controls(&need("Controls")),
      m_error(&need("m_error")),
      soundVolumeIcons{needImage("imgSoundLoud"), needImage("imgSoundMedium"), needImage("imgSoundLow"),
                       needImage("imgSoundMute")},
      loopIcons{needImage("imgLoopNone"), needImage("imgLoopOne"), needImage("imgLoopAll")},
      shuffleIcons{needImage("imgShuffleOff"), needImage("imgShuffleOn")},
      playIcon(needImage("imgPlay")),
      pauseIcon(needImage("imgPause")) {
  if (!instance) instance = this;
  videoClips.resize(kPlaylistLength);
  // Made before the idle manager, which stores a reference to it.
  controlsAnimator_ = std::make_unique<engine::FadeAnimator>(*controls);
  idleManager_ = std::make_unique<IdleManager>(*this, *controlsAnimator_);
  soundIconManager_ = std::make_unique<SoundIconManager>(*this, *soundLevelSlider, *soundButtonImage);
  if (loadingPanel)
    if (engine::Node* spinner = loadingPanel->find("m_spinner")) rotate_ = std::make_unique<Rotate>(*spinner);
  engine::Node* abButton = find("m_abRepeat");
  engine::Node* abBand = find("m_abBand");
  engine::Node* abMark = find("m_abMarkA");
  // The bar needs all three nodes; with one missing abBar_ stays null and the repeat button does
  // nothing.
  if (abButton && abBand && abMark)
    abBar_ = std::make_unique<ABRepeatBar>(
        *abButton, *abBand, *abMark, *videoSlider,
        std::array<std::string, 3>{needImage("imgABOff"), needImage("imgABA"), needImage("imgABOn")});
  engine::Node* note = find("m_resumeNote");
  if (note) resumeNote_ = std::make_unique<ResumeNote>(*note, needChild(*note, "m_resumeText"), needChild(*note, "m_startOver"));

  handler("PlayButtonEvent", [this] { uiEvents_.PlayButtonEvent(); });
  handler(PlaybackSpeedControl::kHandler, [this] { speed_.cycle(); });
  handler("StopButtonEvent", [this] { uiEvents_.StopButtonEvent(); });
  handler("NextVideoButtonEvent", [this] { uiEvents_.NextVideoButtonEvent(); });
  handler("PreviousVideoButtonEvent", [this] { uiEvents_.PreviousVideoButtonEvent(); });
  handler("LoopButtonEvent", [this] { uiEvents_.LoopButtonEvent(); });
  handler("ShuffleButtonEvent", [this] { uiEvents_.ShuffleButtonEvent(); });
  handler("SoundButtonEvent", [this] { uiEvents_.SoundButtonEvent(); });
  handler("FullScreenButtonEvent", [this] { uiEvents_.FullScreenButtonEvent(); });
  handler("QuitButtonEvent", [this] { uiEvents_.QuitButtonEvent(); });
  handler("SoundLevelSliderPotentialDrag", [this] { uiEvents_.SoundLevelSliderPotentialDrag(); });
  handler("VideoSliderPotentialDrag", [this] { uiEvents_.VideoSliderPotentialDrag(); });
  handler("VideoSliderEndDrag", [this] { uiEvents_.VideoSliderEndDrag(); });
  handler("VideoSliderClick", [this] { uiEvents_.VideoSliderClick(); });
  handler("RetryButtonEvent", [this] { RetryVideoClip(); });
  handler("ABRepeatButtonEvent", [this] { ABRepeatButtonEvent(); });
  handler("StartOverButtonEvent", [this] { StartOverButtonEvent(); });
  // Registered by name because openVideoClip asks for it with a delay and cancels it by the same
  // name.
  handler("HideResumeNote", [this] {
    if (resumeNote_) resumeNote_->Hide();
  });
  handler("SetIdle", [this] { idleManager_->SetIdle(); });
  handler("CheckIsLogin", [this] { loginCheck.CheckIsLogin(); });
}

VideoManager::~VideoManager() {
  if (instance == this) instance = nullptr;
}

std::optional<std::pair<std::string, int>> VideoManager::startClip() {
  if (books.playPage == "Calendar") {
    // A video code: a unit code, "P" and a page 1 to 20 ("C3P12").
    const std::string& code = books.playVideo;
    const auto p = code.find('P');
    // A "P" at index 2 proves that two characters stand before it, so code[0] and code[1] can be
    // read. A code without "P" gives npos and is refused as well.
    if (p != 2 || code[0] < 'A' || code[0] > 'F' || code[1] < '1' || code[1] > '5') return std::nullopt;
    const std::string page = code.substr(3);
    // "C3P5" passes and "C3P05" does not. At most two digits reach atoi, so it cannot overflow.
    if (page.empty() || page.size() > 2 || page[0] == '0' || page.find_first_not_of("0123456789") != std::string::npos)
      return std::nullopt;
    const int n = std::atoi(page.c_str());
    if (n < 1 || n > kPlaylistLength) return std::nullopt;
    return std::make_pair(code.substr(0, 2), n);
  }
  if (books.bookno < 1 || books.bookno > 30 || books.bookpage < 1 || books.bookpage > kPlaylistLength)
    return std::nullopt;
  return std::make_pair(unitCode(books.bookno), books.bookpage);
}

void VideoManager::setup() {
  device().setRunInBackground(true);
  screen().setSleepNever(true);
  if (!allowControls) controls->hide();
  soundLevelSlider->setMinValue(0);
  soundLevelSlider->setMaxValue(1);
  SetLoopIcon();

  videoPlayer = &createVideo([this](const platform::VideoEvent& e) { onVideoEvent(e); });
  videoPlayer->setSkipOnDrop(true);
  speed_.attach([this](double speed) { videoPlayer->setSpeed(speed); });

  const TextTable& t = texts();
  if (background && app.language == "tw") background->setImage(needImage("imgBgTw"));
  if (engine::Node* text = m_error->find("m_errorText")) text->setText(t.errorNet);
  loopNone = t.loopNone;
  loopOne = t.loopOne;
  loopAll = t.loopAll;
  // SetLoopIcon ran above, before these texts were assigned, so the name shown beside the time is
  // set again here.
  loopName = loopNone;

  const auto start = startClip();
  if (!start) {
    log().warn("no lesson video for books.playPage: " + books.playPage + ", books.playVideo: " + books.playVideo +
               ", books.bookno: " + std::to_string(books.bookno) + ", books.bookpage: " + std::to_string(books.bookpage));
    // Makes update return at once until the scene changes, since no playlist has been built.
    leaving_ = true;
    loadScene(UIEvents::QuitTarget(books.playPage));
    return;
  }
  bookclassname = start->first;
  int p = start->second;
  videoClipNumber->setText(bookclassname + "-" + std::to_string(p));
  // The list begins at the chosen page and wraps. With a length of 20, page 19 of unit C3 gives
  // C3P19, C3P20, C3P1 and so on up to C3P18, so index 0 is the chosen page and not page 1.
  for (int i = 0; i < kPlaylistLength; ++i) {
    videoname[i] = bookclassname + "P" + std::to_string(p);
    bookpagename[i] = bookclassname + "-" + std::to_string(p);
    videoClips[i].type = MyVideoClip::Type::URL;
    videoClips[i].url = books.videoUrl + videoname[i] + ".mp4";
    p = p >= kPlaylistLength ? 1 : p + 1;
  }
  log().info("books.videoUrl:" + books.videoUrl);

  shown() = ProgressData{};
  // Has to exist before the first clip is set up, because SetUpVideoClip asks it where to resume.
  progress_ = std::make_unique<ClipProgress>(files(), log(), device(), player.uid);
  if (resumeNote_) resumeNote_->Hide();
  ShowABRepeat();
  if (shuffle) SetUpRandomVideoClip();
  else SetUpVideoClip(0, playOnStart);
  SetUpFullScreenMode();
  idleManager_->Start();
  lastReal_ = realTime();
}

void VideoManager::onDisable() {
  screen().setSleepNever(false);
  // The current place is stored while the clip's name, clock and length are still at hand.
  LeaveClip();
  shown() = ProgressData{};
}

void VideoManager::desktopKeys() {
  const auto& in = input();
  if (in.keyDown(platform::Key::Space)) uiEvents_.PlayButtonEvent();
  if (in.keyDown(platform::Key::M)) uiEvents_.SoundButtonEvent();
  if (in.keyDown(platform::Key::F)) uiEvents_.FullScreenButtonEvent();
  if (in.keyDown(platform::Key::L)) ABRepeatButtonEvent();
  speed_.keys(in);
  // Left at 3.8 s gives 3 - 5 = -2, which is held at 0. Right has no upper limit here, because
  // PlayVideoClipAtTime treats a target past the end as the clip's end.
  for (const auto& [key, step] : {std::pair{platform::Key::Left, -5L}, std::pair{platform::Key::Right, 5L}})
    if (in.keyDown(key) && IsPlaying() && !interrupted)
      PlayVideoClipAtTime(std::max(0L, static_cast<long>(videoPlayer->time()) + step));
}

// False needs all of these at once: a clip that is playing, a player that wants no frames,
// controls at rest with no trigger waiting, and a hidden loading panel. A paused or missing clip
// answers true.
bool VideoManager::wantsEveryFrame() const {
  if (leaving_ || !videoPlayer || !videoPlayer->isPlaying() || videoPlayer->wantsFrames()) return true;
  // The controls' fade, a trigger it has still to take, the loading panel's spinner.
  return controlsAnimator_->moving() || !controlsAnimator_->node().triggers().empty() ||
         (loadingPanel && loadingPanel->activeInHierarchy());
}

void VideoManager::update() {
  if (leaving_) return;
  const double now = realTime();
  // A negative lastReal_ means there was no earlier frame, which counts as no time passed. A clock
  // that went backwards is held at 0 too.
  const double realDelta = lastReal_ < 0 ? 0 : std::max(0.0, now - lastReal_);
  lastReal_ = now;
  if (rotate_) rotate_->Update(deltaTime());
  // Runs before the animator's step, so a trigger raised in this frame is already there when the
  // step comes.
  idleManager_->Update();
  controlsAnimator_->step(realDelta);
  soundIconManager_->Update();
  desktopKeys();
  mediaFrame();

  if (!videoPlayer) return;
  const float time = static_cast<float>(videoPlayer->time());
  // A seek switches following off until SeekCompleted, so neither the text nor the slider jumps
  // back to the old time in between.
  if (videoSliderFollowEnabled) SetTextTime(time, totalTime);
  videoPlayer->setVolume(soundLevelSlider->value());
  if (IsPlaying() && videoSliderFollowEnabled && !clickBeganOnVideoSlider) videoSlider->setValue(time);
  // The sentence repeat: past B, back to A. A playback that loops by itself has gone back
  // already; its span is checked only as a fallback, a second on.
  if (abRepeat_.PassedB(time - (backendLoops_ ? 1.0 : 0.0)) && IsPlaying() && !seeking_ && !clickBeganOnVideoSlider) {
    // Set directly and not through PlayVideoClipAtTime, which would show the loading panel and
    // stop the slider following at every round of the repeat.
    videoPlayer->setTime(abRepeat_.a());
    videoSlider->setValue(static_cast<float>(abRepeat_.a()));
  }
  // Where a playing clip is gets kept now and then, not only when it is left.
  if (IsPlaying() && now - lastKept_ >= 10.0) LeaveClip();
  // The end is taken when the slider is within a second of the length: a clip of 65.7 s ends from
  // about 64.7 s on. The interrupted test keeps a clip paused in its last second from ending, and
  // the drag test does the same for a slider still held there.
  if (!interrupted && !clickBeganOnVideoSlider && std::fabs(currentVideoClipLength - videoSlider->value()) <= 1.0f) {
    VideoPlayerEndReached();
    ClipEnded();
  }
  // While the stream is slower than the clip, the loading panel says so.
  const bool buffering = videoPlayer->isBuffering();
  // Acts only when buffering begins or ends; showingBuffer_ remembers which side was handled last.
  if (buffering && !showingBuffer_) {
    showingBuffer_ = true;
    ShowLoadingPanel();
  } else if (!buffering && showingBuffer_) {
    showingBuffer_ = false;
    // A preparation or seek still under way keeps the panel up, and its own completion hides it.
    if (!preparing_ && !seeking_) HideLoadingPanel();
  }
  loginCheck.frameStep(true);
}

// ---- preparing, playing, pausing ----

void VideoManager::PlayVideoClip() {
  if (!videoPlayer) return;
  if (ShowingError()) {
    // A failed clip has nothing to resume: it is opened again, as the retry button does.
    RetryVideoClip();
    return;
  }
  // A prepared clip goes on at once. Any other gets here again by way of the Prepared event,
  // through PrepareCompleted.
  if (videoPlayer->isPrepared()) {
    OnVideoPrepared();
  } else if (!preparing_) {
    // One preparation per address: asking again would restart the download.
    preparing_ = true;
    videoPlayer->prepare();
  }
}

// The length has to be assigned before the starting place is judged against it: a place kept at
// 300 s in a clip that is now 200 s long goes back to 0. Playback starts last, when the place is
// settled.
void VideoManager::PrepareCompleted() {
  if (!videoPlayer) return;
  log().info("Video is Prepared sucessfully");
  preparing_ = false;
  // The container's duration when it states one, else frames / rate (VideoPlayback::length).
  OnAssignVideoClip(static_cast<float>(videoPlayer->length()));
  // Started over before the clip was there, or picked up at a place the clip does not
  // reach (the school replaced it with a shorter one): from the beginning.
  if (startOverPending_ || (resumedAt_ > 0 && resumedAt_ >= currentVideoClipLength - WatchProgress::kEndMargin)) {
    startOverPending_ = false;
    resumedAt_ = 0;
    videoPlayer->setTime(0);
  }
  HideLoadingPanel();
  OnVideoPrepared();
}

// The slider's scale is seconds, so update can put the clock on it and UIEvents can read a seek
// target off it without converting.
void VideoManager::OnAssignVideoClip(float videoClipLength) {
  videoSlider->setMinValue(0);
  videoSlider->setMaxValue(videoClipLength);
  totalTime = CommonUtil::TimeToString(videoClipLength);
  currentVideoClipLength = videoClipLength;
}

void VideoManager::OnVideoPrepared() {
  // In full-screen mode with a camera the output was already set by SetUpFullScreenMode and must
  // not be pulled back to the window.
  if (!fullScreen || !mainCamera) setVideoOutput(*videoPlayer, videoRawImage);
  playButtonImage->setImage(pauseIcon);
  interrupted = false;
  videoSliderFollowEnabled = true;
  clickBeganOnVideoSlider = false;
  videoPlayer->play();
  // From here on LeaveClip may store a place for this clip.
  started_ = true;
}

void VideoManager::PauseVideoClip() {
  playButtonImage->setImage(playIcon);
  interrupted = true;
  if (videoPlayer) videoPlayer->pause();
  // The timed save in update runs only while the clip plays, so the place is stored at the pause.
  LeaveClip();
}

// Stopping is a pause and a return to 0; the clip's address stays set. The flag interrupted stays
// true until playback or a seek clears it, which also keeps update from looking for an end.
void VideoManager::StopVideoClip() {
  if (ShowingError()) resumeAt_ = 0;  // asked for the beginning: a retry starts there
  ClearABRepeat();
  interrupted = true;
  playButtonImage->setImage(playIcon);
  if (videoPlayer) {
    videoPlayer->pause();
    videoPlayer->setTime(0);
  }
  videoSlider->setValue(0);
}

void VideoManager::PlayVideoClipAtTime(long time) {
  // Outside the span the repeat is dropped, as update could otherwise pull the clip back to A.
  if (abRepeat_.Outside(static_cast<double>(time))) ClearABRepeat();
  // With a length of 65.7 s, a target of 66 ends the clip and one of 65 still seeks.
  if (currentVideoClipLength <= static_cast<float>(time)) {
    ClipEnded();
    return;
  }
  ShowLoadingPanel();
  playButtonImage->setImage(pauseIcon);
  interrupted = false;
  if (videoPlayer) videoPlayer->setTime(static_cast<double>(time));
  // Following stays off until SeekCompleted or OnVideoPrepared switches it on again.
  videoSliderFollowEnabled = false;
  seeking_ = true;
}

void VideoManager::SeekCompleted() {
  log().info("Seek operation is completed");
  seeking_ = false;
  HideLoadingPanel();
  videoSliderFollowEnabled = true;
}

void VideoManager::ErrorReceived(const std::string& message) {
  log().info(message);
  preparing_ = false;
  seeking_ = false;
  // The panel is hidden below, so the flag goes with it; a later buffering then counts as new and
  // shows the panel again.
  showingBuffer_ = false;
  // The place reached is noted for a retry, which starts from it. A clip that had not started
  // gives 0.
  resumeAt_ = started_ && videoPlayer ? std::max(0.0, videoPlayer->time()) : 0;
  interrupted = true;
  playButtonImage->setImage(playIcon);
  // What had arrived of a broken-off stream must not play on under the error.
  if (videoPlayer) videoPlayer->pause();
  HideLoadingPanel();
  if (resumeNote_) resumeNote_->Hide();
  m_error->show();
}

void VideoManager::RetryVideoClip() {
  // Copied first, because openVideoClip sets resumeAt_ back to 0.
  const double at = resumeAt_;
  m_error->hide();
  // The same viewing of the same clip: the server heard of it when it was set up.
  openVideoClip(currentClipIndex, false);
  // Set here and not passed as startAt, so a retry does not bring up the resume note.
  if (videoPlayer && at > 0) videoPlayer->setTime(at);  // where playback begins once prepared
  PlayVideoClip();
}

void VideoManager::onVideoEvent(const platform::VideoEvent& e) {
  using K = platform::VideoEvent::Kind;
  switch (e.kind) {
    case K::Prepared:
      PrepareCompleted();
      break;
    case K::SeekCompleted:
      SeekCompleted();
      break;
    case K::Error:
      ErrorReceived(e.message);
      break;
    case K::Started:
    case K::EndReached:
      // The end of a clip is the slider's business (update), as the time text is.
      break;
  }
}

void VideoManager::VideoPlayerEndReached() { log().info("Video End Reached"); }

// ---- the playlist ----

void VideoManager::SetUpVideoClip(int index, bool playClip) {
  if (index < 0 || index >= static_cast<int>(videoClips.size())) return;
  // A new viewing: the clip it replaces is kept where it was left, and this one starts
  // where it was left before, if it was.
  LeaveClip();
  // Asked after LeaveClip, so a clip set up again over itself finds the place that was just
  // stored.
  const double from = progress_ ? progress_->ResumeAt(videoname[index]) : 0;
  if (!openVideoClip(index, playClip, from)) return;
  shuffleRounds_.Played(index);
  // Sent after the opening, which has set currentClipIndex; the record takes the clip's name from
  // it.
  sendSaveRecord();
}

bool VideoManager::openVideoClip(int index, bool playClip, double startAt) {
  if (index < 0 || index >= static_cast<int>(videoClips.size())) return false;
  ShowLoadingPanel();
  // Runs while currentClipIndex still names the old clip: it drops the old repeat span, puts the
  // slider to 0 and sets interrupted, so the old slider value cannot end the new clip.
  StopVideoClip();
  currentClipIndex = index;
  m_error->hide();
  preparing_ = false;
  seeking_ = false;
  // Until the clip really plays, LeaveClip stores nothing, so an opening that fails cannot
  // overwrite the place kept from before.
  started_ = false;
  resumeAt_ = 0;
  videoSliderFollowEnabled = true;
  if (videoClips[index].type == MyVideoClip::Type::URL && videoPlayer) {
    videoPlayer->setUrl(videoClips[index].url);
    log().info("videoClips[index].url:" + videoClips[index].url);
  }
  // Where playback begins once prepared, set before the preparation asks for the clip.
  resumedAt_ = startAt;
  startOverPending_ = false;
  if (videoPlayer && startAt > 0) videoPlayer->setTime(startAt);
  shown().clip = videoname[index];
  shown().resumeFrom = startAt;
  if (resumeNote_) {
    // A timer left from the previous clip's note would otherwise hide this one too early.
    cancelInvoke("HideResumeNote");
    if (startAt > 0) {
      resumeNote_->Show(startAt, texts());
      invoke("HideResumeNote", ResumeNote::kShownFor);
    } else {
      resumeNote_->Hide();
    }
  }
  if (playClip) PlayVideoClip();
  videoClipNumber->setText(bookpagename[index]);
  return true;
}

void VideoManager::LeaveClip() {
  // Set even when nothing gets stored, so update waits the full ten seconds before it tries again.
  lastKept_ = realTime();
  // A clip that never played since it was set up keeps what was known of it.
  if (!progress_ || !videoPlayer || !started_ || currentVideoClipLength <= 0) return;
  // Under an error the place noted by ErrorReceived counts, not the player's clock.
  const double at = ShowingError() ? resumeAt_ : videoPlayer->time();
  progress_->Left(videoname[currentClipIndex], at, currentVideoClipLength);
}

// ---- sentence repeat ----

void VideoManager::ABRepeatButtonEvent() {
  if (!abBar_ || !videoPlayer || !videoPlayer->isPrepared() || ShowingError() || currentVideoClipLength <= 0) return;
  // Taken before Press changes the state, to tell whether a span was handed to the player and has
  // to be withdrawn.
  const bool wasSpan = abRepeat_.state() == ABRepeat::State::Span;
  if (!abRepeat_.Press(videoPlayer->time(), currentVideoClipLength)) return;
  if (abRepeat_.state() == ABRepeat::State::Span) {
    // The answer says whether the player loops the span itself. If it does, update waits a second
    // longer: with B at 12 it compares the clock less one.
    backendLoops_ = videoPlayer->setLoopSpan(abRepeat_.a(), abRepeat_.b());
  } else if (wasSpan) {
    videoPlayer->setLoopSpan(-1, -1);
    backendLoops_ = false;
  }
  ShowABRepeat();
}

void VideoManager::ClearABRepeat() {
  const bool wasSpan = abRepeat_.state() == ABRepeat::State::Span;
  if (abRepeat_.state() != ABRepeat::State::Off) abRepeat_.Clear();
  // The flag is tested beside the state so that a loop still running in the player is withdrawn in
  // either case.
  if (wasSpan || backendLoops_) {
    if (videoPlayer) videoPlayer->setLoopSpan(-1, -1);
    backendLoops_ = false;
  }
  ShowABRepeat();
}

void VideoManager::ShowABRepeat() {
  if (abBar_) abBar_->Show(abRepeat_, currentVideoClipLength);
  shown().abLoopA = abRepeat_.a();
  shown().abLoopB = abRepeat_.b();
}

// ---- picking up where a clip was left ----

void VideoManager::StartOverButtonEvent() {
  // The note is going away now, so its timer has nothing left to hide.
  cancelInvoke("HideResumeNote");
  if (resumeNote_) resumeNote_->Hide();
  shown().resumeFrom = 0;
  resumedAt_ = 0;
  if (!videoPlayer) return;
  if (ShowingError()) {
    // Under an error there is no playback to move, so only the retry's starting place changes.
    resumeAt_ = 0;  // a retry starts from the beginning
    return;
  }
  if (videoPlayer->isPrepared() && currentVideoClipLength > 0) {
    if (IsPlaying() && !interrupted) {
      // A playing clip makes a full seek. A paused one is only moved to 0 below, because
      // PlayVideoClipAtTime would clear interrupted and show the pause icon.
      PlayVideoClipAtTime(0);
    } else {
      videoPlayer->setTime(0);
      videoSlider->setValue(0);
    }
  } else {
    videoPlayer->setTime(0);
    // PrepareCompleted reads this and sets the time to 0 once more, when the clip is there.
    startOverPending_ = true;
  }
}

void VideoManager::sendSaveRecord() {
  // The values are percent-encoded like those of every request; the signature is over
  // the values as they are.
  const std::string url =
      endpoint() + protocol::saveRecordQuery(settings.sharedKey, player.uid, app.deviceId, videoname[currentClipIndex]);
  loginCheck.send(url);
}

void VideoManager::ClipEnded() {
  // Played to its end (or sought there) since it was set up: watched.
  if (progress_ && started_ && currentVideoClipLength > 0) progress_->Finished(videoname[currentClipIndex]);
  // Comes after Finished, which names the clip by currentClipIndex; NextVideoClip may change that
  // index.
  if (loopNum != 0 || shuffle) NextVideoClip();
  else StopVideoClip();
}

void VideoManager::NextVideoClip() {
  ClearABRepeat();
  // Shuffle with loopNum 1 passes this block by and repeats the one clip in the switch below.
  if (shuffle && (loopNum == 0 || loopNum == 2)) {
    int next = GetRandomVideoClipIndex();
    if (next < 0 && loopNum == 2) {
      // Every clip has had its turn: a new round, which does not begin with the clip just seen.
      shuffleRounds_.NewRound();
      next = GetRandomVideoClipIndex();
    }
    // Reached without a clip when shuffle runs with loopNum 0 and the round is used up, or when a
    // new round offers none either.
    if (next < 0) {
      StopVideoClip();
      return;
    }
    interrupted = false;
    SetUpVideoClip(next, true);
    return;
  }
  switch (loopNum) {
    case 2:
      interrupted = false;
      // The last clip is followed by index 0, which is the page the player was opened with.
      if (currentClipIndex == static_cast<int>(videoClips.size()) - 1) SetUpVideoClip(0, true);
      else SetUpVideoClip(currentClipIndex + 1, true);
      break;
    case 1:
      StopVideoClip();
      // Each repeat counts as a viewing. The clip is not set up again here, so SetUpVideoClip does
      // not send the record for it.
      sendSaveRecord();
      PlayVideoClip();
      break;
    case 0:
      StopVideoClip();
      break;
    default:
      break;
  }
}

void VideoManager::PreviousVideoClip() {
  // In shuffle, back to the clip played before this one, not to a neighbour in the list.
  if (const std::optional<int> back = shuffle ? shuffleRounds_.TakePrevious(currentClipIndex) : std::nullopt) {
    interrupted = false;
    SetUpVideoClip(*back, true);
    return;
  }
  // Without shuffle, or with no earlier clip to go back to, the current clip starts again from the
  // beginning.
  StopVideoClip();
  PlayVideoClip();
}

int VideoManager::GetRandomVideoClipIndex() {
  const std::vector<int> candidates = shuffleRounds_.Candidates(currentClipIndex);
  // -1 tells the callers that the round has no clip left; it also keeps randomInt from being asked
  // for a pick out of none.
  if (candidates.empty()) return -1;
  // The upper bound passed is the count itself, so this relies on randomInt leaving it out: three
  // candidates need 0, 1 or 2.
  return candidates[static_cast<size_t>(device().randomInt(0, static_cast<int>(candidates.size())))];
}

void VideoManager::SetUpRandomVideoClip() {
  const int i = GetRandomVideoClipIndex();
  if (i == -1) StopVideoClip();
  else SetUpVideoClip(i, !interrupted);
}

// ---- loop, shuffle, sound ----

void VideoManager::ToggleLoop() {
  // Goes round 0, 1, 2 and back to 0: no loop, this clip, the whole list.
  loopNum = loopNum >= 2 ? 0 : loopNum + 1;
  SetLoopIcon();
}

void VideoManager::SetLoopIcon() {
  if (loopNum == 2) {
    loopButtonImage->setImage(loopIcons[2]);
    loopName = loopAll;
  } else if (loopNum == 1) {
    loopButtonImage->setImage(loopIcons[1]);
    loopName = loopOne;
  } else {
    loopButtonImage->setImage(loopIcons[0]);
    loopName = loopNone;
  }
}

void VideoManager::ToggleShuffle() {
  shuffle = !shuffle;
  // A round begins with the clip on screen.
  shuffleRounds_.NewRound(shuffle ? std::optional<int>(currentClipIndex) : std::nullopt);
  SetShuffleIcon();
}

void VideoManager::SetShuffleIcon() { shuffleButtonImage->setImage(shuffleIcons[shuffle ? 1 : 0]); }

void VideoManager::MuteVideoClip() {
  // The mute face is set here because SoundIconManager::Update leaves the button alone while
  // muted.
  soundButtonImage->setImage(soundVolumeIcons[3]);
  muted = true;
  if (videoPlayer) videoPlayer->setMute(true);
}

void VideoManager::UnMuteVideoClip() {
  // The loud face lasts only until SoundIconManager::Update next picks one by the slider.
  soundButtonImage->setImage(soundVolumeIcons[0]);
  muted = false;
  if (videoPlayer) videoPlayer->setMute(false);
}

// ---- rendering mode and texts ----

void VideoManager::ToggleFullScreen() {
  fullScreen = !fullScreen;
  SetUpFullScreenMode();
}

void VideoManager::SetUpFullScreenMode() {
  if (fullScreen) {
    if (!mainCamera) {
      log().warn("Main Camera is not found in the scene");
      return;
    }
    mainCamera->show();
    if (videoPlayer) setVideoOutput(*videoPlayer, mainCamera);
    if (background) background->hide();
    if (tvImage) tvImage->hide();
    videoRawImage->hide();
  } else {
    // A hide scheduled in full-screen mode could otherwise still arrive in the window, where
    // IdleManager::Update returns early and would not show the controls again.
    idleManager_->CancelPending();
    if (mainCamera) mainCamera->hide();
    if (videoPlayer) setVideoOutput(*videoPlayer, videoRawImage);
    if (background) background->show();
    if (tvImage) tvImage->show();
    videoRawImage->show();
  }
}

void VideoManager::SetTextTime(float time, const std::string& total) {
  if (!videoTimeText) return;
  // At 65.7 s of a 130 s clip this writes the loop name, two wide spaces and "01:05 / 02:10".
  videoTimeText->setText(loopName + kIdeographicSpace + kIdeographicSpace + CommonUtil::TimeToString(time) + " / " + total);
}

void VideoManager::ShowLoadingPanel() {
  if (loadingPanel) loadingPanel->show();
}

void VideoManager::HideLoadingPanel() {
  if (loadingPanel) loadingPanel->hide();
}

}  // namespace vorn
