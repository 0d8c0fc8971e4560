#pragma once
// Storage of the school server: accounts with their courses, calendar notes, play records
// and the everyday-English catalogue, in one SQLite file or in a PostgreSQL database (the
// `database` setting: a file name, or a postgresql:// connection URI).
//
// Threading: every method may be called from any thread; each call borrows one of the
// pooled connections for its duration. Lifetime: the Store outlives every caller.

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "database.h"

namespace vorn::server {

inline constexpr const char* kCourseCodes[] = {"A", "B", "C", "D", "E", "F", "PA", "AA"};
// A school's month of notes is one getCalendar reply, which the app reads whole up to its
// reply cap of 1 MiB: at most this many notes, and at most kMaxNoteReplyBytes of them.
inline constexpr int kMaxNotesPerMonth = 1000;
inline constexpr int64_t kMaxNoteReplyBytes = 1000000;
// The bytes a note adds to the reply besides its texts: its day and four separators.
inline constexpr int64_t kNoteReplyOverhead = 6;
inline constexpr int kMaxRememberedDevices = 20;
inline constexpr int kEflCategories = 6;
inline constexpr int kMaxEflVideos = 19;

struct AccountRecord {
  int64_t id = 0;
  std::string account;
  std::string name;
  std::string englishName;
  std::string school;
  std::string type = "n";
  int cardCover = 0;
  std::string loginHash;
  std::string changeHash;
  std::optional<std::string> currentDevice;
  std::optional<int64_t> lastLoginAt;
  bool demo = false;
  bool disabled = false;  // set by the staff: refused at sign-in like an unknown account
  std::map<std::string, std::string> courses;  // course code -> expiry YYYY-MM-DD
};

struct Note {
  int64_t id = 0;
  std::optional<std::string> school;  // nullopt: every school
  int year = 0, month = 0, day = 0;
  std::string subject;
  std::string content;
  std::string video;  // video code or empty
  bool demo = false;
  // The texts in the Traditional script, for the "tw" edition; empty: subject and content
  // serve both editions.
  std::string subjectTw;
  std::string contentTw;
  const std::string& subjectFor(bool tw) const { return tw && !subjectTw.empty() ? subjectTw : subject; }
  const std::string& contentFor(bool tw) const { return tw && !contentTw.empty() ? contentTw : content; }
};

struct PlayRecord {
  std::string account;
  std::string deviceid;
  std::string cname;
  std::string edition;
  int64_t playedAt = 0;
};

struct EflCategory {
  int n = 0;
  std::string nameCn;
  std::string nameTw;
  std::vector<std::string> titles;
};

class StoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Store {
 public:
  // How an existing database at an older schema version is met: refused (the admin tool,
  // which may run beside an older server), or brought up to date (the server at its start).
  enum class Older { Refuse, Upgrade };
  // Opens an existing database with a pool of `connections`. One newer than this program,
  // or never initialised, is refused (StoreError) without anything written to it.
  Store(const std::string& database, int connections, Older older = Older::Refuse);
  ~Store();

  // Creates the file when missing (a PostgreSQL database must exist) and applies pending
  // migrations. Returns the version. A database newer than this program is refused before
  // anything is written.
  static int migrate(const std::string& database);

  db::Backend backend() const { return backend_; }
  // The database as it may be logged (a URI's password redacted).
  std::string describe() const { return db::redacted(target_); }
  // Runs `work` on one of the pooled connections (the shared sign-in counters use it).
  void use(const std::function<void(db::Connection&)>& work);

  // Whether the database answers: the file at the path is still the one opened, the
  // server's user may read and write it and its folder, a read works and a write commits
  // (a row `ready_check` in meta, the time `now`). nullopt: ready; otherwise a short reason
  // (no path: it is shown to whoever asks) with the details in the log.
  std::optional<std::string> notReady(int64_t now);

  // --- used by the API ---
  std::optional<AccountRecord> findAccount(const std::string& account);
  void recordLogin(int64_t accountId, const std::string& deviceid, int64_t now);
  // Devices that signed in to an account with the right password, by a keyed hash of their
  // id (never the id): rememberDevice() keeps the newest kMaxRememberedDevices of an account.
  void rememberDevice(int64_t accountId, const std::string& deviceHash, int64_t now);
  bool knowsDevice(int64_t accountId, const std::string& deviceHash);
  // Forgets the signed-in device: isLogin and the other actions then refuse until a new sign-in.
  void signOut(int64_t accountId);
  // Replaces both hashes and clears the forced password-change flag.
  void changePassword(int64_t accountId, const std::string& loginHash, const std::string& changeHash);
  // Notes of a school (and those for every school) in day order, at most `limit`.
  std::vector<Note> notesFor(const std::string& school, int year, int month, int limit);
  void addPlayRecord(int64_t accountId, const std::string& deviceid, const std::string& cname,
                     const std::string& edition, int64_t now);
  std::vector<EflCategory> eflCatalogue();

  // --- used by the admin tool ---
  int64_t createAccount(const AccountRecord& a, int64_t now);
  // Writes names, school, type, card flag and demo flag of an existing account.
  void updateAccount(const AccountRecord& a);
  // nullopt removes the course.
  void setCourse(int64_t accountId, const std::string& course, const std::optional<std::string>& expiry);
  std::vector<AccountRecord> listAccounts();
  // Deletes the account with its courses. Its play records go with it only when
  // `withRecords`; otherwise an account that has any stays as it is. nullopt: no such account.
  struct AccountDeletion {
    bool deleted = false;
    int64_t records = 0;  // play records the account has (had)
  };
  std::optional<AccountDeletion> deleteAccount(const std::string& account, bool withRecords);
  // Refuses (StoreError) when a school would see more than kMaxNotesPerMonth notes in the
  // month, or notes of more than kMaxNoteReplyBytes.
  int64_t addNote(const Note& n);
  std::vector<Note> listNotes(int year, int month);
  // Removes note `id` and returns it as it was; nullopt when there is no such note.
  std::optional<Note> deleteNote(int64_t id);
  int deleteDemoNotes();
  std::vector<PlayRecord> listRecords(const std::optional<std::string>& account, int limit);
  void setEflCategory(const EflCategory& c);
  std::optional<std::string> meta(const std::string& key);
  void setMeta(const std::string& key, const std::string& value);

  // Runs `work` on one of the pooled connections, for the stores of other parts of the
  // server (the staff's pages) that keep their SQL beside their own code.
  void withConnection(const std::function<void(db::Connection&)>& work);

 private:
  class Lease;
  std::unique_ptr<db::Connection> acquire();
  void release(std::unique_ptr<db::Connection> c);

  std::string target_;
  db::Backend backend_;
  uint64_t device_ = 0, inode_ = 0;  // of the file opened, to notice it removed or replaced
  std::mutex mutex_;
  std::condition_variable available_;
  std::vector<std::unique_ptr<db::Connection>> free_;
};

}  // namespace vorn::server
