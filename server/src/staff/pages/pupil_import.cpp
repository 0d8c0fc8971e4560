// Many pupils at once from a CSV file (format in pupil_csv.h, shown on the page): every row
// that is refused with its reason, the created pupils' one-time passwords shown once, in
// this reply, and downloadable from it as a CSV file (a data: link: the passwords are not
// sent again and are kept nowhere).
#include <httplib.h>

#include <algorithm>
#include <future>

#include "passwords.h"
#include "staff/pages.h"
#include "staff/pages/pupil_common.h"
#include "staff/pupil_csv.h"
#include "text_checks.h"

namespace vorn::server::staff {
namespace {

// The file errors and refusal reasons of planImport are looked up here as keys, so a new one there
// needs a text in this table or in pupilTexts().
const TextTable kTexts = [] {
  TextTable t = pupilTexts();
  t.insert(t.end(), {
      {"import_title", "从 CSV 文件批量新增学生", "從 CSV 檔案批次新增學生"},
      {"to_list", "← 学生列表", "← 學生列表"},
      {"format", "文件格式", "檔案格式"},
      {"format_text",
       "UTF-8 编码的 CSV 文件（Excel 可以“另存为 CSV UTF-8”），第一行是列名。列：account（账号，必填）、name（姓名）、english_name（英文名）、school（学校）、type（类型：n 普通，s 无学习日历，留空为 n）、courses（课程和有效期，如 A=2027-06-30，多个用空格或分号隔开；课程代码 A-F、PA 自然拼读、AA 进阶课程）。每个文件最多 1000 行、2 MiB。",
       "UTF-8 編碼的 CSV 檔案（Excel 可以「另存為 CSV UTF-8」），第一行是欄名。欄：account（帳號，必填）、name（姓名）、english_name（英文名）、school（學校）、type（類型：n 一般，s 無學習日曆，留空為 n）、courses（課程和有效期，如 A=2027-06-30，多個以空格或分號隔開；課程代碼 A-F、PA 自然拼讀、AA 進階課程）。每個檔案最多 1000 行、2 MiB。"},
      {"example", "例子", "範例"},
      {"file", "CSV 文件", "CSV 檔案"},
      {"must_change_next", "第一次登录时必须修改密码", "第一次登入時必須修改密碼"},
      {"upload", "上传并新增", "上傳並新增"},
      {"result", "结果", "結果"},
      {"created_count", "已新增学生：", "已新增學生："},
      {"refused_count", "未新增的行：", "未新增的行："},
      {"created_hint", "一次性密码只显示这一次，请现在下载或抄下来交给学生。",
       "一次性密碼只顯示這一次，請現在下載或抄下來交給學生。"},
      {"download", "下载账号和密码（CSV）", "下載帳號和密碼（CSV）"},
      {"line", "行", "行"},
      {"reason", "原因", "原因"},
      {"password", "一次性密码", "一次性密碼"},
      {"no_file", "请选择一个 CSV 文件。", "請選擇一個 CSV 檔案。"},
      {"not_utf8", "文件不是 UTF-8 编码。请在 Excel 中另存为“CSV UTF-8”。", "檔案不是 UTF-8 編碼。請在 Excel 中另存為「CSV UTF-8」。"},
      {"unterminated_quote", "引号没有结束（从这一行开始）：", "引號沒有結束（從這一行開始）："},
      {"quote_in_field", "引号的位置不对，在这一行：", "引號的位置不對，在這一行："},
      {"empty_file", "文件是空的。", "檔案是空的。"},
      {"header_unknown", "第一行有不认识的列名。可以用的列：account, name, english_name, school, type, courses。",
       "第一行有不認識的欄名。可以用的欄：account, name, english_name, school, type, courses。"},
      {"header_twice", "第一行有重复的列名。", "第一行有重複的欄名。"},
      {"header_no_account", "第一行缺少 account 列。", "第一行缺少 account 欄。"},
      {"too_many_rows", "行数太多：每个文件最多 1000 个学生。", "行數太多：每個檔案最多 1000 個學生。"},
      {"wrong_columns", "列数不对（这一行 / 第一行）：", "欄數不對（這一行 / 第一行）："},
      {"no_account", "没有账号。", "沒有帳號。"},
      {"duplicate", "文件里前面已经有这个账号。", "檔案裡前面已經有這個帳號。"},
      {"course_twice", "同一个课程写了两次：", "同一個課程寫了兩次："},
      {"name_too_long", "姓名太长。", "姓名太長。"},
      {"name_bad_utf8", "姓名含有无效的字符。", "姓名含有無效的字元。"},
      {"name_bad_control", "姓名含有控制字符。", "姓名含有控制字元。"},
      {"name_bad_bar", "姓名不能含有“|”。", "姓名不能含有「|」。"},
      {"english_name_too_long", "英文名太长。", "英文名太長。"},
      {"english_name_bad_utf8", "英文名含有无效的字符。", "英文名含有無效的字元。"},
      {"english_name_bad_control", "英文名含有控制字符。", "英文名含有控制字元。"},
      {"english_name_bad_bar", "英文名不能含有“|”。", "英文名不能含有「|」。"},
      {"school_too_long", "学校名太长。", "學校名太長。"},
      {"school_bad_utf8", "学校名含有无效的字符。", "學校名含有無效的字元。"},
      {"school_bad_control", "学校名含有控制字符。", "學校名含有控制字元。"},
      {"school_bad_bar", "学校名不能含有“|”。", "學校名不能含有「|」。"},
  });
  return t;
}();

const PageView kView{"pupil_import", &kTexts, "import_title", "pupils"};

// The two rows show both ways to separate courses, a space and a semicolon.
constexpr const char* kExample =
    "account,name,english_name,school,type,courses\n"
    "wang.xm,王小明,Tom,Kalo English 1,n,A=2027-06-30 B=2027-06-30\n"
    "li.mei,李梅,Amy,Kalo English 1,s,PA=2027-06-30;AA=2027-06-30\n";

// The download of the created accounts: RFC 4180 lines with a byte-order mark, so that
// Excel reads the Chinese names right.
std::string passwordsCsv(const std::vector<std::pair<AccountRecord, std::string>>& created) {
  // Quotes a value only if it holds a comma, a quote or a line break, and doubles the quotes
  // inside: a"b becomes "a""b", while a plain name stays as it is.
  auto field = [](const std::string& v) {
    if (v.find_first_of(",\"\r\n") == std::string::npos) return v;
    std::string out = "\"";
    for (char c : v) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
  };
  // The literal is split behind the byte-order mark because a hex escape takes in all hex digits
  // that follow; joined, the "acc" of "account" would become part of it.
  std::string csv = "\xEF\xBB\xBF" "account,password,name\r\n";
  // The password needs no quoting, as generated ones consist of letters and digits only.
  for (const auto& [a, pw] : created) csv += field(a.account) + "," + pw + "," + field(a.name) + "\r\n";
  return csv;
}

}  // namespace

void registerPupilImportPages(Web& web) {
  web.page("/staff/pupils/import", [](Web& w, Request& r) {
    // The forced change is ticked to begin with; after an upload the box follows what was sent.
    w.render(r, kView, mstch::map{{"example", std::string(kExample)}, {"must_change", true}});
  });

  web.action("/staff/pupils/import", [](Web& w, Request& r) {
    mstch::map data{{"example", std::string(kExample)}, {"must_change", r.param("must_change") == "1"}};
    const bool mustChange = r.param("must_change") == "1";
    // A form sent without choosing a file can still carry an empty file part, so both cases get
    // the same message.
    if (!r.http.has_file("file") || r.http.get_file_value("file").content.empty()) {
      data["error"] = w.text(r, kTexts, "no_file");
      return w.render(r, kView, data, 400);
    }
    // The whole file is checked before the first account is made. The callback asks the store
    // about accounts that already exist, so those rows are refused here without the cost of a
    // hash.
    ImportPlan plan = planImport(r.http.get_file_value("file").content,
                                 [&](const std::string& account) { return w.store().findAccount(account).has_value(); });
    // An error of the file as a whole stops the import with nothing created, while errors in
    // single rows are in plan.refused and leave the other rows to go on. A line number of 0 means
    // the error has no line to name.
    if (!plan.fileError.empty()) {
      data["error"] = w.text(r, kTexts, plan.fileError) +
                      (plan.fileErrorLine ? " " + std::to_string(plan.fileErrorLine) : std::string());
      return w.render(r, kView, data, 400);
    }
    // The hashes take most of the time: as many at once as the server computes (its gate
    // holds the rest back).
    std::vector<std::pair<AccountRecord, std::string>> created;
    // A copy, because rows can still be refused while the accounts are created.
    std::vector<ImportRefusal> refused = plan.refused;
    // At least 1, since a batch of 0 would never move the loop below forward.
    const size_t batch = std::max(1u, concurrentHashLimit());
    // With 10 pupils and a limit of 4 the batches are 4, 4 and 2. Each one is finished, accounts
    // included, before the next starts, so the number of threads stays bounded for a long file.
    for (size_t start = 0; start < plan.pupils.size(); start += batch) {
      std::vector<std::future<std::pair<std::string, PasswordHashes>>> hashing;
      for (size_t i = start; i < std::min(plan.pupils.size(), start + batch); ++i) {
        // The async policy starts the work at once; without it the hashing could be put off until
        // get() and run one by one. The task returns password and hashes together and leaves the
        // store alone.
        hashing.push_back(std::async(std::launch::async, [&w] {
          std::string pw = randomPassword(10);
          PasswordHashes h = hashPassword(pw, w.config().sharedKey, w.config().argon2);
          return std::pair{pw, h};
        }));
      }
      // Two counters for one row: i is its place in the plan and k = i - start its place in the
      // batch. The accounts are created on this thread alone, in the order of the plan.
      for (size_t i = start, k = 0; k < hashing.size(); ++i, ++k) {
        // Waits for this row's hash, and passes on an exception thrown while hashing.
        auto [pw, h] = hashing[k].get();
        AccountRecord a = plan.pupils[i];
        a.loginHash = h.loginHash;
        a.changeHash = h.changeHash;
        a.cardCover = mustChange ? 1 : 0;
        // The account may have been taken since the plan was made. Then only this row turns into a
        // refusal, and its password is dropped without being shown.
        try {
          a.id = w.store().createAccount(a, r.now);
        } catch (const StoreError&) {
          refused.push_back({plan.lines[i], a.account, "exists", ""});  // made meanwhile
          continue;
        }
        // The courses need the id that createAccount has just given, so they come after it.
        for (const auto& [code, expiry] : a.courses) w.store().setCourse(a.id, code, expiry);
        // The record and the password are moved away here, so this has to stay the last use of
        // both.
        created.emplace_back(std::move(a), std::move(pw));
      }
    }
    // Refusals from the creation were added at the end; sorting puts them among the others by
    // their line in the file.
    std::sort(refused.begin(), refused.end(), [](const auto& x, const auto& y) { return x.line < y.line; });
    // One entry for the whole import, with the counts only; the password of no pupil goes into the
    // log.
    w.logChange(r, "imported", "", std::to_string(created.size()) + " pupils created, " +
                                       std::to_string(refused.size()) + " rows refused");
    mstch::array createdRows, refusedRows;
    for (const auto& [a, pw] : created) {
      // Drawn from the record just created, so the row has the same fields as on the other pupils'
      // pages, with the password added.
      mstch::map row = pupilView(r, a);
      row["password"] = pw;
      createdRows.push_back(row);
    }
    for (const auto& x : refused) {
      refusedRows.push_back(mstch::map{{"line", std::to_string(x.line)},
                                       {"account", x.account},
                                       {"reason", w.text(r, kTexts, x.reason)},
                                       {"detail", x.detail}});
    }
    // The result is drawn in this reply, without a redirect, because the passwords exist only in
    // created and are gone when the handler ends.
    data["done"] = true;
    data["created"] = createdRows;
    data["any_created"] = !created.empty();
    data["refused"] = refusedRows;
    data["any_refused"] = !refused.empty();
    data["created_count"] = std::to_string(created.size());
    data["refused_count"] = std::to_string(refused.size());
    // The encoding keeps line breaks, "#" and the bytes of Chinese names intact inside the link,
    // and with them the byte-order mark.
    data["download_href"] = "data:text/csv;charset=utf-8," + urlEncode(passwordsCsv(created));
    w.render(r, kView, data);
  });
}

}  // namespace vorn::server::staff
