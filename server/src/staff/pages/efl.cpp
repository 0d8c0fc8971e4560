// The everyday-English lists as the app shows them: the six categories, their names in
// both scripts (the "cn" and "tw" editions' sign-in replies) and their videos' titles.
#include <httplib.h>

#include "staff/pages.h"
#include "store.h"
#include "text_checks.h"

namespace vorn::server::staff {
namespace {

const TextTable kTexts = {
    {"nav_efl", "生活英语", "生活英語"},
    {"efl_title", "生活英语", "生活英語"},
    {"efl_intro", "学生在应用的生活英语中看到的六个类别。每个类别最多 19 个影片，每行一个标题；影片档案是 zarozivevodada/ 下的 类别号 + 两位序号 + .mp4（例如 103.mp4）。",
     "學生在應用程式的生活英語中看到的六個類別。每個類別最多 19 部影片，每行一個標題；影片檔案是 zarozivevodada/ 下的 類別號 + 兩位序號 + .mp4（例如 103.mp4）。"},
    {"category", "类别 {n}", "類別 {n}"},
    {"name_cn", "名称（简体版）", "名稱（簡體版）"},
    {"name_tw", "名称（繁体版）", "名稱（繁體版）"},
    {"titles", "影片标题（每行一个）", "影片標題（每行一個）"},
    {"count", "{n} 个影片", "{n} 部影片"},
    {"save", "保存", "儲存"},
    {"saved", "类别 {n} 已保存。", "類別 {n} 已儲存。"},
    {"no_name", "两个名称都要填写。", "兩個名稱都要填寫。"},
    {"bad_text", "名称和标题不能包含「|」、「&」或控制字符。", "名稱和標題不能包含「|」、「&」或控制字元。"},
    {"too_long", "名称最多 60 字节，标题最多 120 字节。", "名稱最多 60 位元組，標題最多 120 位元組。"},
    {"too_many", "一个类别最多 19 个影片。", "一個類別最多 19 部影片。"},
    {"bad_category", "没有这个类别。", "沒有這個類別。"},
};

const PageView kView{"efl", &kTexts, "efl_title", "efl"};

// Puts value in the place of every key, as in "类别 {n}" with "3" giving "类别 3". The search goes on
// behind the inserted value, so a value that itself holds the key is not replaced again. The key
// must not be empty, since an empty one is found at every position.
std::string replace(std::string s, std::string_view key, const std::string& value) {
  for (size_t at = s.find(key); at != std::string::npos; at = s.find(key, at + value.size()))
    s.replace(at, key.size(), value);
  return s;
}

// A name or title as the sign-in reply carries it: joined by "&" into a "|" field.
bool listText(const std::string& t) {
  // An empty text passes here; the save handler checks the two names for that itself, and lines()
  // drops blank titles beforehand.
  return isValidUtf8(t) && !hasControlChar(t) && t.find_first_of("|&") == std::string::npos;
}

// Splits the text area's content into titles: "A\r\n\r\nB" gives "A" and "B". Browsers send form
// lines with "\r\n", so the "\r" left before each "\n" is taken off.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  // With "<=" the piece behind a final "\n" is visited too; it is empty and so dropped as blank.
  // Setting start to end + 1 after the last piece goes past the size and ends the loop. An empty
  // text gives no titles.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Titles keep their own spaces (a trailing one is the app's to show); blank lines go.
    if (line.find_first_not_of(" \t") != std::string::npos) out.push_back(line);
    start = end + 1;
  }
  return out;
}

// The reverse of lines(): the "\n" behind the last title adds only an empty piece, which lines()
// drops, so an unchanged form comes back as the same list.
std::string joinLines(const std::vector<std::string>& titles) {
  std::string out;
  for (const auto& t : titles) out += t + "\n";
  return out;
}

// Draws all the categories from the store, with sent laid over its own one. The messages belong to
// that category alone, so error and ok show nowhere when sent is empty.
void renderPage(Web& w, Request& r, const std::optional<EflCategory>& sent, const std::string& error,
                const std::string& ok, int status = 200) {
  auto catalogue = w.store().eflCatalogue();
  mstch::array categories;
  for (int n = 1; n <= kEflCategories; ++n) {
    // A category the store does not list still gets its form, with empty names and no titles, so
    // that it can be filled in.
    EflCategory c{n, "", "", {}};
    for (const auto& k : catalogue)
      if (k.n == n) c = k;
    const bool isSent = sent && sent->n == n;
    // After a refusal the form keeps what was typed instead of falling back to the stored names
    // and titles.
    if (isSent) c = *sent;
    mstch::map item{{"n", std::to_string(n)},
                    {"heading", replace(w.text(r, kTexts, "category"), "{n}", std::to_string(n))},
                    {"name_cn", c.nameCn},
                    {"name_tw", c.nameTw},
                    {"titles", joinLines(c.titles)},
                    {"count", replace(w.text(r, kTexts, "count"), "{n}", std::to_string(c.titles.size()))}};
    if (isSent && !error.empty()) item["error"] = error;
    if (isSent && !ok.empty()) item["ok"] = ok;
    categories.push_back(item);
  }
  w.render(r, kView, mstch::map{{"categories", categories}}, status);
}

}  // namespace

void registerEflPages(Web& web) {
  web.addNav({"efl", "/staff/everyday-english", "nav_efl", &kTexts});

  web.page("/staff/everyday-english", [](Web& w, Request& r) {
    std::optional<EflCategory> shown;
    std::string ok;
    if (auto n = parseDecimal(r.param("saved"), 1); n && *n >= 1 && *n <= kEflCategories) {
      // The category is read back from the store, so the page shows what was really saved. If it
      // is not there, shown stays empty and renderPage drops the message.
      for (const auto& c : w.store().eflCatalogue())
        if (c.n == *n) shown = c;
      ok = replace(w.text(r, kTexts, "saved"), "{n}", std::to_string(*n));
    }
    renderPage(w, r, shown, "", ok);
  });

  web.action("/staff/everyday-english/save", [](Web& w, Request& r) {
    auto n = parseDecimal(r.param("n"), 1);
    // Without a valid number there is no category form to put the message in, so this ends in the
    // general error reply and not in renderPage.
    if (!n || *n < 1 || *n > kEflCategories) return w.fail(r, 400, "bad_category", &kTexts);
    // Blank lines are gone before the titles are counted, so they do not use up the limit of
    // videos.
    EflCategory c{*n, r.param("name_cn"), r.param("name_tw"), lines(r.param("titles"))};
    std::string problem;
    // The first complaint wins, and the names come before the titles. Sizes are in bytes: 60 bytes
    // hold 20 Chinese characters of three bytes each.
    if (c.nameCn.empty() || c.nameTw.empty()) problem = "no_name";
    else if (c.nameCn.size() > 60 || c.nameTw.size() > 60) problem = "too_long";
    else if (c.titles.size() > static_cast<size_t>(kMaxEflVideos)) problem = "too_many";
    else if (!listText(c.nameCn) || !listText(c.nameTw)) problem = "bad_text";
    for (const auto& t : c.titles) {
      if (!problem.empty()) break;
      if (t.size() > 120) problem = "too_long";
      else if (!listText(t)) problem = "bad_text";
    }
    // Nothing has been stored up to here; one bad title refuses the whole category.
    if (!problem.empty()) return renderPage(w, r, c, w.text(r, kTexts, problem), "", 400);
    w.store().setEflCategory(c);
    w.logChange(r, "efl-set", "",
                "category " + std::to_string(c.n) + " \"" + c.nameCn + "\" / \"" + c.nameTw + "\", " +
                    std::to_string(c.titles.size()) + " videos");
    // The redirect keeps a reload from saving again; "saved" tells the page handler above which
    // category gets the message.
    w.redirect(r, "/staff/everyday-english?saved=" + std::to_string(c.n) + "#category-" + std::to_string(c.n));
  });
}

}  // namespace vorn::server::staff
