/*
 * Decides whether text has an accepted form, and makes text fit for a log line. The functions keep
 * no state and, except for the log one, only read the view they are given. Small checks build
 * larger ones: a record name is first tried as a video code, and page, unit and date numbers go
 * through parseDecimal(), so signs and spaces are refused there. A date also needs daysInMonth()
 * for its upper bound.
 */
#include "text_checks.h"

#include <cstdio>

namespace vorn::server {

bool isValidUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t n;
    unsigned cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      n = 1;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      n = 2;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      n = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    // The remainder includes the lead byte, so n continuation bytes need at least n + 1 bytes
    // here; this keeps s[i + k] in range.
    if (s.size() - i <= n) return false;  // the sequence is cut off
    for (size_t k = 1; k <= n; ++k) {
      unsigned char cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Smallest code point for each continuation count, which refuses overlong forms: C0 AF decodes
    // to 0x2F, below 0x80.
    static constexpr unsigned kMin[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n + 1;
  }
  return true;
}

size_t codePointCount(std::string_view s) {
  size_t n = 0;
  // Counts the bytes that are not continuation bytes, so the result is the number of code points
  // only for valid UTF-8.
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

bool hasControlChar(std::string_view s) {
  for (unsigned char c : s) {
    if (c < 0x20 || c == 0x7F) return true;
  }
  return false;
}

// Leading zeros are accepted. Nothing here checks for overflow: maxDigits must be at most 9 for a
// 32-bit int.
std::optional<int> parseDecimal(std::string_view s, size_t maxDigits) {
  if (s.empty() || s.size() > maxDigits) return std::nullopt;
  int v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return v;
}

bool isVideoCode(std::string_view code) {
  if (code.size() < 4 || code.size() > 5) return false;
  if (code[0] < 'A' || code[0] > 'F' || code[1] < '1' || code[1] > '5' || code[2] != 'P') return false;
  std::string_view page = code.substr(3);
  // Gives each page one spelling: "A1P5" passes, "A1P05" does not.
  if (page[0] == '0') return false;
  auto p = parseDecimal(page, 2);
  return p && *p >= 1 && *p <= 20;
}

bool isRecordName(std::string_view name) {
  if (isVideoCode(name)) return true;
  constexpr std::string_view kAdvance = "Advance Book", kPhonics = "Phonics Book";
  if (name.size() >= kAdvance.size() + 2 && name.substr(0, kAdvance.size()) == kAdvance) {
    const char book = name[kAdvance.size()];
    if (book < '1' || book > '6' || name[kAdvance.size() + 1] != ' ') return false;
    const std::string_view unit = name.substr(kAdvance.size() + 2);
    if (unit.empty()) return true;  // a unit button without a name: the app still reports it
    static constexpr std::string_view kBooks12[] = {"Unit1", "Unit2", "Unit3", "Unit4", "Unit5", "workbook"};
    static constexpr std::string_view kBooks345[] = {"Unit1", "Unit2",   "Unit3", "Review1", "Unit4",
                                                     "Unit5", "Unit6",   "Review2", "Workbook"};
    static constexpr std::string_view kBook6[] = {"Unit1", "Unit2", "Unit3", "Unit4", "Unit5", "Unit6", "Workbook"};
    auto in = [&](const auto& names) {
      for (auto n : names)
        if (n == unit) return true;
      return false;
    };
    // The book digit was checked above, so it picks the list. Matching is exact, case included:
    // "Advance Book3 Workbook" passes, "Advance Book2 Workbook" does not.
    if (book <= '2') return in(kBooks12);
    if (book <= '5') return in(kBooks345);
    return in(kBook6);
  }
  if (name.size() >= kPhonics.size() + 2 && name.substr(0, kPhonics.size()) == kPhonics) {
    const char book = name[kPhonics.size()];
    if (book < '1' || book > '4' || name[kPhonics.size() + 1] != ' ') return false;
    const std::string_view unit = name.substr(kPhonics.size() + 2);
    if (unit == "Review1" || unit == "Review2") return true;
    if (unit.substr(0, 4) != "Unit" || unit.size() < 5 || unit[4] == '0') return false;
    auto n = parseDecimal(unit.substr(4), 2);
    return n && *n >= 1 && *n <= 18;
  }
  return false;
}

int daysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

bool isDate(std::string_view d) {
  if (d.size() != 10 || d[4] != '-' || d[7] != '-') return false;
  // The length check above keeps these substr() calls in range.
  auto y = parseDecimal(d.substr(0, 4), 4), m = parseDecimal(d.substr(5, 2), 2), day = parseDecimal(d.substr(8, 2), 2);
  return y && m && day && *y >= 1 && *m >= 1 && *m <= 12 && *day >= 1 && *day <= daysInMonth(*y, *m);
}

std::string forLog(std::string_view s, size_t maxLength) {
  std::string out;
  for (unsigned char c : s) {
    // Tested before each byte, so the result can exceed maxLength: with a limit of 10, nine
    // characters and an escape give 13, then the dots make 16.
    if (out.size() >= maxLength) {
      out += "...";
      break;
    }
    if (c < 0x20 || c == 0x7F || c == '"' || c == '\\') {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

}  // namespace vorn::server
