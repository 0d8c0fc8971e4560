/*
 * Picks one of the two Chinese scripts and looks texts up by key. scriptFromAcceptLanguage()
 * derives a Script from the browser's header; text() uses a Script to choose the column, searching
 * the page's table before commonTexts(), so a page can replace a common text.
 */
#include "staff/texts.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace vorn::server::staff {

std::string_view scriptCode(Script s) { return s == Script::Traditional ? "tw" : "cn"; }

// The two script_switch entries name the script a click leads to, so their columns look swapped: a
// Simplified page shows the Traditional name.
const TextTable& commonTexts() {
  static const TextTable t = {
      {"staff_title", "教职员页面", "教職員頁面"},
      {"skip", "跳到内容", "跳到內容"},
      {"nav_label", "页面", "頁面"},
      {"signed_in_as", "已登录：", "已登入："},
      {"sign_out", "退出登录", "登出"},
      {"script_switch", "繁體", "简体"},
      {"script_switch_label", "切换为繁体中文", "切換為簡體中文"},
      {"save", "保存", "儲存"},
      {"cancel", "取消", "取消"},
      {"back", "返回", "返回"},
      {"error_title", "出错了", "發生錯誤"},
      {"not_found", "找不到这个页面。", "找不到這個頁面。"},
      {"server_error", "服务器出错，请稍后再试。", "伺服器發生錯誤，請稍後再試。"},
      {"forbidden", "这个请求不能执行：页面已过期或来自别的网站。请返回，刷新页面后再试。",
       "這個請求無法執行：頁面已過期或來自其他網站。請返回，重新整理頁面後再試。"},
      {"signed_out", "你已退出登录，或者登录已过期。请重新登录。", "你已登出，或登入已過期。請重新登入。"},
      {"too_large", "上传的文件太大。", "上傳的檔案太大。"},
      {"to_sign_in", "去登录", "前往登入"},
      {"to_start", "回到首页", "回到首頁"},
  };
  return t;
}

std::string text(Script s, const TextTable& table, std::string_view key) {
  for (const auto* tab : {&table, &commonTexts()}) {
    for (const auto& t : *tab) {
      if (key == t.key) return s == Script::Traditional ? t.tw : t.cn;
    }
  }
  return std::string(key);
}

namespace {
std::string lower(std::string_view v) {
  std::string out(v);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}
std::string_view trim(std::string_view v) {
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
  return v;
}
}  // namespace

// For "en-US, zh;q=0.5, zh-TW;q=0.9" the English tag is dropped and zh-TW wins by weight, although
// zh stands before it: Traditional.
Script scriptFromAcceptLanguage(std::string_view header) {
  struct Tag {
    std::string tag;
    double q;
    size_t order;
  };
  std::vector<Tag> tags;
  size_t order = 0;
  while (!header.empty() && order < 64) {
    const size_t comma = header.find(',');
    std::string_view item = trim(header.substr(0, comma));
    header = comma == std::string_view::npos ? std::string_view() : header.substr(comma + 1);
    const size_t semi = item.find(';');
    std::string tag = lower(trim(item.substr(0, semi)));
    double q = 1.0;
    if (semi != std::string_view::npos) {
      std::string_view param = trim(item.substr(semi + 1));
      if (param.size() > 2 && (param[0] == 'q' || param[0] == 'Q') && param[1] == '=') {
        const std::string number(param.substr(2, 5));
        char* end = nullptr;
        q = std::strtod(number.c_str(), &end);
        // An unreadable or out-of-range weight counts as 0, and the test below then drops the tag.
        if (end == number.c_str() || q < 0 || q > 1) q = 0;
      }
    }
    if (q > 0 && (tag == "zh" || tag.rfind("zh-", 0) == 0)) tags.push_back({tag, q, order});
    ++order;
  }
  if (tags.empty()) return Script::Simplified;
  // Stable, so tags of equal weight keep the browser's order.
  std::stable_sort(tags.begin(), tags.end(), [](const Tag& a, const Tag& b) { return a.q > b.q; });
  const std::string& t = tags.front().tag;
  // zh-Hant-*, zh-TW, zh-HK, zh-MO (and zh-Hant-TW and the like).
  auto has = [&](std::string_view part) {
    // Matches whole subtags: "tw" needs a hyphen before it and a hyphen or the end after it. The
    // tag begins with "zh" and no part searched for does, so `at` is at least 1 and t[at - 1]
    // stays in range.
    size_t at = 0;
    while ((at = t.find(part, at)) != std::string::npos) {
      const size_t end = at + part.size();
      if (t[at - 1] == '-' && (end == t.size() || t[end] == '-')) return true;
      at = end;
    }
    return false;
  };
  // Tested before the regions, so an explicit script wins: zh-Hans-HK is Simplified.
  if (has("hans")) return Script::Simplified;
  if (has("hant") || has("tw") || has("hk") || has("mo")) return Script::Traditional;
  return Script::Simplified;
}

}  // namespace vorn::server::staff
