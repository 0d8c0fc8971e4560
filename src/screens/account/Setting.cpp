/*
 * Fills the account page from the stored profile and sends a password change to the server.
 * setup() loads the language's texts into members first, then builds the labels from them and the
 * profile; update() afterwards handles the keys once a frame. A change runs from submitPasssword()
 * through setBusy() into the coroutine WaitForRequest(), with waiting_ holding off a second submit
 * until the reply is in. A transport failure leaves for Login with its text in the shared app
 * state, while an answer from the server ends in a message box that hiddenMessage() closes on a
 * timer.
 */
#include "screens/account/Setting.h"

#include "core/profile.h"
#include "core/request_frame.h"
#include "core/transport_texts.h"
#include "engine/utf8.h"
#include "platform/input.h"
#include "platform/log.h"
#include "platform/screen.h"

namespace vorn {

namespace {

constexpr const char* kLetters[] = {"A", "B", "C", "D", "E", "F"};

// Counts code points, not bytes, so six characters of three bytes each count as 6 and pass. Both
// ends of the range are allowed: 6 and 20 pass, 5 and 21 do not.
bool lengthAllowed(const std::string& password) {
  const std::size_t n = engine::codePointCount(password);
  return n >= 6 && n <= 20;
}

}  // namespace

Setting::Setting(engine::Scene& scene, AppContext& ctx)
    : FramedScreen(scene, ctx),
      textUid(need("textUid")),
      textName(need("textName")),
      textEnglishName(need("textEnglishName")),
      textSchoolName(need("textSchoolName")),
      modifyPassword(need("modifyPassword")),
      submitPassword(need("submitPassword")),
      cancelPassword(need("cancelPassword")),
      oldPassword(need("oldPassword")),
      newPassword(need("newPassword")),
      newPasswordConf(need("newPasswordConf")),
      newPasswordText(need("newPasswordText")),
      m_password(need("m_password")),
      inputOldPW(need("inputOldPW")),
      inputPW(need("inputPW")),
      inputPW1(need("inputPW1")),
      newPasswordError(need("newPasswordError")),
      m_btn_pwd(need("m_btn_pwd")),
      m_btn_cancel(need("m_btn_cancel")),
      m_btn_submit(need("m_btn_submit")),
      m_submitBusy(need("m_submitBusy")),
      m_img_card(need("m_img_card")),
      m_message(need("m_message")),
      okMessage(need("okMessage")),
      content_(need("Content"), 560) {
  // The node names end in the course letter: index 0 is "textCourseA", "textDateA" and "m_bookA",
  // index 5 the same with F. setup() relies on this order when it pairs them with the expiry
  // dates.
  for (int i = 0; i < 6; ++i) {
    textCourse_[i] = &need(std::string("textCourse") + kLetters[i]);
    textDate_[i] = &need(std::string("textDate") + kLetters[i]);
    m_book_[i] = &need(std::string("m_book") + kLetters[i]);
  }
  // These strings keep the spelling of the methods. "hiddenMessage" is also the name
  // WaitForRequest() passes to invoke() and cancelInvoke(), so the two places must change
  // together.
  handler("showPasssword", &Setting::showPasssword);
  handler("closePasssword", &Setting::closePasssword);
  handler("submitPasssword", &Setting::submitPasssword);
  handler("hiddenMessage", &Setting::hiddenMessage);
}

// Labels are set on their nodes at once; the label prefixes and the form's messages are kept in
// members for later. setup() joins the prefixes with the profile's values, and the submit path
// shows the messages, so this has to run before either of them.
void Setting::fillTexts() {
  const TextTable& t = texts();
  for (int i = 0; i < 6; ++i) textCourse_[i]->setText(kLetters[i] + t.courseClass);
  textCourseDate = t.courseDate;
  textNameCh = t.nameCh;
  textNameEn = t.nameEn;
  textNameUid = t.nameUid;
  modifyPassword.setText(t.modifyPassword);
  submitPassword.setText(t.modifyPassword);
  cancelPassword.setText(t.outCancel);
  oldPassword.setText(t.nowPassword);
  newPassword.setText(t.newPassword);
  newPasswordConf.setText(t.confirmPassword);
  newPasswordText.setText(t.newPasswordText);
  passwordError = t.newPasswordText;
  passwordConfirmError = t.confirmPasswordError;
  okPassword = t.okPassword;
}

void Setting::setup() {
  content_.apply(screen().width(), screen().height());
  // The profile is read by its reading rules: a missing or damaged file is the empty record.
  const playerState profile = profiles().read();
  // Must come before the account's labels below: textNameUid, textNameCh, textNameEn and
  // textCourseDate are empty until then, and the values would appear without their captions.
  fillTexts();
  frameTexts();

  textUid.setText(textNameUid + profile.uid);
  textName.setText(textNameCh + profile.name);
  textEnglishName.setText(textNameEn + profile.english_name);
  textSchoolName.setText(profile.school_name);

  // Same order as the letters in the constructor, so entry i belongs to textDate_[i] and
  // m_book_[i].
  const std::string* expiry[] = {&profile.a_expiry, &profile.b_expiry, &profile.c_expiry,
                                 &profile.d_expiry, &profile.e_expiry, &profile.f_expiry};
  for (int i = 0; i < 6; ++i) {
    // "-" means the account does not hold the course; an empty date is not "-".
    if (*expiry[i] != "-") {
      m_book_[i]->hide();
      textDate_[i]->setText(textCourseDate + *expiry[i]);
    }
  }
  frameTypeS();

  // At 1 the form is forced: it opens at once, and the buttons that open and cancel it are hidden.
  // At 0 it starts closed with both buttons present. Another value leaves these nodes as the scene
  // has them.
  if (app.isCardCover == 1) {
    m_img_card.show();
    m_password.show();
    m_btn_cancel.hide();
    m_btn_pwd.hide();
  } else if (app.isCardCover == 0) {
    m_img_card.hide();
    m_password.hide();
    m_btn_cancel.show();
    m_btn_pwd.show();
  }
}

void Setting::update() {
  // Applied again each frame, so the content follows a change of the window's size while the
  // screen is open.
  content_.apply(screen().width(), screen().height());
  frameBackKey();
  if (input().keyDown(platform::Key::Tab)) {
    // tabkey runs 1, 2, 3 and back to 1, for inputOldPW, inputPW and inputPW1. It starts at 1, so
    // the first Tab goes to inputPW.
    tabkey = tabkey >= 3 ? 1 : tabkey + 1;
    focus(tabkey == 1 ? inputOldPW : tabkey == 2 ? inputPW : inputPW1);
  }
  // Return in one of the three inputs sends the form, as the submit button does.
  if (input().keyDown(platform::Key::Return) && m_password.activeInHierarchy() &&
      (isFocused(inputOldPW) || isFocused(inputPW) || isFocused(inputPW1)))
    submitPasssword();
}

void Setting::showPasssword() { m_password.show(); }

void Setting::closePasssword() { m_password.hide(); }

// Keeps the flag, the submit button and the busy indicator in step. The disabled button alone
// would not be enough, because Return calls submitPasssword() directly; the flag stops that way
// too.
void Setting::setBusy(bool busy) {
  waiting_ = busy;
  m_btn_submit.setInteractable(!busy);
  m_submitBusy.setActive(busy);
}

// The order of the checks decides which message appears. Two new passwords that differ give
// passwordConfirmError whatever their length; two equal ones of five characters get past that test
// and end at passwordError on the last line.
void Setting::submitPasssword() {
  if (waiting_) return;
  newPasswordError.setText("");
  const std::string& old = inputOldPW.text();
  const std::string& pw = inputPW.text();
  const std::string& pw1 = inputPW1.text();
  if (pw != pw1) {
    newPasswordError.setText(passwordConfirmError);
    return;
  }
  // The current password only has to be present. Its length is not tested, so an old one outside
  // the 6 to 20 range can still be replaced.
  if (!old.empty() && !pw.empty() && !pw1.empty() && lengthAllowed(pw) && lengthAllowed(pw1)) {
    // The URL carries the new password: it is neither logged nor shown.
    auto www = http().get(endpoint() + protocol::updateUserPasswordQuery(settings.sharedKey, app.deviceOs, player.uid,
                                                                         pw, app.deviceId, old));
    setBusy(true);
    // The coroutine takes the password by value. Its own copy outlives this call and stays the one
    // that was sent, even if the input is edited while the request is out.
    startRoutine(WaitForRequest(std::move(www), pw));
    return;
  }
  newPasswordError.setText(passwordError);
}

// The running session takes the new password in any case. The stored profile is changed only if it
// is marked as logged in and belongs to the same uid, so another account's record is left alone. A
// failed write is logged and does not undo the change.
void Setting::rememberNewPassword(const std::string& pw) {
  player.pwd = pw;
  // A remembered password must be the new one, or the next start fills in one that no
  // longer works. Every other key stays as it is.
  ProfileStore store = profiles();
  playerState p = store.read();
  if (p.islogin != 1 || p.uid != player.uid) return;
  p.pwd = pw;
  if (!store.write(p, ProfileKeys::All)) log().warn("profile: the new password could not be remembered");
}

engine::Routine Setting::WaitForRequest(std::shared_ptr<engine::HttpRequest> www, std::string pw) {
  co_await *www;
  // Released before any of the exits below, so a refused change can be corrected and sent again.
  setBusy(false);
  if (!www->error().empty()) {
    log().info("WWW Error: " + www->error());
    app.isError = 1;
    app.isErrorMsg = transportErrorText(www->failure(), www->status(), app.language);
    loadScene("Login");
    co_return;
  }
  log().info("WWW Ok!: " + www->text());
  const std::vector<std::string> f = protocol::splitReply(www->text());
  std::string msg;
  // Only "1" in the first field is success. A refusal stays on this screen and keeps the inputs:
  // fields "0" and "too old" show "too old", while a lone "0" shows the general network text.
  if (f[0] == "1") {
    if (app.isCardCover == 0) m_password.hide();
    else if (app.isCardCover == 1) m_password.show();
    inputOldPW.setText("");
    inputPW.setText("");
    inputPW1.setText("");
    msg = okPassword;
    rememberNewPassword(pw);
  } else {
    msg = f.size() > 1 ? f[1] : texts().errorNet;
  }
  okMessage.setText(msg);
  m_message.show();
  // A newer message gets its own three seconds.
  cancelInvoke("hiddenMessage");
  invoke("hiddenMessage", 3.0);
}

// The timer may fire after the box was already hidden by another call of this handler; it then
// finds nothing to do.
void Setting::hiddenMessage() {
  if (m_message.activeSelf()) m_message.hide();
}

}  // namespace vorn
