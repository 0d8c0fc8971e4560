#pragma once
// CSV as spreadsheets read it (RFC 4180): fields separated by commas, lines ended by CRLF,
// a field quoted when it holds a comma, a quote, a line break or leading or trailing
// spaces, its quotes doubled. A field that a spreadsheet would take for a formula (it
// starts with =, +, -, @, a tab or a carriage return) is prefixed with an apostrophe, so
// that a pupil's name cannot run as one in the office's spreadsheet.

#include <string>
#include <string_view>
#include <vector>

namespace vorn::server {

std::string csvField(std::string_view value);
// The fields joined by commas, with CRLF.
std::string csvLine(const std::vector<std::string>& fields);

}  // namespace vorn::server
