// The pupils: searched by account, names or school, one page of rows at a time.
#include <httplib.h>

#include "staff/pages.h"
#include "staff/pages/pupil_common.h"
#include "text_checks.h"

namespace vorn::server::staff {
namespace {

// Used for the number of rows, the offset and the page count below, which must agree.
constexpr int kPerPage = 50;

const TextTable kTexts = [] {
  TextTable t = pupilTexts();
  t.insert(t.end(), {
                        {"search", "搜索", "搜尋"},
                        {"search_label", "账号、姓名、英文名或学校", "帳號、姓名、英文名或學校"},
                        {"clear", "清除", "清除"},
                        {"found", "找到学生：", "找到學生："},
                        {"none", "没有符合的学生。", "沒有符合的學生。"},
                        {"previous", "上一页", "上一頁"},
                        {"next", "下一页", "下一頁"},
                        {"page", "页", "頁"},
                        {"of", "共", "共"},
                        {"new_pupil", "新增学生", "新增學生"},
                        {"import", "从 CSV 文件批量新增", "從 CSV 檔案批次新增"},
                        {"deleted", "已删除学生：", "已刪除學生："},
                    });
  return t;
}();

const PageView kView{"pupil_list", &kTexts, "pupils_title", "pupils"};

}  // namespace

void registerPupilListPages(Web& web) {
  web.addNav({"pupils", kHomePath, "nav_pupils", &kTexts});
  web.page("/staff/pupils", [](Web& w, Request& r) {
    std::string query = r.param("q");
    // A search text that is too long or malformed is dropped, not refused, and the page goes on as
    // if none had been typed.
    if (query.size() > 100 || !isValidUtf8(query) || hasControlChar(query)) query.clear();
    int page = 1;
    // A missing, unreadable or zero page number gives page 1, so the offset below is never
    // negative.
    if (auto p = parseDecimal(r.param("p"), 6); p && *p > 0) page = *p;
    // The offset is the number of rows on the pages before: page 3 starts behind 100 rows.
    auto found = w.pupils().search(query, kPerPage, static_cast<int64_t>(page - 1) * kPerPage);
    // Rounds up, so 101 pupils make 3 pages; with none found it is still 1.
    const int64_t pages = std::max<int64_t>(1, (found.total + kPerPage - 1) / kPerPage);
    mstch::array rows;
    for (const auto& a : found.rows) rows.push_back(pupilView(r, a));
    // Set by the redirect after a deletion. It comes from the address, so it is checked like the
    // search text, with the 64 bytes an account name may have.
    std::string deleted = r.param("deleted");
    if (deleted.size() > 64 || !isValidUtf8(deleted) || hasControlChar(deleted)) deleted.clear();
    // Ends in "p=" so that a page number can be put behind it. The encoding keeps an "&" in the
    // search text from ending it early.
    const std::string base = "/staff/pupils?q=" + urlEncode(query) + "&p=";
    // Both links are always built, even to page 0; has_previous and has_next say whether they lead
    // anywhere. A page number past the end has no next page.
    mstch::map data{
        {"q", query},
        {"deleted", deleted},
        {"rows", rows},
        {"any", !found.rows.empty()},
        {"total", std::to_string(found.total)},
        {"page", std::to_string(page)},
        {"pages", std::to_string(pages)},
        {"has_previous", page > 1},
        {"previous_href", base + std::to_string(page - 1)},
        {"has_next", page < pages},
        {"next_href", base + std::to_string(page + 1)},
    };
    w.render(r, kView, data);
  });
}

}  // namespace vorn::server::staff
