/*
 * Answers signed query strings with a "|"-separated reply line whose first field is a status.
 * Api::handle parses the query into a per-request Context, checks keys, sizes and text, then runs
 * the handler that its table pairs with the action. Handlers check the signature before anything
 * else. All but userLogin then go through session(), which compares the device with the one the
 * store holds as current, so a good login has to come first. Outcomes are written with
 * Context::reply or refuse and returned by handle. Configuration, limiters, device key and dummy
 * hash outlive a request, and the cached readiness answer has its own mutex.
 */
#include "api.h"

#include <algorithm>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <ctime>
#include <map>
#include <optional>

#include "core/md5.h"
#include "core/request_frame.h"
#include "passwords.h"
#include "text_checks.h"

namespace vorn::server {

using protocol::replyField;

// Every field of ApiConfig is set here. A field added there but not copied here would silently
// keep its default, whatever the settings say.
ApiConfig ApiConfig::fromSettings(const Settings& s, std::string sharedKey) {
  ApiConfig c;
  c.sharedKey = std::move(sharedKey);
  c.currentVersion = s.currentVersion;
  c.minVersion = s.minVersion;
  c.checkTime = s.checkTime;
  c.videoUrl = s.videoUrl();
  c.downloadUrl = s.effectiveDownloadUrl();
  c.argon2 = s.argon2;
  c.loginMaxFailures = s.loginMaxFailures;
  c.loginWindowSeconds = s.loginWindowSeconds;
  c.loginAccountMaxFailures = s.loginAccountMaxFailures;
  c.loginAddressMaxFailures = s.loginAddressMaxFailures;
  c.recordBurst = s.recordBurst;
  c.recordPerMinute = s.recordPerMinute;
  return c;
}

int64_t systemNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The zero-padded year-month-day form makes string order equal date order, which courseState and
// userLogin rely on when they compare expiries with today: "09" sorts before "10", while a bare
// "9" would not. localtime_r fills the caller's own struct, so concurrent requests do not share
// one.
std::string localDate(int64_t epochSeconds) {
  std::time_t t = static_cast<std::time_t>(epochSeconds);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
  return buf;
}

namespace {

// Statuses other than "1" and "14" are ours; the app treats every one as a refusal with
// the message in field 1.
constexpr const char* kOk = "1";
constexpr const char* kBadRequest = "0";
constexpr const char* kBadSignature = "2";
constexpr const char* kWrongCredentials = "3";
constexpr const char* kExpired = "4";
constexpr const char* kTooManyAttempts = "5";
constexpr const char* kNoSession = "6";
constexpr const char* kPasswordRefused = "7";
constexpr const char* kServerError = "9";
constexpr const char* kVersionRetired = "14";

struct Limits {
  const char* key;
  size_t maxBytes;
};
// Longest value accepted per key; the app's own values are far shorter.
constexpr Limits kLimits[] = {
    {"action", 32}, {"ver", 9},   {"os", 32},       {"osver", 256}, {"account", 64},
    {"password", 128}, {"deviceid", 128}, {"safekey", 64}, {"year", 4}, {"month", 2},
    {"old", 64},    {"cname", 200},
};

// The sizes are compared first because CRYPTO_memcmp reads a.size() bytes from both sides. Its
// running time does not depend on where the contents differ.
bool sameDigest(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// anyCourse tells an account without courses from one whose courses have all lapsed: the expiry
// message shows "-" for the first and lastExpiry for the second.
struct CourseState {
  bool anyCourse = false;
  bool anyValid = false;
  std::string lastExpiry;
};

// An expiry equal to today still counts as valid, so a course runs through its last day.
// lastExpiry starts empty, and any non-empty date sorts after that.
CourseState courseState(const AccountRecord& a, const std::string& today) {
  CourseState s;
  for (const auto& [code, expiry] : a.courses) {
    s.anyCourse = true;
    if (expiry >= today) s.anyValid = true;
    if (expiry > s.lastExpiry) s.lastExpiry = expiry;
  }
  return s;
}

}  // namespace

// Lives on the stack of one handle() call, so parallel requests share none of it. The clock is
// read once into now and today, so a request that runs across midnight sees one date throughout.
struct Api::Context {
  Edition edition;
  std::string client;
  std::map<std::string, std::string> values;
  ApiResult result;
  int64_t now = 0;
  std::string today;

  // at() throws when the key is absent. Handlers may therefore read only keys listed for their
  // action in handle's table, which are checked before the handler runs.
  const std::string& get(const char* key) const { return values.at(key); }
  // The status becomes field 0, so fields[0] ends up as field 1. A second call replaces the first
  // reply whole, which lets handle turn a half-finished request into a server error.
  void reply(const char* status, std::vector<std::string> fields) {
    result.status = status;
    fields.insert(fields.begin(), status);
    result.body = protocol::joinReply(fields);
  }
  void refuse(const char* status, Msg m, std::string_view detail = {}) {
    // The detail may echo the request (an unknown action's name): a "|" in it must not
    // open a field of its own.
    reply(status, {protocol::replyField(message(edition, m, detail))});
  }
};

namespace {
// A device id is as good as a session for the other actions: remembered devices are kept
// as HMAC-SHA256 digests under a key of this database, never in the clear.
std::string deviceHash(const std::string& key, const std::string& deviceid) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  if (!HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
            reinterpret_cast<const unsigned char*>(deviceid.data()), deviceid.size(), out, &n))
    throw std::runtime_error("HMAC failed");
  static const char* const kHex = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < n; ++i) {
    // High four bits first, then the low four: byte 0xA7 gives 'a' (10) and then '7'. The 32 bytes
    // of SHA-256 become 64 characters.
    hex += kHex[out[i] >> 4];
    hex += kHex[out[i] & 15];
  }
  return hex;
}

// The first start on a database creates the key and later starts read it back. The hex text itself
// is the HMAC key and is not decoded. Changing the stored value would make the digests of
// remembered devices stop matching, so known devices would count as new.
std::string loadDeviceKey(Store& store) {
  if (auto k = store.meta("device_key")) return *k;
  unsigned char b[32];
  if (RAND_bytes(b, sizeof b) != 1) throw std::runtime_error("no random bytes for the device key");
  std::string hex;
  for (unsigned char c : b) {
    hex += "0123456789abcdef"[c >> 4];
    hex += "0123456789abcdef"[c & 15];
  }
  store.setMeta("device_key", hex);
  return hex;
}
}  // namespace

namespace {
SignInCaps capsOf(const ApiConfig& c) {
  return {.pair = c.loginMaxFailures,
          .account = c.loginAccountMaxFailures,
          .address = c.loginAddressMaxFailures,
          .windowSeconds = c.loginWindowSeconds};
}
}  // namespace

// The lock is held during the store's probe, so callers that arrive meanwhile wait and then share
// its answer instead of starting probes of their own.
std::optional<std::string> Api::notReady() {
  std::lock_guard lock(readyMutex_);
  const auto now = std::chrono::steady_clock::now();
  // A default time_point means that no probe has run yet.
  if (readyCheckedAt_ == std::chrono::steady_clock::time_point{} || now - readyCheckedAt_ >= std::chrono::seconds(1)) {
    readyAnswer_ = store_.notReady(now_());
    // The clock is read again after the probe, so the second counts from its end and a slow probe
    // is not repeated at once by the callers waiting on the lock.
    readyCheckedAt_ = std::chrono::steady_clock::now();
  }
  return readyAnswer_;
}

// Members are initialised in the order the header declares them. config_ has to stay ahead of the
// limiters and dummyHash_, which read it; the config parameter has been moved from by then.
Api::Api(Store& store, ApiConfig config, NowFn now)
    : store_(store),
      config_(std::move(config)),
      now_(std::move(now)),
      signIn_(makeSignInLimits(store, "sign_in", capsOf(config_), true)),
      passwordChange_(makeSignInLimits(store, "password_change", capsOf(config_), false)),
      records_(makeRequestRates(store, config_.recordBurst, config_.recordPerMinute)),
      deviceKey_(loadDeviceKey(store)),
      dummyHash_(hashDigest(Md5Sum("unknown account"), config_.argon2)) {}

std::string Api::refusal(Edition edition, Msg m) {
  return protocol::joinReply({kBadRequest, message(edition, m)});
}

ApiResult Api::handle(Edition edition, std::string_view rawQuery, std::string_view client) {
  Context cx{.edition = edition, .client = std::string(client)};
  cx.now = now_();
  cx.today = localDate(cx.now);

  auto pairs = protocol::parseQuery(rawQuery);
  if (!pairs) {
    cx.refuse(kBadRequest, Msg::BadRequest);
    return cx.result;
  }
  for (auto& p : *pairs) {
    if (!cx.values.emplace(p.key, p.value).second) {
      // Two values for one key: which one was signed is unclear.
      cx.refuse(kBadRequest, Msg::BadRequest);
      return cx.result;
    }
  }
  auto action = cx.values.find("action");
  if (action == cx.values.end()) {
    cx.refuse(kBadRequest, Msg::MissingValue, "action");
    return cx.result;
  }
  // Set before the action is looked up, so refusals of unknown actions also carry a name for the
  // log.
  cx.result.action = forLog(action->second, 32);
  if (auto acc = cx.values.find("account"); acc != cx.values.end()) cx.result.account = forLog(acc->second, 64);

  struct Action {
    const char* name;
    std::vector<const char*> keys;
    void (Api::*run)(Context&);
  };
  static const Action kActions[] = {
      {"userLogin", {"ver", "os", "osver", "account", "password", "deviceid", "safekey"}, &Api::userLogin},
      {"isLogin", {"os", "account", "deviceid", "safekey"}, &Api::isLogin},
      {"getCalendar", {"os", "deviceid", "account", "year", "month", "safekey"}, &Api::getCalendar},
      {"updateUserPassword", {"os", "account", "password", "deviceid", "safekey", "old"}, &Api::updateUserPassword},
      {"saveRecord", {"account", "deviceid", "cname", "safekey"}, &Api::saveRecord},
  };
  const Action* chosen = nullptr;
  for (const auto& a : kActions) {
    if (action->second == a.name) chosen = &a;
  }
  if (!chosen) {
    cx.refuse(kBadRequest, Msg::UnknownAction, forLog(action->second, 32));
    return cx.result;
  }
  // Only presence is checked: a key with an empty value passes and is left to the handler.
  for (const char* key : chosen->keys) {
    if (!cx.values.count(key)) {
      cx.refuse(kBadRequest, Msg::MissingValue, key);
      return cx.result;
    }
  }
  // Sizes are bytes, not characters, and the maximum itself is allowed: an "os" of 32 bytes passes
  // and one of 33 is refused. A key is checked whenever it was sent, even if the chosen action
  // does not use it.
  for (const auto& l : kLimits) {
    auto it = cx.values.find(l.key);
    if (it != cx.values.end() && it->second.size() > l.maxBytes) {
      cx.refuse(kBadRequest, Msg::BadValue, l.key);
      return cx.result;
    }
  }
  // Names and device ids are UTF-8 text without control characters wherever they are
  // kept; anything else is no account and no device, and is refused alike on both stores
  // (PostgreSQL's text holds neither a NUL nor broken UTF-8).
  for (const char* key : {"account", "deviceid"}) {
    auto it = cx.values.find(key);
    if (it != cx.values.end() && (!isValidUtf8(it->second) || hasControlChar(it->second))) {
      cx.refuse(kBadRequest, Msg::BadValue, key);
      return cx.result;
    }
  }
  try {
    (this->*(chosen->run))(cx);
  } catch (const std::exception& e) {
    // The reason goes to the log only; the client gets a fixed message that replaces whatever the
    // handler had replied.
    spdlog::error("api {} failed: {}", cx.result.action, forLog(e.what(), 300));
    cx.refuse(kServerError, Msg::ServerError);
  }
  return cx.result;
}

namespace {

// Checks the signature over the values named, in order. Refuses and returns false otherwise.
template <typename Cx>
bool signedBy(Cx& cx, const std::string& sharedKey, std::initializer_list<const char*> keys) {
  // The shared key comes first, then the values in the caller's order with nothing between them:
  // key "K", account "ann" and password "x1" hash as "Kannx1". Reordering a caller's list would
  // make the app's signatures mismatch.
  std::string input = sharedKey;
  for (const char* k : keys) input += cx.get(k);
  return sameDigest(Md5Sum(input), cx.get("safekey"));
}

}  // namespace

void Api::userLogin(Context& cx) {
  const std::string version = config_.currentVersion;
  // Login refusals carry the current version in field 2, which cx.refuse would leave out.
  auto refuseLogin = [&](const char* status, Msg m, std::string_view detail = {}) {
    cx.reply(status, {message(cx.edition, m, detail), replyField(version)});
  };
  if (!signedBy(cx, config_.sharedKey, {"account", "password"})) return refuseLogin(kBadSignature, Msg::BadSignature);
  auto ver = parseDecimal(cx.get("ver"), 9);
  if (!ver) return refuseLogin(kBadRequest, Msg::BadValue, "ver");
  const std::string& deviceid = cx.get("deviceid");
  if (deviceid.empty() || hasControlChar(deviceid)) return refuseLogin(kBadRequest, Msg::BadValue, "deviceid");
  if (*ver < config_.minVersion) {
    // Fields 3 to 9 are not read with this status; field 10 is the download page.
    std::vector<std::string> f = {message(cx.edition, Msg::VersionRetired), replyField(version)};
    // Two fields are set and the resize pads to nine with empty ones, so the URL is the tenth;
    // with the status in front as field 0, it lands in field 10.
    f.resize(9);
    f.push_back(replyField(config_.downloadUrl));
    return cx.reply(kVersionRetired, std::move(f));
  }
  const std::string& account = cx.get("account");
  auto rec = store_.findAccount(account);
  const std::string device = deviceHash(deviceKey_, deviceid);
  const bool knownDevice = rec && store_.knowsDevice(rec->id, device);
  // begin() runs before the password is hashed, so a locked-out attempt costs no hash. Nothing
  // reports a failure afterwards; a good check has to be followed by succeeded() with the same
  // arguments.
  if (int64_t wait = signIn_->begin(account, cx.client, knownDevice, cx.now); wait > 0) {
    // Seconds are rounded up to whole minutes: 60 gives 1 and 61 gives 2, so a wait is never shown
    // as 0.
    return refuseLogin(kTooManyAttempts, Msg::TooManyAttempts, std::to_string((wait + 59) / 60));
  }
  // For an unknown account the comma expression runs the hash, drops its result and yields false.
  // The test below then stops at !good and does not touch the empty rec.
  bool good = rec ? verifyDigest(rec->loginHash, cx.get("password"))
                  : (verifyDigest(dummyHash_, cx.get("password")), false);
  // A pupil the school disabled gets the refusal of an unknown account, after the same
  // hash and counted as a failure: the app shows it as it is, and nobody learns from the
  // reply that the account exists.
  if (!good || rec->disabled) return refuseLogin(kWrongCredentials, Msg::WrongCredentials);
  // Comes before the course check because the password was right: a lapsed course must not count
  // as a failed guess.
  signIn_->succeeded(account, cx.client, knownDevice, cx.now);
  CourseState cs = courseState(*rec, cx.today);
  if (!cs.anyValid) {
    return refuseLogin(kExpired, Msg::CourseExpired, cs.anyCourse ? cs.lastExpiry : "-");
  }
  // Reached only with a valid course, so a login refused as expired leaves the recorded sign-in
  // alone. The plain device id is passed here, while rememberDevice gets the digest.
  store_.recordLogin(rec->id, deviceid, cx.now);
  if (!knownDevice) store_.rememberDevice(rec->id, device, cx.now);

  auto held = [&](const char* code) {
    auto it = rec->courses.find(code);
    return it != rec->courses.end() && it->second >= cx.today ? "1" : "0";
  };
  auto expiry = [&](const char* code) {
    auto it = rec->courses.find(code);
    return it == rec->courses.end() ? std::string("-") : it->second;
  };
  // Entry i here becomes reply field i + 1, so order is the format. Flags take fields 3 to 10,
  // expiries 14 to 21, the category count 27 and the names 28. Category n then has its title count
  // in field 27 + 2n and its titles in 28 + 2n.
  std::vector<std::string> f;
  f.push_back("ok");
  f.push_back(replyField(version));
  for (const char* c : {"A", "B", "C", "D", "E", "F", "PA", "AA"}) f.push_back(held(c));
  f.push_back(replyField(config_.videoUrl));
  f.push_back(replyField(config_.downloadUrl));
  f.push_back(replyField(rec->name));
  for (const char* c : {"A", "B", "C", "D", "E", "F", "PA", "AA"}) f.push_back(expiry(c));
  f.push_back(replyField(rec->englishName));
  f.push_back(replyField(rec->school));
  f.push_back(replyField(rec->type));
  f.push_back(std::to_string(config_.checkTime));
  f.push_back(std::to_string(rec->cardCover));

  // Category n in slot n, whichever of them the school has set (the others stay empty).
  std::vector<EflCategory> catalogue(kEflCategories);
  for (auto& cat : store_.eflCatalogue()) {
    // Category 3 goes to index 2; numbers outside 1 to kEflCategories are dropped, since they
    // would index past the vector.
    if (cat.n >= 1 && cat.n <= kEflCategories) catalogue[static_cast<size_t>(cat.n - 1)] = std::move(cat);
  }
  std::string names;
  for (size_t i = 0; i < catalogue.size(); ++i) {
    if (i) names += '&';
    names += replyField(cx.edition == Edition::TW ? catalogue[i].nameTw : catalogue[i].nameCn);
  }
  f.push_back(std::to_string(kEflCategories));
  f.push_back(names);
  for (const auto& cat : catalogue) {
    std::string titles;
    for (size_t i = 0; i < cat.titles.size(); ++i) {
      if (i) titles += '&';
      titles += replyField(cat.titles[i]);
    }
    f.push_back(std::to_string(cat.titles.size()));
    f.push_back(titles);
  }
  cx.reply(kOk, std::move(f));
}

// The sign-in of `account` on `deviceid` is the latest good one and a course is still valid.
// Refuses and returns nullopt otherwise.
template <typename Cx>
static std::optional<AccountRecord> session(Cx& cx, Store& store) {
  auto rec = store.findAccount(cx.get("account"));
  // No current device means there is no sign-in to match. A disabled account gets the same answer,
  // so disabling a pupil also ends a running session.
  if (!rec || !rec->currentDevice || rec->disabled) {
    cx.refuse(kNoSession, Msg::NotSignedIn);
    return std::nullopt;
  }
  if (!sameDigest(*rec->currentDevice, cx.get("deviceid"))) {
    cx.refuse(kNoSession, Msg::SignedInElsewhere);
    return std::nullopt;
  }
  // Checked again on each request, so a session ends once the last course lapses, without a new
  // login.
  CourseState cs = courseState(*rec, cx.today);
  if (!cs.anyValid) {
    cx.refuse(kExpired, Msg::CourseExpired, cs.anyCourse ? cs.lastExpiry : "-");
    return std::nullopt;
  }
  return rec;
}

void Api::isLogin(Context& cx) {
  if (!signedBy(cx, config_.sharedKey, {"account", "deviceid"})) return cx.refuse(kBadSignature, Msg::BadSignature);
  // session() has already written the refusal, so returning is enough.
  if (!session(cx, store_)) return;
  cx.reply(kOk, {"ok"});
}

void Api::getCalendar(Context& cx) {
  if (!signedBy(cx, config_.sharedKey, {"account", "year", "month"}))
    return cx.refuse(kBadSignature, Msg::BadSignature);
  auto year = parseDecimal(cx.get("year"), 4);
  if (!year || *year < 1) return cx.refuse(kBadRequest, Msg::BadValue, "year");
  auto month = parseDecimal(cx.get("month"), 2);
  if (!month || *month < 1 || *month > 12) return cx.refuse(kBadRequest, Msg::BadValue, "month");
  auto rec = session(cx, store_);
  if (!rec) return;
  auto notes = store_.notesFor(rec->school, *year, *month, kMaxNotesPerMonth);
  // The count in field 2 tells how many groups of four follow: the first note fills fields 3 to 6,
  // the second 7 to 10.
  std::vector<std::string> f = {"ok", std::to_string(notes.size())};
  // The Traditional edition gets a note's Traditional texts where the school wrote them.
  const bool tw = cx.edition == Edition::TW;
  for (const auto& n : notes) {
    f.push_back(std::to_string(n.day));
    f.push_back(replyField(n.subjectFor(tw)));
    f.push_back(replyField(n.contentFor(tw)));
    f.push_back(replyField(n.video));
  }
  cx.reply(kOk, std::move(f));
}

void Api::updateUserPassword(Context& cx) {
  if (!signedBy(cx, config_.sharedKey, {"account", "password", "deviceid"}))
    return cx.refuse(kBadSignature, Msg::BadSignature);
  auto rec = session(cx, store_);
  if (!rec) return;
  const std::string& newPassword = cx.get("password");
  // Length is counted in code points, so six three-byte characters (18 bytes) are long enough.
  // Broken UTF-8 gets length 0 and fails the range test.
  size_t length = isValidUtf8(newPassword) ? codePointCount(newPassword) : 0;
  if (length < 6 || length > 20 || hasControlChar(newPassword)) {
    return cx.refuse(kPasswordRefused, Msg::BadNewPassword);
  }
  // Runs after the new password is checked, so an unacceptable new one uses up no attempt. The
  // device counts as known because session() has just matched it.
  if (int64_t wait = passwordChange_->begin(rec->account, cx.client, true, cx.now); wait > 0) {
    return cx.refuse(kTooManyAttempts, Msg::TooManyAttempts, std::to_string((wait + 59) / 60));
  }
  if (!verifyDigest(rec->changeHash, cx.get("old"))) return cx.refuse(kPasswordRefused, Msg::WrongOldPassword);
  passwordChange_->succeeded(rec->account, cx.client, true, cx.now);
  PasswordHashes h = hashPassword(newPassword, config_.sharedKey, config_.argon2);
  // Both hashes are replaced together: login checks loginHash and a later change checks
  // changeHash, so updating one alone would leave the old password valid for the other.
  store_.changePassword(rec->id, h.loginHash, h.changeHash);
  cx.reply(kOk, {message(cx.edition, Msg::PasswordChanged)});
}

void Api::saveRecord(Context& cx) {
  if (!signedBy(cx, config_.sharedKey, {"account", "cname", "deviceid"}))
    return cx.refuse(kBadSignature, Msg::BadSignature);
  const std::string& cname = cx.get("cname");
  // Only the names the app reports: anything else is not a record of a lesson.
  if (!isRecordName(cname)) return cx.refuse(kBadRequest, Msg::BadValue, "cname");
  // Comes before the rate limiter, so requests refused here use up none of the allowance. handle
  // has already refused control characters in deviceid, so the newline joining account and device
  // in the limiter's key cannot occur inside the device part.
  auto rec = session(cx, store_);
  if (!rec) return;
  // Over the rate (far faster than anyone can play or skip clips) nothing more is stored;
  // the reply stays "1": a refusal would send the pupil back to the sign-in screen.
  if (!records_->take(rec->account + '\n' + cx.get("deviceid"), cx.now)) {
    spdlog::info("saveRecord account=\"{}\" over the rate: not stored", forLog(rec->account, 64));
    return cx.reply(kOk, {"ok"});
  }
  store_.addPlayRecord(rec->id, cx.get("deviceid"), cname, std::string(editionCode(cx.edition)), cx.now);
  cx.reply(kOk, {"ok"});
}

}  // namespace vorn::server
