/*
 * Supplies the pupils' pages with shared texts, checks of typed fields and template values. The
 * checks return text keys or plain yes and no, so each page decides how to word and place a
 * complaint. An account record passes through pupilView, which calls courseBadges for its courses;
 * labels are looked up in the shared table by the script of the request. Nothing here writes to
 * the store, and the only shared state is the table, built once and then only read.
 */
#include "staff/pages/pupil_common.h"

#include "api.h"
#include "text_checks.h"

namespace vorn::server::staff {

// The table is built on the first call, so the pages can copy it into their own global tables
// whatever order the files are initialised in.
const TextTable& pupilTexts() {
  static const TextTable t = {
      {"nav_pupils", "学生", "學生"},
      {"pupils_title", "学生", "學生"},
      {"pupil_title", "学生资料", "學生資料"},
      {"account", "账号", "帳號"},
      {"name", "姓名", "姓名"},
      {"english_name", "英文名", "英文名"},
      {"school", "学校", "學校"},
      {"type", "类型", "類型"},
      {"type_n", "普通（有学习日历）", "一般（有學習日曆）"},
      {"type_s", "无学习日历", "無學習日曆"},
      {"courses", "课程", "課程"},
      {"status", "状态", "狀態"},
      {"disabled", "已停用", "已停用"},
      {"enabled", "可以登录", "可以登入"},
      {"signed_in", "已在设备上登录", "已在裝置上登入"},
      {"expires", "有效期至", "有效期至"},
      {"expired", "已过期", "已過期"},
      {"course_A", "A级课程", "A級課程"},
      {"course_B", "B级课程", "B級課程"},
      {"course_C", "C级课程", "C級課程"},
      {"course_D", "D级课程", "D級課程"},
      {"course_E", "E级课程", "E級課程"},
      {"course_F", "F级课程", "F級課程"},
      {"course_PA", "自然拼读", "自然拼讀"},
      {"course_AA", "进阶课程", "進階課程"},
      {"bad_utf8", "含有无效的字符。", "含有無效的字元。"},
      {"bad_control", "不能含有控制字符或换行。", "不能含有控制字元或換行。"},
      {"bad_bar", "不能含有“|”。", "不能含有「|」。"},
      {"too_long", "太长了。", "太長了。"},
      {"empty", "不能为空。", "不能為空。"},
      {"bad_account", "账号不能为空，最多 64 个字节，不能含有“|”或控制字符。",
       "帳號不能為空，最多 64 個位元組，不能含有「|」或控制字元。"},
      {"bad_type", "类型只能是“普通”或“无学习日历”。", "類型只能是「一般」或「無學習日曆」。"},
      {"bad_date", "日期无效（格式 YYYY-MM-DD）。", "日期無效（格式 YYYY-MM-DD）。"},
      {"bad_course", "没有这个课程。", "沒有這個課程。"},
      {"exists", "这个账号已经存在。", "這個帳號已經存在。"},
      {"no_pupil", "找不到这个学生。", "找不到這個學生。"},
  };
  return t;
}

// The match is exact, so "pa" is not taken for "PA".
bool isCourseCode(const std::string& code) {
  for (const char* k : kCourseCodes)
    if (code == k) return true;
  return false;
}

// The label's key is made from the code, "PA" giving "course_PA", so each code in kCourseCodes
// needs such a text. With the default empty selected no choice is marked.
mstch::array courseChoices(const Request& r, const std::string& selected) {
  mstch::array out;
  for (const char* code : kCourseCodes) {
    out.push_back(mstch::map{{"code", std::string(code)},
                             {"label", text(r.script, pupilTexts(), std::string("course_") + code)},
                             {"selected", selected == code}});
  }
  return out;
}

mstch::array courseBadges(const Request& r, const AccountRecord& a) {
  // The day is taken once, from the time of the request, so all badges are judged by the same
  // date.
  const std::string today = localDate(r.now);
  mstch::array out;
  // In the order of the course codes, not of their names.
  for (const char* code : kCourseCodes) {
    auto it = a.courses.find(code);
    if (it == a.courses.end()) continue;
    // Dates in the form YYYY-MM-DD sort as text in time order. A course is still good on its last
    // day: with the expiry 2027-06-30 it counts as expired from 2027-07-01.
    out.push_back(mstch::map{{"code", std::string(code)},
                             {"label", text(r.script, pupilTexts(), std::string("course_") + code)},
                             {"expiry", it->second},
                             {"expired", it->second < today}});
  }
  return out;
}

// Flattens the record for the templates. A type other than "s" and "n" is shown as stored, while
// type_n is true for everything but "s", so exactly one of the two flags is set. A pupil who never
// signed in gets an empty last_login.
mstch::map pupilView(const Request& r, const AccountRecord& a) {
  return mstch::map{
      {"id", std::to_string(a.id)},
      {"account", a.account},
      {"name", a.name},
      {"english_name", a.englishName},
      {"school", a.school},
      {"type", a.type},
      {"type_label", a.type == "s"   ? text(r.script, pupilTexts(), "type_s")
                     : a.type == "n" ? text(r.script, pupilTexts(), "type_n")
                                     : a.type},
      {"type_s", a.type == "s"},
      {"type_n", a.type != "s"},
      {"disabled", a.disabled},
      {"signed_in", a.currentDevice.has_value()},
      {"must_change", a.cardCover == 1},
      {"last_login", a.lastLoginAt ? localTime(*a.lastLoginAt) : std::string()},
      {"courses", courseBadges(r, a)},
      {"has_courses", !a.courses.empty()},
  };
}

// Returns the first complaint in a fixed order. The limit counts bytes, not characters: 100 bytes
// hold 33 Chinese characters of three bytes each. The result is only a key, to be looked up in a
// table that includes pupilTexts().
std::optional<std::string> badText(const std::string& text, size_t maxBytes, bool allowEmpty) {
  if (!allowEmpty && text.empty()) return "empty";
  if (text.size() > maxBytes) return "too_long";
  if (!isValidUtf8(text)) return "bad_utf8";
  if (hasControlChar(text)) return "bad_control";
  if (text.find('|') != std::string::npos) return "bad_bar";
  return std::nullopt;
}

std::optional<std::string> accountName(const std::string& typed) {
  // The admin tool's rule: any text the reply line can carry, lower-cased as the app
  // lowers what the pupil types; blanks around it are a slip of the typist.
  size_t b = typed.find_first_not_of(' '), e = typed.find_last_not_of(' ');
  // Nothing but spaces, or nothing at all, is no account name; stopping here also keeps the npos
  // out of the substr below.
  if (b == std::string::npos) return std::nullopt;
  std::string out;
  // Only A to Z are lowered and all other bytes stay, so characters of several bytes are not
  // damaged. " Wang.XM " has b = 1 and e = 7, takes 7 characters and becomes "wang.xm".
  for (char c : typed.substr(b, e - b + 1)) out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  // Checked after trimming, so blanks around the name do not count towards the 64 bytes. The
  // caller learns only that the name is unusable, not why.
  if (badText(out, 64, false)) return std::nullopt;
  return out;
}

bool isPupilType(const std::string& type) { return type == "n" || type == "s"; }

}  // namespace vorn::server::staff
