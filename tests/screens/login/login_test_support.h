#pragma once
// Helpers shared by the login screen tests: reply lines in the server's field layout.
#include <string>
#include <vector>

namespace vorn::testing {

// A status "1" reply with 41 fields; `over` replaces fields by index.
inline std::string successReply(std::vector<std::pair<int, std::string>> over = {}) {
  std::vector<std::string> f(41);
  f[0] = "1";
  f[1] = "ok";
  f[2] = "1.4.1";
  for (int i = 3; i <= 10; ++i) f[static_cast<size_t>(i)] = "1";
  f[11] = "https://media.example.test/mp4/";
  f[12] = "https://app.example.test/download";
  f[13] = "王小明";
  f[14] = "2026-08-31";
  f[15] = "2026-09-30";
  f[16] = "-";
  f[17] = "-";
  f[18] = "-";
  f[19] = "-";
  f[20] = "2027-01-31";
  f[21] = "-";
  f[22] = "Tommy";
  f[23] = "Sunny Bay School";
  f[24] = "n";
  f[25] = "90";
  f[26] = "0";
  f[27] = "6";
  f[28] = "问候&购物&交通&饮食&天气&节日";
  for (int c = 0; c < 6; ++c) {
    f[static_cast<size_t>(29 + 2 * c)] = std::to_string(c + 2);
    f[static_cast<size_t>(30 + 2 * c)] = "t" + std::to_string(c + 1) + "a&t" + std::to_string(c + 1) + "b";
  }
  for (auto& [i, v] : over) f[static_cast<size_t>(i)] = v;
  std::string s;
  for (size_t i = 0; i < f.size(); ++i) s += (i ? "|" : "") + f[i];
  return s;
}

}  // namespace vorn::testing
