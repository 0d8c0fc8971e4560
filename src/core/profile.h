#pragma once
// The two files the app keeps: "myPlayer" (the profile of the last account, JSON) and
// "myLanguage" (the last edition code, plain text).

#include <optional>
#include <string>

#include "platform/files.h"
#include "platform/key_store.h"
#include "platform/log.h"

namespace vorn {

inline constexpr const char* kProfileFile = "myPlayer";
inline constexpr const char* kLanguageFile = "myLanguage";

// The profile record; fields in the order of the file's keys.
struct playerState {
  std::string uid;
  std::string pwd;  // the password itself in memory; protected in the file
  int islogin = 0;
  std::string name;
  std::string english_name;
  std::string school_name;
  std::string type;
  std::string a_expiry;
  std::string b_expiry;
  std::string c_expiry;
  std::string d_expiry;
  std::string e_expiry;
  std::string f_expiry;
  std::string pa_expiry;
  std::string aa_expiry;
  std::string device_id;
  std::string language;
  friend bool operator==(const playerState&, const playerState&) = default;
};

// Which keys a writer puts into the file (always in the record's order).
enum class ProfileKeys {
  All,           // all 17 keys: a good login, and a logout from "SelectMain"
  Account,       // uid, pwd, islogin
  AccountNames,  // uid, pwd, islogin, name, english_name, school_name, a_expiry..f_expiry (no type)
  Courses,       // uid .. f_expiry in order, then device_id
};

// The exact file text: keys of the set in order, no whitespace, strings never null,
// islogin a bare integer. `pwdText` is what goes into "pwd" (the protected form).
std::string serializeProfile(const playerState& p, ProfileKeys keys, const std::string& pwdText);
// Reading rules: a missing, empty or non-object text gives the empty record; missing keys
// give "" or 0; unknown keys are ignored. `pwd` is returned as stored (not decrypted).
playerState parseProfile(const std::optional<std::string>& text);

// Encrypts and decrypts the remembered password with a key held by the key store.
class PasswordProtector {
 public:
  PasswordProtector(platform::KeyStore& keys, platform::Log& log) : keys_(keys), log_(log) {}
  // The stored form of `password` ("" stays ""). nullopt when no key can be had: the
  // caller then stores no password rather than a readable one.
  std::optional<std::string> protect(const std::string& password);
  // The password of a stored value. A value that does not decrypt (plain text written
  // before protection existed, a damaged value, one whose key is gone) gives "": it is
  // never sent as a password. The log says that it was dropped, never what it held.
  std::string unprotect(const std::string& stored);

 private:
  std::optional<std::string> key(bool create);
  platform::KeyStore& keys_;
  platform::Log& log_;
};

class ProfileStore {
 public:
  ProfileStore(platform::FileStore& files, platform::KeyStore& keys, platform::Log& log)
      : files_(files), log_(log), protector_(keys, log) {}
  // The profile with `pwd` decrypted ("" when it does not decrypt).
  playerState read();
  // Replaces "myPlayer"; the password is written protected. False when the write failed
  // (the older file is then intact).
  bool write(const playerState& p, ProfileKeys keys = ProfileKeys::All);
  // The cleared profile of a logout: uid "", pwd "", islogin 0 and every other key of the
  // set "". When that write fails (a full disk), "myPlayer" is removed instead; false only
  // when neither worked.
  bool writeCleared(ProfileKeys keys);

  std::optional<std::string> readLanguage();
  bool writeLanguage(const std::string& code);

 private:
  platform::FileStore& files_;
  platform::Log& log_;
  PasswordProtector protector_;
};

}  // namespace vorn
