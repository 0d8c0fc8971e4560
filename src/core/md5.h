#pragma once
#include <string>
#include <string_view>

namespace vorn {

// MD5 of the UTF-8 bytes of `text` as 32 lower-case hexadecimal digits.
// The one digest function of the app and the reference server.
std::string Md5Sum(std::string_view text);

}  // namespace vorn
