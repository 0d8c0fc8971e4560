// Sign-in and sign-out of the school's staff.
#include <httplib.h>

#include "staff/pages.h"
#include "text_checks.h"

namespace vorn::server::staff {
namespace {

const TextTable kTexts = {
    {"sign_in_title", "教职员登录", "教職員登入"},
    {"account", "账号", "帳號"},
    {"password", "密码", "密碼"},
    {"sign_in", "登录", "登入"},
    {"refused", "账号或密码错误。", "帳號或密碼錯誤。"},
    {"too_many", "登录失败次数过多，请稍后再试。", "登入失敗次數過多，請稍後再試。"},
    {"wait_minutes", "分钟后可以再试。", "分鐘後可以再試。"},
    {"hint", "教职员账号由学校的管理员用 vorn_admin staff-add 创建。",
     "教職員帳號由學校的管理員以 vorn_admin staff-add 建立。"},
};

const PageView kView{"sign_in", &kTexts, "sign_in_title", ""};

// Changes only A to Z. The bytes of multi-byte UTF-8 characters are outside that range and stay
// intact.
std::string lowerAscii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

}  // namespace

void registerSignInPages(Web& web) {
  web.publicPage("/staff/sign-in", [](Web& w, Request& r) {
    w.render(r, kView, mstch::map{});
  });
  web.publicAction("/staff/sign-in", [](Web& w, Request& r) {
    const std::string account = lowerAscii(r.param("account"));
    const std::string password = r.param("password");
    // A failed attempt shows the account again, in lower case; the password is not sent back.
    mstch::map data{{"account", account}};
    // Unusable input gets the same text and status as a wrong password and doesn't reach signIn.
    // The lengths are counted in bytes, not characters.
    if (account.empty() || password.empty() || account.size() > 64 || password.size() > 1024 ||
        !isValidUtf8(account)) {
      data["error"] = w.text(r, kTexts, "refused");
      return w.render(r, kView, data, 401);
    }
    int64_t wait = 0;
    switch (w.signIn(r, account, password, &wait)) {
      case Web::SignInResult::SignedIn:
        return w.redirect(r, kHomePath);
      case Web::SignInResult::TooMany:
        // The wait is in seconds and is rounded up to minutes, so that nobody is told to return
        // too early: 61 seconds give (61 + 59) / 60 = 2.
        data["error"] = w.text(r, kTexts, "too_many") + " " + std::to_string((wait + 59) / 60) +
                        w.text(r, kTexts, "wait_minutes");
        return w.render(r, kView, data, 429);
      case Web::SignInResult::Refused:
        data["error"] = w.text(r, kTexts, "refused");
        return w.render(r, kView, data, 401);
    }
  });
  web.action("/staff/sign-out", [](Web& w, Request& r) {
    // The session is ended before the redirect, so the sign-in page is reached signed out.
    w.signOut(r);
    w.redirect(r, kSignInPath);
  });
}

}  // namespace vorn::server::staff
