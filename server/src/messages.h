#pragma once
// The server's messages to the student, in the language of the edition that asked.

#include <string>
#include <string_view>

namespace vorn::server {

enum class Edition { CN, TW };

std::string_view editionCode(Edition e);

enum class Msg {
  Ok,
  BadRequest,        // malformed query
  MissingValue,      // a required key is absent: followed by the key
  UnknownAction,
  BadValue,          // a value of the wrong form: followed by the key
  TooLong,           // request too long
  BadSignature,
  WrongCredentials,
  TooManyAttempts,   // followed by the minutes to wait
  CourseExpired,     // followed by the last expiry date
  VersionRetired,
  SignedInElsewhere,
  NotSignedIn,
  WrongOldPassword,
  BadNewPassword,
  PasswordChanged,
  ServerError,
};

// The text of a message; `detail` fills the one place some messages have.
std::string message(Edition e, Msg m, std::string_view detail = {});

}  // namespace vorn::server
