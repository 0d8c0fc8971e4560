/*
 * Runs the sign-in screen: it settles the language edition, restores the stored profile, sends the
 * sign-in request and acts on the outcome. setup() chooses app.language first because the texts
 * and images depend on it. submitLogin() copies the form into player, lgoinUser() builds the
 * request from the shared state, and WaitForRequest() turns the reply into one LoginOutcome to
 * show. waiting_ is set from sending to reply and keeps a second request from starting.
 */
#include "screens/login/Login.h"

#include <cctype>

#include "core/login_exchange.h"
#include "core/md5.h"
#include "core/transport_texts.h"
#include "engine/utf8.h"
#include "platform/device.h"
#include "platform/input.h"
#include "platform/log.h"
#include "platform/screen.h"

namespace vorn {

namespace {

// "tw" for a Traditional-Chinese system language (zh-TW, zh-HK, zh-MO, zh-Hant...), else "cn".
std::string editionOfSystemLanguage(std::string lang) {
  // tolower() is undefined for negative values other than EOF, so each char goes through unsigned
  // char.
  for (auto& c : lang) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (auto& c : lang)
    if (c == '_') c = '-';
  if (lang.rfind("zh", 0) != 0) return "cn";
  // The script is tested before the region, so "zh-Hans-HK" gives "cn" despite its region. "zh_TW"
  // has become "zh-tw" by now and gives "tw"; "en-US" has already returned "cn".
  if (lang.find("hant") != std::string::npos) return "tw";
  if (lang.find("hans") != std::string::npos) return "cn";
  for (const char* region : {"-tw", "-hk", "-mo"})
    if (lang.find(region) != std::string::npos) return "tw";
  return "cn";
}

// Only A to Z change, so the bytes of multi-byte UTF-8 characters pass through untouched, whatever
// the locale.
std::string asciiLower(std::string s) {
  for (auto& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

}  // namespace

// Each node and image here is required, so an incomplete layout fails at construction and the
// methods can use the references without null checks.
Login::Login(engine::Scene& scene, AppContext& ctx)
    : ScreenBase(scene, ctx),
      inputUid(need("inputUid")),
      inputPwd(need("inputPwd")),
      textUid(need("textUid")),
      textPwd(need("textPwd")),
      myText(&need("TextMsg")),
      m_remember(need("m_remember")),
      textRemember(need("textRemember")),
      m_submit(need("m_submit")),
      m_bg(need("m_bg")),
      m_logo(need("m_logo")),
      m_btnLang(need("m_btnLang")),
      m_lang(need("m_lang")),
      m_selectCN(need("m_selectCN")),
      m_selectTW(need("m_selectTW")),
      m_loading(need("m_loading")),
      m_errormsg(need("m_errormsg")),
      textErrorMsg(need("textErrorMsg")),
      textErrorMsg1(need("textErrorMsg1")),
      m_update(need("m_update")),
      textNewVersion(need("textNewVersion")),
      btnUpdate(need("btnUpdate")),
      btnCencal(need("btnCencal")),
      m_btnUpdate(need("m_btnUpdate")),
      textVersion(need("textVersion")),
      textVer(need("textVer")),
      imgBgCn(needImage("imgBgCn")),
      imgBgTw(needImage("imgBgTw")),
      imgLogoCn(needImage("imgLogoCn")),
      imgLogoTw(needImage("imgLogoTw")),
      imgSubmitCn(needImage("imgSubmitCn")),
      imgSubmitTw(needImage("imgSubmitTw")),
      imgRememberOn(needImage("imgRememberOn")),
      imgRememberOff(needImage("imgRememberOff")) {
  handler("submitLogin", &Login::submitLogin);
  handler("checkRemember", &Login::checkRemember);
  handler("showLanguage", &Login::showLanguage);
  handler("selectLanguage", &Login::selectLanguage);
  handler("errormsgCancel", &Login::errormsgCancel);
  handler("updateOpenUrl", &Login::updateOpenUrl);
  handler("updateCancel", &Login::updateCancel);
  handler("showAndroidId", &Login::showAndroidId);
}

void Login::placeLanguageButton() {
  const int w = screen().width();
  const int h = screen().height();
  if (w <= 0 || h <= 0) return;
  // 160 units below the top edge of a canvas 1280 units wide.
  const float y = 1280.0f / (static_cast<float>(w) / static_cast<float>(h)) * 0.5f - 160.0f;
  auto p = m_btnLang.position();
  m_btnLang.setPosition({p.x, y});
}

// The two marks act as a pair: exactly one shows the "on" image.
void Login::markEdition() {
  const bool tw = app.language == "tw";
  m_selectTW.setImage(tw ? imgRememberOn : imgRememberOff);
  m_selectCN.setImage(tw ? imgRememberOff : imgRememberOn);
}

// Runs at set-up and again on each language choice, so whatever depends on the edition belongs
// here. errorInput and errorNet are stored for messages shown later.
void Login::fillEditionTexts() {
  const bool tw = app.language == "tw";
  const TextTable& t = tw ? messageTW : message;
  textUid.setText(t.userid);
  textPwd.setText(t.userpwd);
  textNewVersion.setText(t.outNewVersion);
  btnUpdate.setText(t.outUpdate);
  btnCencal.setText(t.outCancel);
  textRemember.setText(t.isRemember);
  errorInput = t.errorInput;
  errorNet = t.errorNet;
  textVersion.setText("V " + app.versionName);
  textVer.setText("版本 " + app.versionName);
  m_bg.setImage(tw ? imgBgTw : imgBgCn);
  m_logo.setImage(tw ? imgLogoTw : imgLogoCn);
  m_submit.setImage(tw ? imgSubmitTw : imgSubmitCn);
}

void Login::setup() {
  screen().setSleepNever(true);
  placeLanguageButton();

  ProfileStore store = profiles();
  const std::optional<std::string> stored = store.readLanguage();
  if (stored) log().info("myLanguage: " + *stored);

  // The stored choice wins; without one, the system language decides.
  if (stored && (*stored == "cn" || *stored == "tw")) {
    app.language = *stored;
  } else {
    // A stored value other than "cn" or "tw" lands here too, as if nothing were stored.
    app.language = editionOfSystemLanguage(device().systemLanguage());
  }
  markEdition();
  fillEditionTexts();
  // This also stores an edition taken from the system language; from then on it counts as the
  // stored choice, and a later change of the system language has no effect.
  store.writeLanguage(app.language);

  const playerState profile = store.read();
  // A stored id is reused because GetAndroidID() mixes in random digits and would give the device
  // another id at each start.
  deviceId = profile.device_id.empty() ? GetAndroidID() : profile.device_id;
  app.deviceId = deviceId;

  // Another screen left this message before loading "Login". Clearing it makes it appear once.
  if (app.isError == 1) {
    myText->setText(app.isErrorMsg);
    app.isError = 0;
    app.isErrorMsg.clear();
  }

  inputUid.setText(profile.uid);
  // The account name is filled in either way, the password only for a remembered sign-in. Exactly
  // 20 characters still pass; 21 leave the field empty.
  if (profile.islogin == 1) {
    app.isRemember = 1;
    m_remember.setImage(imgRememberOn);
    // The limit is in characters: a password of 7 Chinese characters is 21 bytes long.
    inputPwd.setText(engine::codePointCount(profile.pwd) > 20 ? std::string() : profile.pwd);
  } else {
    m_remember.setImage(imgRememberOff);
    inputPwd.setText("");
    app.isRemember = 0;
  }
}

void Login::update() {
  if (input().keyDown(platform::Key::Back)) {
    device().quit();
    return;
  }
  if (input().keyDown(platform::Key::Tab)) {
    // Tab alternates between 1, the account field, and 2, the password field.
    tabkey = tabkey >= 2 ? 1 : tabkey + 1;
    focus(tabkey == 1 ? inputUid : inputPwd);
  }
  // Return in either input sends the form, as the sign-in button does.
  if (input().keyDown(platform::Key::Return) && (isFocused(inputUid) || isFocused(inputPwd))) submitLogin();
}

void Login::submitLogin() {
  // The button and the Return key both lead here, so a second press during a request must be
  // dropped.
  if (waiting_) return;
  // The lower-case name goes back into the field first, so what is shown is also what is sent.
  inputUid.setText(asciiLower(inputUid.text()));
  if (inputUid.text().empty() || inputPwd.text().empty()) {
    need("TextMsg").setText(errorInput);
    m_loading.hide();
    return;
  }
  // player must be filled before lgoinUser(), which passes no account of its own to
  // userLoginUrl(), only the shared state.
  player.uid = inputUid.text();
  player.pwd = inputPwd.text();
  lgoinUser();
}

void Login::lgoinUser() {
  m_loading.show();
  waiting_ = true;
  // The URL carries the password digest: it is neither logged nor shown.
  auto www = http().get(userLoginUrl(context().state, settings.sharedKey, deviceId));
  startRoutine(WaitForRequest(std::move(www)));
}

engine::Routine Login::WaitForRequest(std::shared_ptr<engine::HttpRequest> www) {
  co_await *www;
  // Cleared before the outcome is handled, so after a failure the form can be sent again.
  waiting_ = false;
  ProfileStore store = profiles();
  const LoginOutcome out = applyUserLoginReply(context().state, deviceId, www->error(), www->text(), store, log());
  m_loading.hide();
  using K = LoginOutcome::Kind;
  // The reply has been judged by now; the cases only show the result. Those that leave the user at
  // the form put the focus back on the account field.
  switch (out.kind) {
    case K::TransportError:
      focus(inputUid);
      myText->setText(errorNet);
      m_errormsg.show();
      // The transport's own text went to the log; the panel names the failure briefly.
      textErrorMsg.setText(transportErrorText(www->failure(), www->status(), app.language));
      textErrorMsg1.setText(errorNet);
      break;
    case K::BadReply:
      focus(inputUid);
      myText->setText(errorNet);
      break;
    case K::OpenSelectMain:
      loadScene("SelectMain");
      break;
    // From this panel updateOpenUrl() opens the download page, and updateCancel() goes on to
    // "Calendar".
    case K::ShowUpdatePanel:
      m_update.show();
      break;
    case K::VersionRefused:
      focus(inputUid);
      myText->setText(out.message);
      // Without a download page in the reply there is nothing to offer.
      m_btnUpdate.setActive(out.offerUpdate);
      break;
    case K::ShowMessage:
      focus(inputUid);
      myText->setText(out.message);
      m_btnUpdate.hide();
      break;
  }
}

void Login::checkRemember() {
  // Only the flag in memory and its image change here; nothing is stored. Any value other than 1
  // counts as off.
  app.isRemember = app.isRemember == 1 ? 0 : 1;
  m_remember.setImage(app.isRemember == 1 ? imgRememberOn : imgRememberOff);
}

void Login::showLanguage() { m_lang.setActive(!m_lang.activeSelf()); }

void Login::selectLanguage(std::string sellang) {
  // The name comes in as text; refusing others keeps app.language to the two values the rest of
  // the screen tests for.
  if (sellang != "cn" && sellang != "tw") return;
  m_lang.hide();
  app.language = sellang;
  markEdition();
  fillEditionTexts();
  // setup() reads this value at the next start and prefers it to the system language.
  profiles().writeLanguage(app.language);
}

void Login::errormsgCancel() { m_errormsg.hide(); }

void Login::updateOpenUrl() {
  if (!device().openUrl(books.updateUrl)) log().warn("not a web address, not opened: " + books.updateUrl);
}

void Login::updateCancel() { loadScene("Calendar"); }

std::string Login::GetAndroidID() {
  // Seconds since 1970 in UTC+8, rounded to the nearest second, and 8 random digits.
  const std::int64_t ms = device().utcMillis() + 8LL * 3600 * 1000;
  // Integer division drops the fraction, so half a second is added first: 1499 ms gives 1 and 1500
  // ms gives 2. Negative times are rounded on their absolute value, so -1500 ms gives -2.
  const std::int64_t secs = ms >= 0 ? (ms + 500) / 1000 : -((-ms + 500) / 1000);
  const int r = device().randomInt(11111111, 99999999);
  // The random digits make ids created within the same second differ, barring an equal draw.
  return Md5Sum(settings.sharedKey + std::to_string(secs) + std::to_string(r));
}

void Login::showAndroidId() {
  // Retargeting happens here, which is why myText is a pointer while the other nodes are
  // references.
  myText = &need("TextId");
  myText->setText(GetAndroidID());
}

}  // namespace vorn
