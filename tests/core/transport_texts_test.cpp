// The short texts a student reads for a failed request, in both editions.
#include "core/transport_texts.h"

#include <gtest/gtest.h>

namespace vorn {
namespace {

using F = platform::HttpFailure;

TEST(TransportTexts, EachKindHasItsTextInBothEditions) {
  struct Case {
    F failure;
    int status;
    std::string cn, tw;
  };
  const Case cases[] = {
      {F::CannotConnect, 0, "无法连接服务器", "無法連接伺服器"},
      {F::TimedOut, 0, "连接超时", "連線逾時"},
      {F::Certificate, 0, "证书不受信任", "憑證不受信任"},
      {F::CertificateDate, 0, "设备的日期和时间可能不正确（证书尚未生效或已过期）",
       "裝置的日期和時間可能不正確（憑證尚未生效或已過期）"},
      {F::SecureChannel, 0, "安全连接失败", "安全連線失敗"},
      {F::ConnectionLost, 0, "连接中断", "連線中斷"},
      {F::HttpStatus, 500, "服务器错误 500", "伺服器錯誤 500"},
      {F::HttpStatus, 404, "服务器错误 404", "伺服器錯誤 404"},
      {F::HttpStatus, 503, "服务器错误 503", "伺服器錯誤 503"},
      {F::HttpStatus, 0, "服务器错误", "伺服器錯誤"},
      {F::TooLarge, 200, "服务器回复过大", "伺服器回覆過大"},
      {F::Insecure, 0, "拒绝不安全的连接", "拒絕不安全的連線"},
      {F::Other, 0, "网络请求失败", "網路請求失敗"},
      // No kind reported: the general text, never an empty one.
      {F::None, 0, "网络请求失败", "網路請求失敗"},
      // A status only counts for a status failure.
      {F::TimedOut, 500, "连接超时", "連線逾時"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(transportErrorText(c.failure, c.status, "cn"), c.cn) << static_cast<int>(c.failure) << " " << c.status;
    EXPECT_EQ(transportErrorText(c.failure, c.status, "tw"), c.tw) << static_cast<int>(c.failure) << " " << c.status;
  }
}

TEST(TransportTexts, AnyEditionCodeButTwReadsSimplified) {
  for (const std::string code : {"", "cn", "TW", "zh-TW", "en"})
    EXPECT_EQ(transportErrorText(F::TimedOut, 0, code), "连接超时") << code;
}

}  // namespace
}  // namespace vorn
