#pragma once
// Failed password checks against three caps within one window: one account from one
// client address (the pair), one account from all addresses, and one address's sign-ins by
// devices that never signed in to the account they try. begin() checks every cap and
// counts the attempt as a failure in one step, before the hash is computed, so attempts
// arriving together cannot pass a cap between the check and the count; succeeded() takes
// the count back.
//
// Two kinds: in this process's memory (one server on SQLite: a restart forgets them), or in
// PostgreSQL, shared by every server process on the database (row locks make the step one).
//
// Threading: all methods may be called from any thread.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace vorn::server {

class Store;

struct SignInCaps {
  int pair = 5;
  int account = 50;
  int address = 1000;
  int64_t windowSeconds = 900;
};

class SignInLimits {
 public:
  virtual ~SignInLimits() = default;
  // Seconds to wait (refused, nothing counted), or 0: counted, go on with the check.
  virtual int64_t begin(const std::string& account, std::string_view client, bool knownDevice, int64_t now) = 0;
  // The pair is forgiven; elsewhere only this attempt is taken back: a success of one's own
  // must not wipe out guesses counted against the account from elsewhere, or those of one
  // address against other accounts.
  virtual void succeeded(const std::string& account, std::string_view client, bool knownDevice, int64_t now) = 0;
};

// `scope` names the counters ("sign_in", "password_change"), which count apart; without
// `perAddress` the address cap does not apply. The kind follows the store's backend.
std::unique_ptr<SignInLimits> makeSignInLimits(Store& store, const std::string& scope, const SignInCaps& caps,
                                               bool perAddress);
std::unique_ptr<SignInLimits> makeMemorySignInLimits(const SignInCaps& caps, bool perAddress);
std::unique_ptr<SignInLimits> makeSharedSignInLimits(Store& store, const std::string& scope, const SignInCaps& caps,
                                                     bool perAddress);

}  // namespace vorn::server
