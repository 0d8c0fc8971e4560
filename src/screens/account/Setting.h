#pragma once
#include <array>
#include <memory>
#include <string>

#include "engine/http_request.h"
#include "screens/frame/content_fit.h"
#include "screens/frame/frame.h"

namespace vorn {

// The account screen: the stored account's names and course expiry dates, and the
// password change (forced open when the login reply asks for a new password).
class Setting : public FramedScreen {
 public:
  Setting(engine::Scene& scene, AppContext& ctx);
  void setup() override;
  void update() override;

  void showPasssword();
  void closePasssword();
  void submitPasssword();
  void hiddenMessage();

 private:
  engine::Routine WaitForRequest(std::shared_ptr<engine::HttpRequest> www, std::string newPassword);
  void fillTexts();
  void setBusy(bool busy);
  void rememberNewPassword(const std::string& newPassword);

  std::array<engine::Node*, 6> textCourse_{};
  std::array<engine::Node*, 6> textDate_{};
  std::array<engine::Node*, 6> m_book_{};
  engine::Node& textUid;
  engine::Node& textName;
  engine::Node& textEnglishName;
  engine::Node& textSchoolName;
  engine::Node& modifyPassword;
  engine::Node& submitPassword;
  engine::Node& cancelPassword;
  engine::Node& oldPassword;
  engine::Node& newPassword;
  engine::Node& newPasswordConf;
  engine::Node& newPasswordText;
  engine::Node& m_password;
  engine::Node& inputOldPW;
  engine::Node& inputPW;
  engine::Node& inputPW1;
  engine::Node& newPasswordError;
  engine::Node& m_btn_pwd;
  engine::Node& m_btn_cancel;
  engine::Node& m_btn_submit;
  engine::Node& m_submitBusy;
  engine::Node& m_img_card;
  engine::Node& m_message;
  engine::Node& okMessage;
  ContentFit content_;

  std::string textCourseDate, textNameCh, textNameEn, textNameUid;
  std::string passwordError, passwordConfirmError, okPassword;
  int tabkey = 1;
  bool waiting_ = false;  // a password change is out; further submits are ignored
};

}  // namespace vorn
