/*
 * Builds CSV lines from raw values: csvLine() passes each field through csvField() before joining.
 */
#include "csv_writer.h"

namespace vorn::server {

std::string csvField(std::string_view value) {
  std::string v;
  // The apostrophe goes in before the quoting test, and quotes then enclose it too: =1,2 comes out
  // as "'=1,2".
  if (!value.empty() && std::string_view("=+-@\t\r").find(value.front()) != std::string_view::npos) v = "'";
  v.append(value);
  const bool quote = v.find_first_of(",\"\r\n") != std::string::npos ||
                     (!v.empty() && (v.front() == ' ' || v.back() == ' '));
  if (!quote) return v;
  std::string out = "\"";
  for (char c : v) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

std::string csvLine(const std::vector<std::string>& fields) {
  std::string out;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i) out += ',';
    out += csvField(fields[i]);
  }
  out += "\r\n";
  return out;
}

}  // namespace vorn::server
