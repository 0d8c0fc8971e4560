#pragma once
// The sign-in exchange: the `userLogin` request and what its reply does to the state and
// the profile. The login screen turns the outcome into what the student sees.

#include <optional>
#include <string>
#include <string_view>

#include "core/profile.h"
#include "core/state.h"
#include "platform/log.h"

namespace vorn {

// Decimal integer of a reply field ("-12", "60"); nullopt for anything else.
std::optional<int> parseReplyInt(std::string_view field);

// Endpoint of the current edition + the signed query. The URL carries the password digest:
// it is never logged or shown.
std::string userLoginUrl(const SharedState& s, std::string_view sharedKey, const std::string& deviceId);

struct LoginOutcome {
  enum class Kind {
    OpenSelectMain,   // good login, version accepted
    ShowUpdatePanel,  // good login, a newer version is offered
    ShowMessage,      // refused: `message` is field 1
    VersionRefused,   // status "14": `message` is field 1 + two U+3000; with `offerUpdate`,
                      // books.updateUrl was set from the reply's download page
    TransportError,   // no reply: `message` is the platform's error text
    BadReply,         // a reply the app cannot use (too few fields, a broken number); nothing stored
  };
  Kind kind;
  std::string message;
  bool offerUpdate = false;  // VersionRefused: the reply carried a download page (field 10)
};

// Applies the reply (or the transport error when `transportError` is not empty).
// A status "1" reply is checked whole before anything is stored, so a broken one leaves
// the state and the profile as they were.
LoginOutcome applyUserLoginReply(SharedState& s, const std::string& deviceId, const std::string& transportError,
                                 const std::string& body, ProfileStore& profiles, platform::Log& log);

}  // namespace vorn
