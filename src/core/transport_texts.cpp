#include "core/transport_texts.h"

namespace vorn {

namespace {

struct Row {
  platform::HttpFailure failure;
  const char* cn;
  const char* tw;
};

using F = platform::HttpFailure;

// One row per kind; the last row is the general text for everything else.
constexpr Row kRows[] = {
    {F::CannotConnect, "无法连接服务器", "無法連接伺服器"},
    {F::TimedOut, "连接超时", "連線逾時"},
    {F::Certificate, "证书不受信任", "憑證不受信任"},
    // Mostly a device clock that is off, which the student or the school can put right.
    {F::CertificateDate, "设备的日期和时间可能不正确（证书尚未生效或已过期）",
     "裝置的日期和時間可能不正確（憑證尚未生效或已過期）"},
    {F::SecureChannel, "安全连接失败", "安全連線失敗"},
    {F::ConnectionLost, "连接中断", "連線中斷"},
    {F::HttpStatus, "服务器错误", "伺服器錯誤"},
    {F::TooLarge, "服务器回复过大", "伺服器回覆過大"},
    {F::Insecure, "拒绝不安全的连接", "拒絕不安全的連線"},
    {F::Other, "网络请求失败", "網路請求失敗"},
};

}  // namespace

std::string transportErrorText(platform::HttpFailure failure, int status, const std::string& language) {
  const Row* row = &kRows[std::size(kRows) - 1];
  for (const Row& r : kRows)
    if (r.failure == failure) row = &r;
  std::string text = language == "tw" ? row->tw : row->cn;
  if (failure == F::HttpStatus && status > 0) text += " " + std::to_string(status);
  return text;
}

}  // namespace vorn
