#pragma once
// What the student reads when a request fails: a short text of the edition for each kind
// of transport failure. The transport's own text ("Failed to connect to 127.0.0.1 port
// 47443 after 24 ms: ...") is for the log only.

#include <string>

#include "platform/http.h"

namespace vorn {

// The text of `failure` in the edition `language` ("tw" the Traditional one, any other
// code the Simplified one). An HTTP status failure names the status ("服务器错误 500");
// a kind without a text of its own (None, Other) gets the general one.
std::string transportErrorText(platform::HttpFailure failure, int status, const std::string& language);

}  // namespace vorn
