#pragma once
// What the staff's web page keeps in the server's database: staff accounts (apart from the
// pupils' accounts), their sessions and the log of every change made through the page.
// A session is stored by the SHA-256 of its id only; the id itself lives in the staff
// member's cookie. Every statement is parameterised and portable (SQLite, PostgreSQL).
//
// Threading: as Store, every method may be called from any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store.h"

namespace vorn::server::staff {

struct StaffAccount {
  int64_t id = 0;
  std::string account;
  std::string name;
  std::string passwordHash;  // Argon2id of the password itself
  int64_t createdAt = 0;
  std::optional<int64_t> lastSignInAt;
};

struct StaffSessionRecord {
  int64_t staffId = 0;
  std::string account;
  std::string name;
  int64_t createdAt = 0;
  int64_t lastSeen = 0;
};

struct StaffChange {
  int64_t id = 0;
  int64_t at = 0;
  std::string staff;
  std::string action;
  std::string pupil;
  std::string detail;
};

// How long a session lives: it ends after `idleSeconds` without a request, and at the
// latest `maxSeconds` after the sign-in.
struct SessionLimits {
  int64_t idleSeconds = 3600;
  int64_t maxSeconds = 12 * 3600;
};

class StaffStore {
 public:
  explicit StaffStore(Store& store) : store_(store) {}

  // --- accounts (the admin tool) ---
  // Throws StoreError when the account exists.
  int64_t addStaff(const std::string& account, const std::string& name, const std::string& passwordHash,
                   int64_t now);
  std::optional<StaffAccount> findStaff(const std::string& account);
  std::vector<StaffAccount> listStaff();
  // Removes the account with its sessions; false when there was none.
  bool removeStaff(const std::string& account);
  // Replaces the password and ends every session of the account; false when there is none.
  bool setStaffPassword(const std::string& account, const std::string& passwordHash);

  // --- sessions ---
  // Opens a session under the hash of its id and notes the sign-in; sessions that ended
  // meanwhile (of anyone) are removed on the way.
  void openSession(const std::string& idHash, int64_t staffId, int64_t now, const SessionLimits& limits);
  // The living session of that hash, or nullopt (unknown, idle too long, too old: an ended
  // session is removed). Its last use becomes `now` (written at most once a minute).
  std::optional<StaffSessionRecord> session(const std::string& idHash, int64_t now, const SessionLimits& limits);
  void closeSession(const std::string& idHash);
  int64_t sessionCount();

  // --- the change log ---
  void logChange(const std::string& staff, const std::string& action, const std::string& pupil,
                 const std::string& detail, int64_t now);
  // Newest first.
  std::vector<StaffChange> changes(int limit, int offset = 0, const std::optional<std::string>& pupil = std::nullopt);

 private:
  Store& store_;
};

}  // namespace vorn::server::staff
