#pragma once
// The staff page's texts in both Chinese scripts. Each page keeps a table of its own
// texts beside its handlers; the layout's texts (header, navigation, common messages)
// are kCommonTexts. Templates read them as {{t.key}}.

#include <string>
#include <string_view>
#include <vector>

namespace vorn::server::staff {

enum class Script { Simplified, Traditional };

// "cn" / "tw", the editions' codes, also the value of the script cookie.
std::string_view scriptCode(Script s);

struct Text {
  const char* key;
  const char* cn;  // Simplified
  const char* tw;  // Traditional
};
using TextTable = std::vector<Text>;

const TextTable& commonTexts();

// The text of `key` in `tables` (the first that has it), or the key itself when none has.
std::string text(Script s, const TextTable& table, std::string_view key);

// The script a browser asks for: the first Chinese tag of Accept-Language by weight;
// zh-TW, zh-HK, zh-MO and zh-Hant are Traditional, other Chinese tags and no Chinese
// tag at all Simplified.
Script scriptFromAcceptLanguage(std::string_view header);

}  // namespace vorn::server::staff
