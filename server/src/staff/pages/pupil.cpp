// One pupil: names, school, type, courses, and what the staff can do to the account
// (password reset, forced password change, sign-out everywhere, disable, delete).
#include <httplib.h>
#include <spdlog/spdlog.h>

#include "passwords.h"
#include "staff/pages.h"
#include "staff/pages/pupil_common.h"
#include "text_checks.h"

namespace vorn::server::staff {
namespace {

// Generated pupils' passwords: 10 of the 31 letters and digits without look-alikes; the app
// takes 6 to 20 characters.
constexpr size_t kPupilPasswordLength = 10;

// A copy of the shared texts with this page's own added, so one table serves all lookups here.
// pupilTexts() builds its table on first call, so it is ready even though this runs while the
// program's globals are being set up.
const TextTable kTexts = [] {
  TextTable t = pupilTexts();
  t.insert(t.end(), {
      {"to_list", "← 学生列表", "← 學生列表"},
      {"details", "资料", "資料"},
      {"last_login", "上次登录", "上次登入"},
      {"never", "从未", "從未"},
      {"no_courses", "还没有课程。", "還沒有課程。"},
      {"course", "课程", "課程"},
      {"expiry", "有效期至", "有效期至"},
      {"give_course", "给予或更改课程", "給予或更改課程"},
      {"give", "保存课程", "儲存課程"},
      {"remove", "移除", "移除"},
      {"password_title", "密码", "密碼"},
      {"reset_password", "重设密码", "重設密碼"},
      {"reset_hint", "生成一个新的随机密码，只显示这一次。旧密码立即失效。",
       "產生一個新的隨機密碼，只顯示這一次。舊密碼立即失效。"},
      {"must_change_next", "下次登录时必须修改密码", "下次登入時必須修改密碼"},
      {"must_change_on", "下次登录时必须修改密码：是", "下次登入時必須修改密碼：是"},
      {"must_change_off", "下次登录时必须修改密码：否", "下次登入時必須修改密碼：否"},
      {"ask_change", "要求修改密码", "要求修改密碼"},
      {"no_ask_change", "不再要求", "不再要求"},
      {"sign_out_too", "同时让所有设备退出登录", "同時讓所有裝置登出"},
      {"new_password", "新密码（只显示这一次，请现在交给学生）：", "新密碼（只顯示這一次，請現在交給學生）："},
      {"access", "登录", "登入"},
      {"sign_out_all", "让所有设备退出登录", "讓所有裝置登出"},
      {"sign_out_hint", "学生需要在设备上重新登录。", "學生需要在裝置上重新登入。"},
      {"disable", "停用账号", "停用帳號"},
      {"enable", "重新启用账号", "重新啟用帳號"},
      {"disable_hint", "停用的账号不能登录，资料和学习记录都会保留。", "停用的帳號不能登入，資料和學習記錄都會保留。"},
      {"delete_title", "删除学生", "刪除學生"},
      {"delete_hint", "删除账号和课程，无法恢复。这个学生有学习记录：", "刪除帳號和課程，無法復原。這個學生有學習記錄："},
      {"records_keep", "保留学习记录（以账号名存为以前的记录）", "保留學習記錄（以帳號名存為以前的記錄）"},
      {"records_remove", "一起删除学习记录", "一併刪除學習記錄"},
      {"confirm_delete", "我确定要删除这个学生", "我確定要刪除這個學生"},
      {"delete", "删除", "刪除"},
      {"confirm_needed", "请勾选确认后再删除。", "請勾選確認後再刪除。"},
      {"done_details", "资料已保存。", "資料已儲存。"},
      {"done_course", "课程已保存。", "課程已儲存。"},
      {"done_course_removed", "课程已移除。", "課程已移除。"},
      {"done_signed_out", "所有设备已退出登录。", "所有裝置已登出。"},
      {"done_disabled", "账号已停用。", "帳號已停用。"},
      {"done_enabled", "账号已重新启用。", "帳號已重新啟用。"},
      {"done_must_change", "已更改“下次登录时必须修改密码”。", "已更改「下次登入時必須修改密碼」。"},
      {"done_password", "密码已重设。", "密碼已重設。"},
      {"done_created", "学生已新增。", "學生已新增。"},
      {"type_n_short", "普通", "一般"},
      {"type_s_short", "无学习日历", "無學習日曆"},
      {"changes_title", "最近的更改", "最近的更改"},
      {"when", "时间", "時間"},
      {"by", "教职员", "教職員"},
      {"what", "更改", "更改"},
      {"action_details", "修改资料", "修改資料"},
      {"action_course", "给予或更改课程", "給予或更改課程"},
      {"action_course_removed", "移除课程", "移除課程"},
      {"action_password", "重设密码", "重設密碼"},
      {"action_must_change", "下次登录时必须修改密码", "下次登入時必須修改密碼"},
      {"action_signed_out", "所有设备退出登录", "所有裝置登出"},
      {"action_disabled", "停用账号", "停用帳號"},
      {"action_enabled", "重新启用账号", "重新啟用帳號"},
      {"action_created", "新增学生", "新增學生"},
  });
  return t;
}();

const PageView kView{"pupil", &kTexts, "pupil_title", "pupils"};

// The route lets through a run of digits of any length, so the number can still fail to parse;
// that and an unknown id both give nullopt, which WITH_PUPIL turns into the 404.
std::optional<AccountRecord> pupilOf(Web& w, Request& r) {
  auto id = parseDecimal(r.match(1), 12);
  if (!id) return std::nullopt;
  return w.pupils().byId(*id);
}

// The change log keeps the action in English (as the server log does); the page shows it
// in its script.
std::string actionText(Web& w, const Request& r, const std::string& action) {
  // The left names must match the action strings given to logChange letter for letter; a new
  // action needs an entry here and a text in kTexts.
  static const std::pair<const char*, const char*> kActions[] = {
      {"details", "action_details"},   {"course", "action_course"},         {"course removed", "action_course_removed"},
      {"password reset", "action_password"}, {"must change password", "action_must_change"},
      {"signed out", "action_signed_out"}, {"disabled", "action_disabled"}, {"enabled", "action_enabled"},
      {"created", "action_created"}};
  for (const auto& [name, key] : kActions)
    if (action == name) return w.text(r, kTexts, key);
  // An action without an entry, such as "deleted", is shown as it was logged.
  return action;
}

// Shows the pupil page, with a message (a text key of this page) and more values.
void showPupil(Web& w, Request& r, const AccountRecord& a, mstch::map extra = {}, int status = 200) {
  // Values in extra replace those of pupilView, but the course choices, the record count and the
  // changes are set after them and win over extra.
  mstch::map data = pupilView(r, a);
  for (auto& [k, v] : extra) data[k] = v;
  data["courses_choice"] = courseChoices(r);
  data["records"] = std::to_string(w.pupils().playRecordCount(a.id));
  mstch::array changes;
  for (const auto& c : w.staffStore().changes(10, 0, a.account)) {
    changes.push_back(mstch::map{
        {"at", localTime(c.at)}, {"staff", c.staff}, {"action", actionText(w, r, c.action)}, {"detail", c.detail}});
  }
  data["changes"] = changes;
  data["any_changes"] = !changes.empty();
  // A handler that draws the page itself passes its notice in extra; after a redirect the notice
  // comes from "done" in the address instead.
  if (!data.count("notice")) {
    const std::string done = r.param("done");
    for (const auto& t : kTexts) {
      // The address only selects a text and is never shown itself: "course" becomes "done_course"
      // and must equal a key of the table, else there is no notice. The length limit keeps a long
      // value from being joined and compared for each entry.
      if (done.size() < 40 && std::string("done_") + done == t.key) data["notice"] = w.text(r, kTexts, t.key);
    }
  }
  w.render(r, kView, data, status);
}

// Shows the pupil again with status 400 and the complaint; what goes in front of it, for example
// the field's label and ": ". Callers use it before they change the record, so the page shows the
// stored values.
void refused(Web& w, Request& r, const AccountRecord& a, const std::string& what, const std::string& key) {
  showPupil(w, r, a, {{"error", what + w.text(r, kTexts, key)}}, 400);
}

// The pupil of the route, or the page's 404.
#define WITH_PUPIL(w, r, a)                      \
  auto a##_found = pupilOf(w, r);                \
  if (!a##_found) return w.fail(r, 404, "no_pupil", &kTexts); \
  AccountRecord& a = *a##_found

// The second argument is the part of a text key behind "done_", as showPupil looks it up. It goes
// into the address unescaped, so it must stay a plain word such as "course_removed".
std::string pupilPath(const AccountRecord& a, const std::string& done) {
  return "/staff/pupils/" + std::to_string(a.id) + "?done=" + done;
}

}  // namespace

void registerPupilPages(Web& web) {
  web.page("/staff/pupils/(\\d+)", [](Web& w, Request& r) {
    WITH_PUPIL(w, r, a);
    showPupil(w, r, a);
  });

  web.action("/staff/pupils/(\\d+)/details", [](Web& w, Request& r) {
    WITH_PUPIL(w, r, a);
    const std::string name = r.param("name"), english = r.param("english_name"), school = r.param("school"),
                      type = r.param("type");
    // All the fields are checked before the record is touched, so a refusal leaves nothing half
    // changed. The limit is 100 bytes each, and an empty field is allowed. The label goes before
    // the complaint because the three fields share the same complaint texts.
    for (const auto& [value, label] : {std::pair{&name, "name"}, {&english, "english_name"}, {&school, "school"}}) {
      if (auto why = badText(*value, 100, true)) return refused(w, r, a, w.text(r, kTexts, label) + ": ", *why);
    }
    if (!isPupilType(type)) return refused(w, r, a, "", "bad_type");
    // The comparison has to come before the assignments below, which would make every field equal.
    std::vector<std::string> changed;
    if (name != a.name) changed.push_back("name");
    if (english != a.englishName) changed.push_back("english name");
    if (school != a.school) changed.push_back("school");
    // Only the type is logged with its new value; for the other fields the log says just that they
    // changed.
    if (type != a.type) changed.push_back("type " + type);
    a.name = name;
    a.englishName = english;
    a.school = school;
    a.type = type;
    // A form sent without changes writes neither to the store nor to the log, but still ends with
    // the usual notice.
    if (!changed.empty()) {
      w.store().updateAccount(a);
      std::string detail;
      // The comma goes before each part but the first, giving for example "name, type s".
      for (const auto& c : changed) detail += (detail.empty() ? "" : ", ") + c;
      w.logChange(r, "details", a.account, detail);
    }
    w.redirect(r, pupilPath(a, "details"));
  });

  web.action("/staff/pupils/(\\d+)/course", [](Web& w, Request& r) {
    WITH_PUPIL(w, r, a);
    const std::string code = r.param("course"), expiry = r.param("expiry");
    // Code and date are both checked before the store is called, so a refused form changes no
    // course.
    if (!isCourseCode(code)) return refused(w, r, a, "", "bad_course");
    if (!isDate(expiry)) return refused(w, r, a, "", "bad_date");
    w.store().setCourse(a.id, code, expiry);
    // Logged in the form the CSV import also uses, for example "A=2027-06-30".
    w.logChange(r, "course", a.account, code + "=" + expiry);
    w.redirect(r, pupilPath(a, "course"));
  });

  web.action("/staff/pupils/(\\d+)/course/remove", [](Web& w, Request& r) {
    WITH_PUPIL(w, r, a);
    const std::string code = r.param("course");
    if (!isCourseCode(code)) return refused(w, r, a, "", "bad_course");
    // The same call as for giving a course; nullopt in place of the date takes the course away.
    w.store().setCourse(a.id, code, std::nullopt);
    w.logChange(r, "course removed", a.account, code);
    w.redirect(r, pupilPath(a, "course_removed"));
  });

  // The new password is shown in this reply only (no-store) and never written anywhere
  // but as its hashes.
  web.action("/staff/pupils/(\\d+)/password", [](Web& w, Request& r) {
    WITH_PUPIL(w, r, a);
    const bool mustChange = r.param("must_change") == "1";
    const bool signOut = r.param("sign_out") == "1";
    const std::string password = randomPassword(kPupilPasswordLength);
    PasswordHashes h = hashPassword(password, w.config().sharedKey, w.config().argon2);
    // This must come before the flag is set below: it clears the forced change, and the other
    // order would lose the choice made in the form.
    w.store().changePassword(a.id, h.loginHash, h.changeHash);  // clears the forced change
    // cardCover is the forced-change flag, 1 for on. The record was read before the reset, so it
    // is set in both cases for the page drawn below; the store needs the extra write only for 1,
    // as it already holds the cleared flag.
    a.cardCover = mustChange ? 1 : 0;
    if (mustChange) w.store().updateAccount(a);
    if (signOut) {
      w.store().signOut(a.id);
      // Brings the record in memory in line with the store, because pupilView takes "signed in"
      // from it.
      a.currentDevice.reset();
    }
    // The log gets the two choices made, not the password.
    w.logChange(r, "password reset", a.account,
                std::string("must change: ") + (mustChange ? "yes" : "no") + (signOut ? ", signed out" : ""));
    // Drawn directly, unlike the other actions: a redirect would have to carry the password in the
    // address or keep it somewhere until the next request.
    showPupil(w, r, a, {{"new_password", password}, {"notice", w.text(r, kTexts, "done_password")}});
  });

  web.action("/staff/pupils/(\\d+)/must-change", [](Web& w, Request& r) {
    WITH_PUPIL(w, r, a);
    // Everything but "1", a missing value included, means off.
    const int want = r.param("must_change") == "1" ? 1 : 0;
    // Asking for the state the pupil already has leaves the store and the log alone.
    if (want != a.cardCover) {
      a.cardCover = want;
      w.store().updateAccount(a);
      w.logChange(r, "must change password", a.account, want ? "yes" : "no");
    }
    w.redirect(r, pupilPath(a, "must_change"));
  });

  web.action("/staff/pupils/(\\d+)/sign-out", [](Web& w, Request& r) {
    WITH_PUPIL(w, r, a);
    // Only the id goes to the store; the record read by WITH_PUPIL is used afterwards just for the
    // log and the redirect, so its old device does not matter here.
    w.store().signOut(a.id);
    w.logChange(r, "signed out", a.account, "");
    w.redirect(r, pupilPath(a, "signed_out"));
  });

  web.action("/staff/pupils/(\\d+)/disable", [](Web& w, Request& r) {
    WITH_PUPIL(w, r, a);
    w.pupils().setDisabled(a.id, true);
    w.logChange(r, "disabled", a.account, "");
    w.redirect(r, pupilPath(a, "disabled"));
  });

  web.action("/staff/pupils/(\\d+)/enable", [](Web& w, Request& r) {
    WITH_PUPIL(w, r, a);
    w.pupils().setDisabled(a.id, false);
    w.logChange(r, "enabled", a.account, "");
    w.redirect(r, pupilPath(a, "enabled"));
  });

  web.action("/staff/pupils/(\\d+)/delete", [](Web& w, Request& r) {
    WITH_PUPIL(w, r, a);
    // The tick is checked here on the server, so a request without it deletes nothing whatever the
    // browser let through.
    if (r.param("confirm") != "1") return refused(w, r, a, "", "confirm_needed");
    const std::string records = r.param("records");
    // The choice about the play records has no default: a missing or unknown value is refused, so
    // records are neither removed nor kept by accident.
    if (records != "keep" && records != "remove") return refused(w, r, a, "", "confirm_needed");
    const bool keep = records == "keep";
    // Gives the number of play records the pupil had, or nothing if the pupil is gone, which can
    // happen between the lookup above and this call.
    auto had = w.pupils().deletePupil(a.id, keep, r.now);
    if (!had) return w.fail(r, 404, "no_pupil", &kTexts);
    // The account name comes from the copy read before the deletion, as the store no longer has
    // the pupil.
    w.logChange(r, "deleted", a.account,
                std::to_string(*had) + " play records " + (keep ? "kept as former records" : "removed"));
    // The pupil's own page no longer exists, so this goes to the list, which shows the name as
    // deleted. The name is encoded because an account may contain characters such as "&" that
    // would end the value.
    w.redirect(r, std::string(kHomePath) + "?deleted=" + urlEncode(a.account));
  });
}

}  // namespace vorn::server::staff
