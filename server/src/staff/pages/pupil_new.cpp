// A new pupil, one at a time: the account, names, school, type and courses; the generated
// password is shown once, in the reply.
#include <httplib.h>

#include "passwords.h"
#include "staff/pages.h"
#include "staff/pages/pupil_common.h"
#include "text_checks.h"

namespace vorn::server::staff {
namespace {

// Starts from a copy of the shared pupil texts and appends this page's own, so one table answers
// for both. The messages for a refused form, such as bad_date and exists, are not in the list
// below and must come from pupilTexts().
const TextTable kTexts = [] {
  TextTable t = pupilTexts();
  t.insert(t.end(), {
      {"new_title", "新增学生", "新增學生"},
      {"to_list", "← 学生列表", "← 學生列表"},
      {"courses_hint", "要给予的课程请填写有效期，不给予的留空。", "要給予的課程請填寫有效期，不給予的留空。"},
      {"must_change_next", "第一次登录时必须修改密码", "第一次登入時必須修改密碼"},
      {"create", "新增学生", "新增學生"},
      {"created_title", "学生已新增", "學生已新增"},
      {"created_password", "一次性密码（只显示这一次，请现在交给学生）：", "一次性密碼（只顯示這一次，請現在交給學生）："},
      {"to_pupil", "查看这个学生", "查看這個學生"},
      {"another", "再新增一个", "再新增一個"},
  });
  return t;
}();

const PageView kForm{"pupil_new", &kTexts, "new_title", "pupils"};
const PageView kCreated{"pupil_created", &kTexts, "created_title", "pupils"};

// One entry for each course code, labelled in the reader's script. The value is read back from the
// request, so a refused form shows the dates already typed.
mstch::array courseFields(const Request& r) {
  mstch::array out;
  for (const char* code : kCourseCodes) {
    out.push_back(mstch::map{{"code", std::string(code)},
                             {"label", text(r.script, pupilTexts(), std::string("course_") + code)},
                             {"value", r.param(std::string("expiry_") + code)}});
  }
  return out;
}

}  // namespace

void registerPupilNewPages(Web& web) {
  web.page("/staff/pupils/new", [](Web& w, Request& r) {
    // A fresh form starts as a normal pupil who must change the password.
    w.render(r, kForm, mstch::map{{"courses", courseFields(r)}, {"type_n", true}, {"must_change", true}});
  });

  web.action("/staff/pupils/new", [](Web& w, Request& r) {
    AccountRecord a;
    a.name = r.param("name");
    a.englishName = r.param("english_name");
    a.school = r.param("school");
    a.type = r.param("type");
    // cardCover carries the "must change password" flag. Only the exact value "1" sets it; an
    // unticked checkbox sends no parameter at all and so gives 0.
    a.cardCover = r.param("must_change") == "1" ? 1 : 0;
    // Built before the first check, so that every refusal below can show the form again with what
    // was entered. A type other than "s" is displayed as normal here, but isPupilType still judges
    // the value as sent.
    mstch::map data{{"courses", courseFields(r)},      {"account", r.param("account")}, {"name", a.name},
                    {"english_name", a.englishName},   {"school", a.school},            {"type_s", a.type == "s"},
                    {"type_n", a.type != "s"},         {"must_change", a.cardCover == 1}};
    auto refuse = [&](const std::string& message) {
      data["error"] = message;
      w.render(r, kForm, data, 400);
    };
    // The account is stored and looked up in the form accountName returns; the form gets back the
    // text as typed.
    auto account = accountName(r.param("account"));
    if (!account) return refuse(w.text(r, kTexts, "bad_account"));
    for (const auto& [value, label] : {std::pair{&a.name, "name"}, {&a.englishName, "english_name"}, {&a.school, "school"}}) {
      if (auto why = badText(*value, 100, true)) return refuse(w.text(r, kTexts, label) + ": " + w.text(r, kTexts, *why));
    }
    if (!isPupilType(a.type)) return refuse(w.text(r, kTexts, "bad_type"));
    for (const char* code : kCourseCodes) {
      const std::string expiry = r.param(std::string("expiry_") + code);
      // An empty date means that the course is not given, so it is skipped rather than refused.
      if (expiry.empty()) continue;
      if (!isDate(expiry))
        return refuse(text(r.script, pupilTexts(), std::string("course_") + code) + ": " + w.text(r, kTexts, "bad_date"));
      a.courses[code] = expiry;
    }
    if (w.store().findAccount(*account)) return refuse(w.text(r, kTexts, "exists"));
    a.account = *account;
    // Generated and hashed only after the checks have passed, so a refused form doesn't pay for
    // the slow Argon2 work. The record takes just the two hashes.
    const std::string password = randomPassword(10);
    PasswordHashes h = hashPassword(password, w.config().sharedKey, w.config().argon2);
    a.loginHash = h.loginHash;
    a.changeHash = h.changeHash;
    try {
      a.id = w.store().createAccount(a, r.now);
    } catch (const StoreError&) {
      return refuse(w.text(r, kTexts, "exists"));  // made by someone else meanwhile
    }
    std::string detail = "courses:";
    // setCourse needs the id that createAccount has returned, so the courses come after the
    // account. The log detail then reads, for example, "courses: A=2027-06-30, must change
    // password".
    for (const auto& [code, expiry] : a.courses) {
      w.store().setCourse(a.id, code, expiry);
      detail += " " + code + "=" + expiry;
    }
    if (a.courses.empty()) detail += " none";
    w.logChange(r, "created", a.account, detail + (a.cardCover ? ", must change password" : ""));
    // Rendered straight from the action: the plain password lives only in this handler, so a
    // redirect to another page would lose it.
    w.render(r, kCreated, mstch::map{{"id", std::to_string(a.id)}, {"account", a.account}, {"password", password}});
  });
}

}  // namespace vorn::server::staff
