#pragma once
// Checks of the texts the server accepts and a safe form for log lines.

#include <optional>
#include <string>
#include <string_view>

namespace vorn::server {

// Well-formed UTF-8 (no overlong forms, no surrogates).
bool isValidUtf8(std::string_view text);
// Number of code points of valid UTF-8 text.
size_t codePointCount(std::string_view text);
// True when the text holds a control character (below U+0020 or U+007F).
bool hasControlChar(std::string_view text);
// A unit code, "P" and a page 1 to 20 ("C3P12").
bool isVideoCode(std::string_view code);
// A course name the app reports with saveRecord: a lesson clip's video code ("C3P12"), an
// advance unit ("Advance Book3 Review1", "Advance Book1 workbook", or "Advance Book2 " for
// a unit without tracks) or a phonics unit ("Phonics Book2 Unit7", "Phonics Book1 Review2").
bool isRecordName(std::string_view name);
// YYYY-MM-DD of a real Gregorian day.
bool isDate(std::string_view date);
// Decimal digits only, at most `maxDigits`; nullopt otherwise.
std::optional<int> parseDecimal(std::string_view text, size_t maxDigits);
int daysInMonth(int year, int month);
// Escapes control characters and bytes outside printable ASCII/UTF-8 for a log line,
// cut to `maxLength` bytes.
std::string forLog(std::string_view text, size_t maxLength = 80);

}  // namespace vorn::server
