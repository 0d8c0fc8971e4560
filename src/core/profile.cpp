/*
 * Converts the profile record to and from JSON and keeps it, with the edition code, in files.
 * ProfileStore::write encrypts the password before serializeProfile sees it, and read parses first
 * and decrypts afterwards, so the JSON functions handle only the stored form. Both directions walk
 * the same field list, which keeps keys and members matched. Failures are logged and reported
 * through return values.
 */
#include "core/profile.h"

#include <nlohmann/json.hpp>

namespace vorn {

namespace {

using nlohmann::ordered_json;

bool inSet(ProfileKeys keys, std::string_view key) {
  switch (keys) {
    case ProfileKeys::All:
      return true;
    case ProfileKeys::Account:
      return key == "uid" || key == "pwd" || key == "islogin";
    case ProfileKeys::AccountNames:
      // The two sets below are lists of exclusions, so a new text key joins both unless it is
      // named here.
      return key != "type" && key != "pa_expiry" && key != "aa_expiry" && key != "device_id" && key != "language";
    case ProfileKeys::Courses:
      return key != "pa_expiry" && key != "aa_expiry" && key != "language";
  }
  return false;
}

// The string fields after `islogin`, in file order.
template <class P, class F>
void eachTextField(P& p, F&& f) {
  // The order of these calls is the order of keys in the file. The record type is a template
  // parameter so that the same list serves a const record when writing and a mutable one when
  // parsing.
  f("name", p.name);
  f("english_name", p.english_name);
  f("school_name", p.school_name);
  f("type", p.type);
  f("a_expiry", p.a_expiry);
  f("b_expiry", p.b_expiry);
  f("c_expiry", p.c_expiry);
  f("d_expiry", p.d_expiry);
  f("e_expiry", p.e_expiry);
  f("f_expiry", p.f_expiry);
  f("pa_expiry", p.pa_expiry);
  f("aa_expiry", p.aa_expiry);
  f("device_id", p.device_id);
  f("language", p.language);
}

}  // namespace

std::string serializeProfile(const playerState& p, ProfileKeys keys, const std::string& pwdText) {
  ordered_json j = ordered_json::object();
  // These three keys are written whatever the set, so Account adds nothing in the loop below.
  j["uid"] = p.uid;
  j["pwd"] = pwdText;
  j["islogin"] = p.islogin;
  eachTextField(p, [&](const char* key, const std::string& value) {
    if (inSet(keys, key)) j[key] = value;
  });
  // Texts from the server may hold broken UTF-8: replace it rather than fail the write.
  return j.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

playerState parseProfile(const std::optional<std::string>& text) {
  playerState p;
  if (!text || text->empty()) return p;
  // With exceptions turned off, broken JSON comes back as a discarded value, which the next line
  // turns into the empty record.
  auto j = ordered_json::parse(*text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return p;
  auto str = [&](const char* key, std::string& out) {
    auto it = j.find(key);
    if (it != j.end() && it->is_string()) out = it->get<std::string>();
  };
  str("uid", p.uid);
  str("pwd", p.pwd);
  if (auto it = j.find("islogin"); it != j.end() && it->is_number_integer()) {
    const auto v = it->get<long long>();
    // A number outside the int range counts as 0: 3000000000 does not wrap to a negative value.
    p.islogin = (v >= INT32_MIN && v <= INT32_MAX) ? static_cast<int>(v) : 0;
  }
  eachTextField(p, [&](const char* key, std::string& value) { str(key, value); });
  return p;
}

playerState ProfileStore::read() {
  std::string why;
  const auto text = files_.read(kProfileFile, &why);
  // Only the reason goes to the log, never the content.
  if (!text && !why.empty()) log_.warn("profile ignored as damaged: " + why);
  playerState p = parseProfile(text);
  p.pwd = protector_.unprotect(p.pwd);
  return p;
}

bool ProfileStore::write(const playerState& p, ProfileKeys keys) {
  std::string pwdText;
  if (!p.pwd.empty()) {
    // Without a key the rest of the profile is still saved, with an empty password, and the method
    // can still return true.
    auto protectedPwd = protector_.protect(p.pwd);
    if (protectedPwd) {
      pwdText = *protectedPwd;
    } else {
      log_.warn("no key to protect the remembered password; the password is not remembered");
    }
  }
  std::string why;
  if (!files_.write(kProfileFile, serializeProfile(p, keys, pwdText), &why)) {
    log_.warn("profile not saved: " + why);
    return false;
  }
  return true;
}

bool ProfileStore::writeCleared(ProfileKeys keys) {
  // An empty password skips the protector, so clearing works even when no key can be had.
  if (write(playerState{}, keys)) return true;
  // No profile at all is as good as a cleared one, and removing needs no free space:
  // a remembered password must never outlive the logout.
  std::string why;
  if (files_.remove(kProfileFile, &why)) {
    log_.warn("cleared profile could not be written; the profile was removed instead");
    return true;
  }
  log_.warn("cleared profile could not be written nor the profile removed (" + why +
            "); the remembered account may remain");
  return false;
}

std::optional<std::string> ProfileStore::readLanguage() {
  std::string why;
  auto text = files_.read(kLanguageFile, &why);
  if (!text && !why.empty()) log_.warn("edition file ignored: " + why);
  return text;
}

bool ProfileStore::writeLanguage(const std::string& code) {
  std::string why;
  if (!files_.write(kLanguageFile, code, &why)) {
    log_.warn("edition not saved: " + why);
    return false;
  }
  return true;
}

}  // namespace vorn
