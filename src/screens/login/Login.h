/*
 * Declares the controller of the sign-in screen. Its setup and update override the base screen's
 * hooks, and the layout nodes are held mostly as references, so the constructor has to bind each
 * of them before its body runs and none can be pointed elsewhere later.
 */
#pragma once
#include <memory>
#include <string>

#include "engine/http_request.h"
#include "screens/base/screen_base.h"

namespace vorn {

// The first screen: edition, remembered account, device identifier, sign-in, update offer.
class Login : public ScreenBase {
 public:
  Login(engine::Scene& scene, AppContext& ctx);
  void setup() override;
  void update() override;

  void submitLogin();
  void lgoinUser();
  void checkRemember();
  void showLanguage();
  void selectLanguage(std::string sellang);
  void errormsgCancel();
  void updateOpenUrl();
  void updateCancel();
  std::string GetAndroidID();
  void showAndroidId();

 private:
  // The request comes as a shared pointer by value, so the routine holds its own share and does
  // not depend on the caller keeping one.
  engine::Routine WaitForRequest(std::shared_ptr<engine::HttpRequest> www);
  void fillEditionTexts();
  void markEdition();
  void placeLanguageButton();

  engine::Node& inputUid;
  engine::Node& inputPwd;
  engine::Node& textUid;
  engine::Node& textPwd;
  // A pointer, unlike its neighbours, so it can be null or be set to another node after
  // construction.
  engine::Node* myText;
  engine::Node& m_remember;
  engine::Node& textRemember;
  engine::Node& m_submit;
  engine::Node& m_bg;
  engine::Node& m_logo;
  engine::Node& m_btnLang;
  engine::Node& m_lang;
  engine::Node& m_selectCN;
  engine::Node& m_selectTW;
  engine::Node& m_loading;
  engine::Node& m_errormsg;
  engine::Node& textErrorMsg;
  engine::Node& textErrorMsg1;
  engine::Node& m_update;
  engine::Node& textNewVersion;
  engine::Node& btnUpdate;
  engine::Node& btnCencal;
  engine::Node& m_btnUpdate;
  engine::Node& textVersion;
  engine::Node& textVer;
  // Const, so each image name is settled in the constructor's initialiser list.
  const std::string imgBgCn, imgBgTw, imgLogoCn, imgLogoTw, imgSubmitCn, imgSubmitTw, imgRememberOn, imgRememberOff;

  std::string deviceId;
  std::string errorInput;
  std::string errorNet;
  int tabkey = 1;
  bool waiting_ = false;  // a sign-in request is out; further taps are ignored
};

}  // namespace vorn
