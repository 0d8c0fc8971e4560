// What the app encodes is what the server decodes: the five actions' queries and free
// pairs, built from any values, parse back to exactly those keys and values in order.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/request_frame.h"
#include "fuzz_check.h"

using namespace vorn::protocol;

namespace {

// Draws a number from the input to pick a case, builds one query text from drawn values and
// compares its parsed pairs with a list written beside the call. The lists must follow the
// builders' order, since vectors are compared position by position. The expected signature comes
// from safekey() under the same key, so each case pins down which values are signed and in what
// order.
constexpr std::string_view kKey = "fuzzkey";

std::vector<QueryPair> parsed(const std::string& text) {
  FUZZ_CHECK(!text.empty() && text[0] == '?');
  auto pairs = parseQuery(std::string_view(text).substr(1));
  FUZZ_CHECK(pairs.has_value());
  return *pairs;
}

// Vector equality compares length as well, so a pair that was lost, doubled, moved or altered
// aborts, even one with an empty value.
void expectPairs(const std::string& text, const std::vector<QueryPair>& want) {
  const auto got = parsed(text);
  FUZZ_CHECK(got == want);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const int which = in.ConsumeIntegralInRange(0, 5);
  // Holds the provider by reference, so each call goes on where the last one stopped. Once the
  // input is used up it gives empty strings, which must round-trip too.
  auto value = [&] { return in.ConsumeRandomLengthString(64); };
  switch (which) {
    case 0: {
      UserLoginValues v;
      v.ver = in.ConsumeIntegral<int>();
      v.os = value();
      v.osver = value();
      v.account = value();
      v.passwordDigest = value();
      v.deviceid = value();
      // No expected pair depends on this flag: the same eight pairs must come out for either
      // value.
      v.twEdition = in.ConsumeBool();
      expectPairs(userLoginQuery(kKey, v), {{"action", "userLogin"},
                                            {"ver", std::to_string(v.ver)},
                                            {"os", v.os},
                                            {"osver", v.osver},
                                            {"account", v.account},
                                            {"password", v.passwordDigest},
                                            {"deviceid", v.deviceid},
                                            {"safekey", safekey(kKey, {v.account, v.passwordDigest})}});
      break;
    }
    case 1: {
      const std::string os = value(), account = value(), dev = value();
      expectPairs(isLoginQuery(kKey, os, account, dev), {{"action", "isLogin"},
                                                         {"os", os},
                                                         {"account", account},
                                                         {"deviceid", dev},
                                                         {"safekey", safekey(kKey, {account, dev})}});
      break;
    }
    case 2: {
      const std::string os = value(), dev = value(), account = value();
      const int year = in.ConsumeIntegral<int>(), month = in.ConsumeIntegral<int>();
      // The safekey is taken over the same decimal text that is sent, so a negative draw such as
      // -5 is "-5" in both places.
      const std::string yy = std::to_string(year), mm = std::to_string(month);
      expectPairs(getCalendarQuery(kKey, os, dev, account, year, month),
                  {{"action", "getCalendar"},
                   {"os", os},
                   {"deviceid", dev},
                   {"account", account},
                   {"year", yy},
                   {"month", mm},
                   {"safekey", safekey(kKey, {account, yy, mm})}});
      break;
    }
    case 3: {
      const std::string os = value(), account = value(), pw = value(), dev = value(), old = value();
      // The old password is expected only as a safekey over itself, placed after the main safekey,
      // which covers account, new password and device.
      expectPairs(updateUserPasswordQuery(kKey, os, account, pw, dev, old),
                  {{"action", "updateUserPassword"},
                   {"os", os},
                   {"account", account},
                   {"password", pw},
                   {"deviceid", dev},
                   {"safekey", safekey(kKey, {account, pw, dev})},
                   {"old", safekey(kKey, {old})}});
      break;
    }
    case 4: {
      const std::string account = value(), dev = value(), cname = value();
      // The signing order differs from the sending order: cname stands before the device in the
      // safekey but after it in the query.
      expectPairs(saveRecordQuery(kKey, account, dev, cname), {{"action", "saveRecord"},
                                                              {"account", account},
                                                              {"deviceid", dev},
                                                              {"cname", cname},
                                                              {"safekey", safekey(kKey, {account, cname, dev})}});
      break;
    }
    default: {
      // Free pairs with any bytes, empty ones among them.
      const std::string action = value();
      Query q(action);
      std::vector<QueryPair> want{{"action", action}};
      // ConsumeBool() takes a byte on each pass, so the loop ends for any input.
      while (in.remaining_bytes() > 0) {
        if (in.ConsumeBool()) {
          // Nothing goes into want here: whatever addEmpty() writes must parse to no pair.
          q.addEmpty();
          continue;
        }
        // Braces evaluate left to right, so the key is drawn before the value whatever the
        // compiler.
        QueryPair p{value(), value()};
        q.add(p.key, p.value);
        want.push_back(std::move(p));
      }
      expectPairs(q.text(), want);
      const std::string raw = value();
      auto decoded = percentDecode(percentEncode(raw));
      FUZZ_CHECK(decoded && *decoded == raw);
    }
  }
  return 0;
}
