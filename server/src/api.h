#pragma once
// The five actions of the app's API, from the raw query string to the "|" reply line.
// No HTTP here: the HTTP layer hands over the edition and the query text.
//
// Threading: handle() may be called from many threads at once.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "messages.h"
#include "rate_limiter.h"
#include "request_rates.h"
#include "sign_in_limits.h"
#include "settings.h"
#include "store.h"

namespace vorn::server {

struct ApiConfig {
  std::string sharedKey;
  std::string currentVersion = "1.4.1";
  int minVersion = 141;
  int checkTime = 60;
  std::string videoUrl;     // login reply field 11
  std::string downloadUrl;  // login reply field 12 (and field 10 of status "14")
  Argon2Cost argon2;        // cost of hashes written by a password change
  int loginMaxFailures = 5;
  int loginWindowSeconds = 900;
  int loginAccountMaxFailures = 50;
  int loginAddressMaxFailures = 1000;
  int recordBurst = 30;
  int recordPerMinute = 30;

  static ApiConfig fromSettings(const Settings& s, std::string sharedKey);
};

struct ApiResult {
  std::string body;
  std::string action;   // as asked, for the log ("" when absent)
  std::string account;  // as asked, for the log
  std::string status;   // field 0 of the body
};

// Seconds since the epoch; the calendar day is taken in the server's local time zone.
using NowFn = std::function<int64_t()>;
int64_t systemNow();
std::string localDate(int64_t epochSeconds);

class Api {
 public:
  Api(Store& store, ApiConfig config, NowFn now = systemNow);

  // `client` is the client's address, for the limits of failed password checks ("" keys
  // them by account alone).
  ApiResult handle(Edition edition, std::string_view rawQuery, std::string_view client = {});

  // The reply for a request refused before it reached the API (too long, unreadable).
  static std::string refusal(Edition edition, Msg m);

  // Readiness: nullopt when the database answers a read and a write, else a short reason
  // (Store::notReady). The answer is kept for a second, so probes that come in a flood cost
  // at most one write a second.
  std::optional<std::string> notReady();

 private:
  struct Context;
  void userLogin(Context& cx);
  void isLogin(Context& cx);
  void getCalendar(Context& cx);
  void updateUserPassword(Context& cx);
  void saveRecord(Context& cx);

  // Failed password checks (sign_in_limits.h): one account from one address locks that
  // pair only, so a stranger's guesses do not lock the pupil out everywhere; a much higher
  // cap per account (guessing from many addresses); and per address a cap on sign-ins from
  // devices that never signed in to the account they try (one client spraying many
  // accounts), which a pupil on a device of their own never meets, however many share the
  // address. Sign-ins and password changes count apart.
  Store& store_;
  const ApiConfig config_;
  NowFn now_;
  std::unique_ptr<SignInLimits> signIn_;
  std::unique_ptr<SignInLimits> passwordChange_;
  std::unique_ptr<RequestRates> records_;  // saveRecord rows per account and device
  std::string deviceKey_;  // keys the hashes of remembered devices
  std::string dummyHash_;  // checked when the account is unknown, so both cases take as long
  std::mutex readyMutex_;
  std::chrono::steady_clock::time_point readyCheckedAt_{};
  std::optional<std::string> readyAnswer_;
};

}  // namespace vorn::server
