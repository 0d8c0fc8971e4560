/*
 * Turns an edition and a message code into the Chinese text for the student, Traditional for TW
 * and Simplified otherwise. message() picks by code first and then by edition, and works detail
 * into the messages that have a place for it. Nothing is stored between calls.
 */
#include "messages.h"

namespace vorn::server {

std::string_view editionCode(Edition e) { return e == Edition::TW ? "tw" : "cn"; }

std::string message(Edition e, Msg m, std::string_view detail) {
  const bool tw = e == Edition::TW;
  std::string d(detail);
  switch (m) {
    case Msg::Ok:
      return "ok";
    case Msg::BadRequest:
      return tw ? "請求格式無效" : "请求格式无效";
    case Msg::MissingValue:
      // The parentheses matter: without them + d would bind to the Simplified text alone, and TW
      // students would not see the key.
      return (tw ? "請求缺少參數：" : "请求缺少参数：") + d;
    case Msg::UnknownAction:
      return (tw ? "不支援的操作：" : "不支持的操作：") + d;
    case Msg::BadValue:
      return (tw ? "參數格式無效：" : "参数格式无效：") + d;
    case Msg::TooLong:
      return tw ? "請求過長" : "请求过长";
    case Msg::BadSignature:
      return tw ? "請求簽章無效，請更新應用程式" : "请求签名无效，请更新应用程序";
    case Msg::WrongCredentials:
      return tw ? "帳號或密碼錯誤" : "账号或密码错误";
    case Msg::TooManyAttempts:
      return tw ? "登入失敗次數過多，請" + d + "分鐘後再試" : "登录失败次数过多，请" + d + "分钟后再试";
    case Msg::CourseExpired:
      return tw ? "你的課程已於" + d + "到期，請聯絡學校續期" : "你的课程已于" + d + "到期，请联系学校续期";
    case Msg::VersionRetired:
      return tw ? "此版本已停止使用，請下載新版本" : "此版本已停止使用，请下载新版本";
    case Msg::SignedInElsewhere:
      return tw ? "你的帳號已在其他裝置登入，請重新登入" : "你的账号已在其他设备登录，请重新登录";
    case Msg::NotSignedIn:
      return tw ? "登入已失效，請重新登入" : "登录已失效，请重新登录";
    case Msg::WrongOldPassword:
      return tw ? "原密碼錯誤" : "当前密码错误";
    case Msg::BadNewPassword:
      return tw ? "新密碼長度須為6-20個字母" : "新密码长度须为6-20个字符";
    case Msg::PasswordChanged:
      return tw ? "密碼已修改" : "密码已修改";
    case Msg::ServerError:
      return tw ? "伺服器錯誤，請稍後再試" : "服务器错误，请稍后再试";
  }
  // Reached only when m holds a value outside the enumerators.
  return {};
}

}  // namespace vorn::server
