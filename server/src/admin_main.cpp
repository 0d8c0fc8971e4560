// vorn_admin: the school's administration tool for the server's database.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "api.h"
#include "backup.h"
#include "copy_database.h"
#include "core/command_line.h"
#include "database.h"
#include "demo_seed.h"
#include "passwords.h"
#include "settings.h"
#include "staff/staff_store.h"
#include "store.h"
#include "text_checks.h"

using namespace vorn::server;

namespace {

// Turns a command line into one operation on the school's database and an exit status. main builds
// a subcommand from each row of Admin::commands(), and the parser's callbacks fill an Options
// object for it; the settings are applied next, and Admin runs the row's method. The checked...
// helpers throw UsageError for a bad value, and the commands call them before they write. Admin
// opens the store at the first use, so a command refused for its options has not touched the
// database. The help text here is kept by hand and must be changed together with the table.
const char* kUsage = R"(usage: vorn_admin [--config FILE] [--setting value ...] COMMAND [options]

Without --config the settings file of the local set-up is read when it exists:
$VORN_LOCAL_DIR/server.conf, else server.conf in the build's local folder (/etc/vorn in a
packaged build).

commands:
  init                                  create the database or bring its schema up to date
  backup FILE [--force]                 copy the database to FILE, also while the server runs;
                                        an existing FILE is replaced only with --force
  restore FILE                          put the backup FILE in place of the database (the
                                        server stopped); the old one is kept beside it as
                                        DATABASE.before-restore
                                        (SQLite only; for PostgreSQL use pg_dump and pg_restore)
  migrate --to postgresql://...         copy this SQLite database, every row, into an empty
                                        PostgreSQL database (the server stopped); then set
                                        database to that URI
  seed-demo [--password P] [--accounts-out FILE]
                                        add or refresh the demo accounts, notes and catalogue;
                                        prints the accounts with their (new) passwords
  demo-month                            month (YYYY-MM) of the last seed-demo, or nothing
  account-add ACCOUNT [account options] add an account (a password is generated unless given)
  account-set ACCOUNT [account options] change an account; says what changed, or that
                                        nothing did
  account-delete ACCOUNT [--with-records]
                                        delete an account with its courses; an account that
                                        has play records is kept unless --with-records is
                                        given, which deletes them too
  account-list                          list the accounts with their courses
  note-add --date YYYY-MM-DD --subject TEXT --content TEXT [--video A1P3] [--school NAME]
                                        add a calendar note (no --school: every school)
  note-list --month YYYY-MM             list the notes of a month, each with its id first
  note-delete --id N                    delete note N (its id from note-list)
  records [--account ACCOUNT] [--limit N]
                                        list play records, newest first (default 50)
  efl-set N --name-cn TEXT --name-tw TEXT [--title TEXT ...]
                                        set everyday-English category N (1-6) and its videos
  staff-add ACCOUNT [--name TEXT] [--password P | --password-stdin]
                                        add a staff account for the web page /staff/ (a
                                        password of 16 characters is generated unless given)
  staff-passwd ACCOUNT [--password P | --password-stdin]
                                        give a staff account a new password (generated unless
                                        given); its sessions end
  staff-remove ACCOUNT                  remove a staff account; its sessions end
  staff-list                            list the staff accounts

account options:
  --password P | --password-stdin       new password (6-20 characters)
  --name TEXT --english-name TEXT --school TEXT --type TEXT
  --card-cover 0|1                      1: the app opens the password change first
  --course CODE=YYYY-MM-DD              CODE is A-F, PA (phonics) or AA (advance); repeatable
  --course CODE=-                       remove the course
  --sign-out                            forget the signed-in device (account-set only)

exit status: 0 done, 1 the database or a file could not be used (restore: also while the
server runs), 2 a bad command, option or value, no such account or note, or a backup FILE
that exists without --force
)";

// Marks a mistake of the person typing, as opposed to a failure of the database or a file. main
// catches it apart from other exceptions, so the type thrown decides how the tool reports and
// exits. The inherited constructors take the message, which is shown as it is.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A command's options as parsed: "--name value" pairs in order (repeatable), flags given,
// and the arguments that are not options.
struct Options {
  // Filled by the parser for the rows of the table that take arguments; for the other rows it
  // stays empty and stray words are left to refuseExtras.
  std::vector<std::string> positional;
  // Keys are option names without the leading dashes. A multimap, because an option such as
  // --course or --title may be given several times.
  std::multimap<std::string, std::string> values;
  std::vector<std::string> flags;

  // Tells an option that was not given (no value) from one given with an empty text. account-set
  // depends on this: without --school the school stays, while an empty --school sets it to empty.
  std::optional<std::string> get(const std::string& k) const {
    auto it = values.find(k);
    return it == values.end() ? std::nullopt : std::optional<std::string>(it->second);
  }
  // Values come out in the order they were typed, since a multimap keeps equal keys in insertion
  // order. efl-set relies on it for the order of its titles, and account-add and account-set for
  // the last --course of a code to win.
  std::vector<std::string> all(const std::string& k) const {
    std::vector<std::string> out;
    for (auto [a, b] = values.equal_range(k); a != b; ++a) out.push_back(a->second);
    return out;
  }
  bool flag(const std::string& k) const { return std::find(flags.begin(), flags.end(), k) != flags.end(); }
};

// A text that goes into reply fields: no separator, no control characters, valid UTF-8.
std::string checkedText(const std::string& what, const std::string& text, size_t maxBytes, bool allowEmpty = true,
                        bool allowAmpersand = true) {
  // The checks throw at the first rule broken, so the message names one problem. An option that
  // was not given reaches here as an empty text in several commands, and allowEmpty decides
  // whether that is an error.
  if (!allowEmpty && text.empty()) throw UsageError(what + " must not be empty");
  // The limit counts bytes, not characters: with a limit of 100, a name of 33 three-byte
  // characters (99 bytes) passes and one of 34 (102 bytes) is refused.
  if (text.size() > maxBytes) throw UsageError(what + " is longer than " + std::to_string(maxBytes) + " bytes");
  if (!isValidUtf8(text)) throw UsageError(what + " is not valid UTF-8");
  if (hasControlChar(text)) throw UsageError(what + " holds a control character");
  if (text.find('|') != std::string::npos) throw UsageError(what + " must not hold \"|\"");
  if (!allowAmpersand && text.find('&') != std::string::npos) throw UsageError(what + " must not hold \"&\"");
  return text;
}

// A calendar day that checkedDate has found to exist. For a month-only value the day is 1.
struct Day {
  int year = 0, month = 0, day = 0;
};

// A YYYY-MM-DD value (YYYY-MM when `monthOnly`) of `option`, or a UsageError that tells a
// mistyped value from a day the calendar does not have.
Day checkedDate(const std::string& option, const std::string& text, bool monthOnly = false) {
  static constexpr const char* kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                            "July",    "August",   "September", "October", "November", "December"};
  const char* form = monthOnly ? "YYYY-MM" : "YYYY-MM-DD";
  const size_t length = monthOnly ? 7 : 10;
  // The day starts as 1, so that a month-only value passes the day checks below without a branch
  // of its own.
  std::optional<int> y, m, d = 1;
  // The length is compared first, which keeps the reads at positions 4 and 7 inside the text. It
  // also makes the zero padding compulsory: "2026-3-01" has 9 characters, leaves the numbers unset
  // and gets the message about the form.
  if (text.size() == length && text[4] == '-' && (monthOnly || text[7] == '-')) {
    y = parseDecimal(text.substr(0, 4), 4);
    m = parseDecimal(text.substr(5, 2), 2);
    if (!monthOnly) d = parseDecimal(text.substr(8, 2), 2);
  }
  if (!y || !m || !d) throw UsageError(option + " takes " + form + ", not \"" + text + "\"");
  const std::string impossible = option + " " + text + " is an impossible date: ";
  if (*y < 1) throw UsageError(impossible + "there is no year 0");
  if (*m < 1 || *m > 12) throw UsageError(impossible + "there is no month " + std::to_string(*m));
  // Asked for only after the month is known to be 1 to 12; the name lookup below needs that range
  // too. For "2026-02-30" this gives 28, and the message ends with "February 2026 has 28 days".
  const int days = daysInMonth(*y, *m);
  if (*d < 1 || *d > days) {
    throw UsageError(impossible + kMonths[*m - 1] + " " + std::to_string(*y) + " has " + std::to_string(days) +
                     " days");
  }
  return {*y, *m, *d};
}

// What the parse of `command` could not place: an unknown option, or an argument for a
// command that takes none. Refused, so a mistyped option is not taken for done.
void refuseExtras(const std::string& command, bool takesOptions, const std::vector<std::string>& extras) {
  // The extras are what the parser could not match to an option or argument of the chosen command.
  // Just the first is named in the message.
  if (extras.empty()) return;
  const std::string& first = extras.front();
  // A lone "-" counts as an argument, not as an option. So "init --force" is answered with
  // "unknown option --force for init", and "account-list x" with "takes no arguments".
  if (first.rfind("-", 0) == 0 && first != "-")
    throw UsageError("unknown option " + first + (takesOptions ? "" : " for " + command));
  if (takesOptions) throw UsageError(command + " takes only options (got \"" + first + "\")");
  throw UsageError(command + " takes no arguments (got \"" + first + "\")");
}

std::string checkedPassword(const std::string& pw) {
  // Length is counted in code points, so six three-byte characters are a password of 6, not 18.
  // Text that is not valid UTF-8 counts as 0 and fails the lower bound below.
  size_t n = isValidUtf8(pw) ? codePointCount(pw) : 0;
  if (n < 6 || n > 20 || hasControlChar(pw)) throw UsageError("a password has 6 to 20 characters");
  return pw;
}

std::string checkedAccountName(const std::string& name) {
  std::string lower;
  // Only A to Z are changed. Bytes of multi-byte characters lie outside that range, so UTF-8 text
  // stays intact, and the result does not depend on the locale.
  for (char c : name) lower.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  // The app lowers the case of what the student types, so stored names are lower case.
  return checkedText("the account name", lower, 64, false);
}

void printAccount(const AccountRecord& a, const std::string& today) {
  std::cout << a.account << "  name=" << a.name << "  english_name=" << a.englishName << "  school=" << a.school
            << "  type=" << a.type << "  card_cover=" << a.cardCover << (a.demo ? "  (demo)" : "") << (a.disabled ? "  (disabled)" : "") << "\n    courses:";
  if (a.courses.empty()) std::cout << " none";
  // Dates are compared as text, which gives calendar order for the year-first, zero-padded form
  // that --course accepts. The expiry day itself still counts as valid: "2026-03-01" is not less
  // than "2026-03-01".
  for (const auto& [c, e] : a.courses) std::cout << " " << c << "=" << e << (e < today ? "(expired)" : "");
  std::cout << "\n    signed in: " << (a.currentDevice ? "device " + *a.currentDevice : std::string("no")) << "\n";
}

class Admin {
 public:
  // `config`: the settings file read, or empty; `defaultConfig`: the one looked for without --config.
  Admin(Settings s, std::string config, std::string defaultConfig)
      : settings_(std::move(s)), config_(std::move(config)), defaultConfig_(std::move(defaultConfig)) {}

  // One row per command: its value options, its flags, whether it takes arguments that are
  // not options, and what it runs.
  struct Command {
    // The word typed on the command line, which also becomes the name of the parser's subcommand.
    const char* name;
    // Option names without dashes, each taking one value per use. A method can read just the
    // options listed in its row: the parser registers no others, and get() finds nothing for a
    // name left out here.
    std::vector<std::string> values;
    std::vector<std::string> flags;
    // When false, a word that is not an option ends up in the parser's extras and is refused
    // before the method runs.
    bool positional;
    // A pointer to a private method, which the table can name because it is built inside the
    // class.
    int (Admin::*run)(const Options&);
  };
  static const std::vector<Command>& commands() {
    // Built once, at the first call, and kept until the program ends. main stores pointers to
    // these rows while it parses, so the table must not be rebuilt or changed later.
    static const std::vector<Command> table = {
        {"init", {}, {}, false, &Admin::init},
        {"backup", {}, {"force"}, true, &Admin::backup},
        {"restore", {}, {}, true, &Admin::restore},
        {"migrate", {"to"}, {}, false, &Admin::migrateTo},
        {"seed-demo", {"password", "accounts-out"}, {}, false, &Admin::seedDemoCmd},
        {"demo-month", {}, {}, false, &Admin::demoMonth},
        {"account-add", kAccountValues, kAccountFlags, true, &Admin::accountAdd},
        {"account-set", kAccountValues, kAccountFlags, true, &Admin::accountSet},
        {"account-delete", {}, {"with-records"}, true, &Admin::accountDelete},
        {"account-list", {}, {}, false, &Admin::accountList},
        {"note-add", {"date", "subject", "content", "video", "school"}, {}, false, &Admin::noteAdd},
        {"note-list", {"month"}, {}, false, &Admin::noteList},
        {"note-delete", {"id"}, {}, true, &Admin::noteDelete},
        {"records", {"account", "limit"}, {}, false, &Admin::records},
        {"efl-set", {"name-cn", "name-tw", "title"}, {}, true, &Admin::eflSet},
        {"staff-add", {"name", "password"}, {"password-stdin"}, true, &Admin::staffAdd},
        {"staff-passwd", {"password"}, {"password-stdin"}, true, &Admin::staffPasswd},
        {"staff-remove", {}, {}, true, &Admin::staffRemove},
        {"staff-list", {}, {}, false, &Admin::staffList},
    };
    return table;
  }

  int run(const Command& command, const Options& options) { return (this->*command.run)(options); }

 private:
  Store& store() {
    // Opened at the first use and then shared by the whole command. init, backup, restore and
    // migrate do not come through here: they hand the database path to functions that work on it
    // directly.
    if (!store_) store_ = std::make_unique<Store>(databaseFile(), 1);
    return *store_;
  }
  const std::filesystem::path& databaseFile() const {
    // A database that is not set is reported as a usage error, and the message tells a settings
    // file without the entry from no settings file at all.
    if (settings_.database.empty()) {
      if (!config_.empty()) throw UsageError("no database set in " + config_ + " (database = FILE)");
      throw UsageError("no database set: no --config FILE given and no settings file at " + defaultConfig_ +
                       " (scripts/server_setup.sh writes it; or give --database FILE)");
    }
    return settings_.database;
  }
  const std::string& sharedKey() {
    // Read when first needed, so a command that hashes no pupil password, such as note-list or
    // staff-add, runs without the key file.
    if (key_.empty()) key_ = loadSharedKey(settings_.sharedKeyFile);
    return key_;
  }
  std::string today() const { return localDate(systemNow()); }

  // Shared by account-add and account-set. The names must match those that accountAddOrSet asks
  // for.
  inline static const std::vector<std::string> kAccountValues = {"password", "name", "english-name", "school",
                                                                 "type", "card-cover", "course"};
  inline static const std::vector<std::string> kAccountFlags = {"password-stdin", "sign-out"};

  int init(const Options&) {
    int v = Store::migrate(databaseFile());
    std::cout << "database " << settings_.databaseForLog() << " at schema version " << v << "\n";
    return 0;
  }

  // The online backup and the restore are SQLite's file copies; PostgreSQL has its tools.
  void refusePostgres(const char* command) const {
    // Both callers run this before they touch a file, so a refused command changes nothing.
    if (db::isPostgresUri(databaseFile().string()))
      throw UsageError(std::string(command) + " copies a SQLite file; the database " + settings_.databaseForLog() +
                       " is PostgreSQL: use pg_dump -Fc -d URI -f FILE to back it up and pg_restore to restore it "
                       "(see docs/installing.md)");
  }

  int migrateTo(const Options& o) {
    auto to = o.get("to");
    if (!to || !db::isPostgresUri(*to)) throw UsageError("migrate takes --to postgresql://USER@HOST:PORT/DBNAME");
    // Kept as text because the same setting may hold a file path or a PostgreSQL URI, and the
    // checks below tell which.
    const std::string from = databaseFile().string();
    if (db::isPostgresUri(from)) throw UsageError("the database " + settings_.databaseForLog() + " is already PostgreSQL");
    if (!std::filesystem::exists(from)) throw std::runtime_error("no database at " + from);
    // Whatever the server wrote after the copy began would be lost: it must be stopped.
    auto lock = DatabaseLock::tryAcquire(from);
    // The lock is a local variable, so it is held until the method returns, through the whole
    // copy. A server that is running is reported as a usage error, not as a failed copy.
    if (!lock) throw UsageError("the server is running on " + from + " (it holds " + lockFileOf(from).string() + "): stop it first");
    CopyResult r;
    try {
      r = copyDatabase(from, *to);
    } catch (const CopyRefused& e) {
      // A refusal by the copy is turned into a usage error; another exception passes through to
      // main and ends with status 1.
      throw UsageError(e.what());
    }
    // The target is printed in redacted form here and in the last line, as a URI can carry a
    // password.
    std::cout << "copied " << from << " into " << db::redacted(*to) << " (schema version " << r.schemaVersion << "):";
    for (const auto& [table, n] : r.rows) std::cout << " " << table << " " << n << ";";
    std::cout << " every count checked\nnow set database = " << db::redacted(*to) << " in the settings\n";
    return 0;
  }

  static std::string oneFile(const Options& o, const char* command) {
    if (o.positional.size() != 1) throw UsageError(std::string(command) + " takes one FILE");
    // A quoted shell variable that is unset arrives as one empty argument; it passes the count
    // above and is stopped here.
    if (o.positional.front().empty()) throw UsageError(std::string(command) + " takes one FILE, not an empty name");
    return o.positional.front();
  }

  int backup(const Options& o) {
    const std::string file = oneFile(o, "backup");
    refusePostgres("backup");
    try {
      // An existing FILE is replaced only when the force flag is passed on. The refusal comes back
      // as BackupRefused and becomes a usage error below.
      BackupResult r = backupDatabase(databaseFile(), file, o.flag("force"));
      std::cout << "backup of " << settings_.database.string() << " written to " << file << " (schema version "
                << r.schemaVersion << ", " << r.accounts << " accounts, " << r.playRecords << " play records, "
                << r.bytes << " bytes)\n";
    } catch (const BackupRefused& e) {
      throw UsageError(e.what());
    }
    return 0;
  }

  int restore(const Options& o) {
    const std::string file = oneFile(o, "restore");
    refusePostgres("restore");
    // Nothing is caught here, unlike in backup: a refusal, such as one for a running server,
    // reaches main as an ordinary exception and gives status 1, as the help says.
    RestoreResult r = restoreDatabase(file, databaseFile());
    std::cout << "restored " << file << " into " << settings_.database.string() << " (schema version "
              << r.copy.schemaVersion << ", " << r.copy.accounts << " accounts, " << r.copy.playRecords
              << " play records)";
    if (r.previous) std::cout << "; the previous database is kept as " << r.previous->string();
    std::cout << "\n";
    // A backup may be older than this program. Its schema is left as it was, and the line tells
    // the user when it will be raised.
    if (r.copy.schemaVersion < db::kSchemaVersion)
      std::cout << "the server brings it to schema version " << db::kSchemaVersion << " when it starts\n";
    return 0;
  }

  int seedDemoCmd(const Options& o) {
    std::optional<std::string> pw;
    // The password is checked before seedDemo runs, so a bad one leaves the demo accounts as they
    // were.
    if (auto p = o.get("password")) pw = checkedPassword(*p);
    auto accounts = seedDemo(store(), sharedKey(), settings_.argon2, systemNow(), pw);
    std::string listing = "Demo accounts (school \"Vorn English Demo School\"):\n";
    for (const auto& a : accounts) {
      char line[256];
      std::snprintf(line, sizeof line, "  %-14s password %-10s %s\n", a.account.c_str(), a.password.c_str(),
                    a.description.c_str());
      listing += line;
    }
    // Printed before the file is attempted: the passwords are already in force by now, so a failed
    // write must not take the listing with it.
    std::cout << listing;
    if (auto out = o.get("accounts-out")) {
      // Written whole to a new file, readable by its owner only, then moved into place.
      std::string tmp = *out + ".tmp";
      {
        // The temporary file lies beside the target, so the rename below stays within one file
        // system and replaces the old listing in one step. A reader sees the old file or the new
        // one, never half of one. The inner block closes the stream before the rename.
        std::ofstream f(tmp, std::ios::trunc);
        if (!f) throw std::runtime_error("cannot write " + tmp);
        // The umask set in main covers a newly created file only. A leftover .tmp keeps its old
        // mode when truncated, so the mode is set here, before any password is written.
        chmod(tmp.c_str(), 0600);
        f << listing;
        // Stream writes are buffered, so a full disk may show up only at the flush. Without this
        // check a cut-off listing could be moved over a good one.
        if (!f.flush()) throw std::runtime_error("cannot write " + tmp);
      }
      if (std::rename(tmp.c_str(), out->c_str()) != 0) throw std::runtime_error("cannot write " + *out);
    }
    return 0;
  }

  int demoMonth(const Options&) {
    std::string m = demoSeedMonth(store());
    // Before any seed-demo nothing is printed and the status is still 0, so a script tests the
    // output and not the status.
    if (!m.empty()) std::cout << m << "\n";
    return 0;
  }

  int accountAdd(const Options& o) { return accountAddOrSet(o, true); }
  int accountSet(const Options& o) { return accountAddOrSet(o, false); }

  // Does the work of both commands: reads and checks the options, builds the record from nothing
  // (add) or from the stored one (set), then writes. For set it first compares the result with the
  // stored record, so that only real changes are written and reported.
  int accountAddOrSet(const Options& o, bool add) {
    if (o.positional.size() != 1) throw UsageError("give exactly one account name");
    const std::string account = checkedAccountName(o.positional[0]);

    // Check every option before writing anything.
    std::map<std::string, std::optional<std::string>> courses;
    // The map holds one entry per code: of "--course A=2026-01-31 --course A=-" the second wins. A
    // value of nothing stands for removal.
    for (const auto& c : o.all("course")) {
      size_t eq = c.find('=');
      // Without "=" the search gives npos, so the code is the whole text and the expiry is empty;
      // the check below then refuses it even if the code is a known one.
      std::string code = c.substr(0, eq), expiry = eq == std::string::npos ? "" : c.substr(eq + 1);
      bool known = false;
      for (const char* k : kCourseCodes) known = known || code == k;
      if (!known || eq == std::string::npos) throw UsageError("--course takes CODE=YYYY-MM-DD with CODE A-F, PA or AA");
      // A dash asks for removal. For a date, checkedDate is called just for the exception it may
      // throw, and the text as typed is what gets stored.
      if (expiry == "-") courses[code] = std::nullopt;
      else courses[code] = (checkedDate("--course", expiry), expiry);
    }
    std::optional<std::string> password;
    // Standard input wins when both password options are given. One line is read and a trailing
    // carriage return dropped, so input with Windows line ends works. An empty input gives an
    // empty password, which checkedPassword refuses.
    if (o.flag("password-stdin")) {
      std::string line;
      std::getline(std::cin, line);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      password = checkedPassword(line);
    } else if (auto p = o.get("password")) {
      password = checkedPassword(*p);
    }
    // Kept optional, because "not given" and "0" differ once a password is changed as well; see
    // the choice of the flag's new value further down.
    std::optional<int> card;
    if (auto c = o.get("card-cover")) {
      if (*c != "0" && *c != "1") throw UsageError("--card-cover takes 0 or 1");
      card = *c == "1";
    }

    AccountRecord a;
    if (add) {
      // Looked up before the password is hashed and the account written, so that a name already in
      // use gets a clear message.
      if (store().findAccount(account)) throw UsageError("the account \"" + account + "\" exists already");
      a.account = account;
    } else {
      // Asked before the lookup: account-set with a name alone is refused whether or not the
      // account exists.
      const bool anyOption = !o.values.empty() || !o.flags.empty();
      if (!anyOption) throw UsageError("nothing to change: give one of the account options");
      auto existing = store().findAccount(account);
      if (!existing) throw UsageError("no account \"" + account + "\"");
      a = *existing;
    }
    // A copy of the stored state, taken before the options are applied. The list of changes below
    // is the difference between the two.
    const AccountRecord before = a;
    if (auto v = o.get("name")) a.name = checkedText("--name", *v, 100);
    if (auto v = o.get("english-name")) a.englishName = checkedText("--english-name", *v, 100);
    if (auto v = o.get("school")) a.school = checkedText("--school", *v, 100);
    if (auto v = o.get("type")) a.type = checkedText("--type", *v, 16, false);
    if (card) a.cardCover = *card;

    bool generated = false;
    // Only a new account gets a generated password. account-set without a password option keeps
    // the stored one.
    if (add && !password) {
      password = randomPassword(8);
      generated = true;
    }
    if (password) {
      // Pupil passwords are hashed together with the shared key, and two hashes come out; both
      // must be stored from the same call.
      PasswordHashes h = hashPassword(*password, sharedKey(), settings_.argon2);
      a.loginHash = h.loginHash;
      a.changeHash = h.changeHash;
    }
    if (add) {
      // The id exists only once the account is created, so the courses follow it.
      a.id = store().createAccount(a, systemNow());
      for (const auto& [code, expiry] : courses) store().setCourse(a.id, code, expiry);
      std::cout << "added " << account;
      // The one time a generated password is shown, as the record holds only hashes. A password
      // the user chose is not repeated.
      if (generated) std::cout << " with password " << *password;
      std::cout << "\n";
      return 0;
    }

    // What this command changes, in the order of the options' help.
    std::vector<std::string> changed;
    if (a.name != before.name) changed.push_back("name");
    if (a.englishName != before.englishName) changed.push_back("english name");
    if (a.school != before.school) changed.push_back("school");
    if (a.type != before.type) changed.push_back("type");
    // A new password clears the card-cover flag unless --card-cover says otherwise.
    const int cardAfter = card ? *card : (password ? 0 : before.cardCover);
    if (cardAfter != before.cardCover) changed.push_back("card cover");
    // Reported whenever one is given, even if it equals the old one: the texts are not compared.
    if (password) changed.push_back("password");
    std::vector<std::pair<std::string, std::optional<std::string>>> courseChanges;
    for (const auto& [code, expiry] : courses) {
      auto it = before.courses.find(code);
      // Puts the stored state in the same form as the request. Removing a course the account does
      // not have compares nothing with nothing and is skipped as no change.
      const std::optional<std::string> now =
          it == before.courses.end() ? std::nullopt : std::optional<std::string>(it->second);
      if (now == expiry) continue;
      courseChanges.emplace_back(code, expiry);
      changed.push_back("course " + code + (expiry ? "" : " removed"));
    }
    // Signing out an account with no device is not counted as a change.
    const bool signOut = o.flag("sign-out") && before.currentDevice.has_value();
    if (signOut) changed.push_back("signed out");

    if (changed.empty()) {
      std::cout << account << " is unchanged: it already had these values\n";
      return 0;
    }
    a.cardCover = cardAfter;
    // Writes the record before the password, because changePassword resets the flag this call
    // stores. With --card-cover 1 and a new password the flag goes 1, 0, and then back to 1 by the
    // second update.
    store().updateAccount(a);
    if (password) {
      store().changePassword(a.id, a.loginHash, a.changeHash);
      // changePassword clears the flag; put back what was asked.
      if (cardAfter) store().updateAccount(a);
    }
    if (signOut) store().signOut(a.id);
    for (const auto& [code, expiry] : courseChanges) store().setCourse(a.id, code, expiry);
    std::cout << "changed " << account << ": ";
    for (size_t i = 0; i < changed.size(); ++i) std::cout << (i ? ", " : "") << changed[i];
    std::cout << "\n";
    return 0;
  }

  int accountDelete(const Options& o) {
    if (o.positional.size() != 1) throw UsageError("give exactly one account name");
    const std::string account = checkedAccountName(o.positional[0]);
    const bool withRecords = o.flag("with-records");
    // The result has three cases: nothing when there is no such account, not deleted when play
    // records hold it back, and deleted. The count of records is used in the messages of the last
    // two.
    auto result = store().deleteAccount(account, withRecords);
    if (!result) throw UsageError("no account \"" + account + "\"");
    if (!result->deleted) {
      throw UsageError(account + " has " + std::to_string(result->records) +
                       " play records and is kept; --with-records deletes them with the account");
    }
    std::cout << "deleted " << account;
    if (withRecords) std::cout << " and its " << result->records << " play records";
    std::cout << "\n";
    return 0;
  }

  int accountList(const Options&) {
    // Taken once, so the whole list is judged against the same day even if midnight passes while
    // it prints.
    const std::string t = today();
    for (const auto& a : store().listAccounts()) printAccount(a, t);
    return 0;
  }

  int noteAdd(const Options& o) {
    auto date = o.get("date");
    if (!date) throw UsageError("--date YYYY-MM-DD is needed");
    const Day day = checkedDate("--date", *date);
    Note n;
    n.year = day.year;
    n.month = day.month;
    n.day = day.day;
    // An omitted --subject becomes an empty text and is refused by the same check as an empty one.
    // The content may be left out.
    n.subject = checkedText("--subject", o.get("subject").value_or(""), 500, false);
    n.content = checkedText("--content", o.get("content").value_or(""), 2000);
    n.video = o.get("video").value_or("");
    if (!n.video.empty() && !isVideoCode(n.video)) throw UsageError("--video takes a code like A1P3 (A-F, 1-5, P1-P20)");
    // No school means a note for every school. An empty --school is refused, so that an unset
    // shell variable does not turn a note for one school into a note for all.
    if (auto s = o.get("school")) n.school = checkedText("--school", *s, 100, false);
    int64_t id = store().addNote(n);
    std::cout << "added note " << id << "\n";
    return 0;
  }

  int noteList(const Options& o) {
    auto m = o.get("month");
    if (!m) throw UsageError("--month YYYY-MM is needed");
    // Only the year and the month are used; the day is the filler 1.
    const Day month = checkedDate("--month", *m, true);
    for (const auto& n : store().listNotes(month.year, month.month)) printNote(n);
    return 0;
  }

  int noteDelete(const Options& o) {
    // The table lets this command take arguments just so that "note-delete 12" gets this hint in
    // place of the general refusal.
    if (!o.positional.empty()) throw UsageError("note-delete takes the note as --id N (see note-list)");
    auto idText = o.get("id");
    if (!idText) throw UsageError("--id N is needed (note-list --month YYYY-MM shows the ids)");
    auto id = parseDecimal(*idText, 9);
    if (!id || *id < 1) throw UsageError("--id takes a note's number, not \"" + *idText + "\"");
    // The store hands back the note it deleted, so the line printed below shows its full content
    // and a wrong deletion can be typed in again.
    auto gone = store().deleteNote(*id);
    if (!gone) throw UsageError("no note " + std::to_string(*id) + " (note-list --month YYYY-MM shows the ids)");
    // This text goes through std::cout and the rest of the line through printf. They come out in
    // this order because the two streams are synchronised by default; turning that off would need
    // a flush here.
    std::cout << "deleted note ";
    printNote(*gone);
    return 0;
  }

  static void printNote(const Note& n) {
    std::printf("%lld  %04d-%02d-%02d  %-24s %s%s%s  [%s]\n", static_cast<long long>(n.id), n.year, n.month, n.day,
                n.school ? n.school->c_str() : "(every school)", n.subject.c_str(), n.video.empty() ? "" : "  video ",
                n.video.c_str(), n.content.c_str());
  }

  int records(const Options& o) {
    int limit = 50;
    if (auto l = o.get("limit")) {
      // Zero and text that is not a number are both refused, so the store is given a limit of at
      // least 1.
      auto v = parseDecimal(*l, 7);
      if (!v || *v < 1) throw UsageError("--limit takes a positive number");
      limit = *v;
    }
    for (const auto& r : store().listRecords(o.get("account"), limit)) {
      std::time_t t = static_cast<std::time_t>(r.playedAt);
      std::tm tm{};
      // Times are shown in the time zone of the machine the tool runs on. The text has 19
      // characters for a four-digit year, well within the buffer.
      localtime_r(&t, &tm);
      char when[32];
      std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &tm);
      std::cout << when << "  " << r.account << "  " << r.edition << "  " << r.cname << "  device " << r.deviceid
                << "\n";
    }
    return 0;
  }

  int eflSet(const Options& o) {
    if (o.positional.size() != 1) throw UsageError("give the category number 1-6");
    auto n = parseDecimal(o.positional[0], 1);
    if (!n || *n < 1 || *n > kEflCategories) throw UsageError("the category number is 1 to 6");
    EflCategory c;
    c.n = *n;
    // Both names are required and must not hold "&", which account and note texts may. An omitted
    // option arrives as an empty text and is refused.
    c.nameCn = checkedText("--name-cn", o.get("name-cn").value_or(""), 60, false, false);
    c.nameTw = checkedText("--name-tw", o.get("name-tw").value_or(""), 60, false, false);
    for (const auto& t : o.all("title")) c.titles.push_back(checkedText("--title", t, 120, false, false));
    if (c.titles.size() > static_cast<size_t>(kMaxEflVideos)) throw UsageError("at most 19 titles");
    // Called once, after the names, the titles and their number have passed, so a bad title leaves
    // the category unchanged.
    store().setEflCategory(c);
    std::cout << "category " << c.n << " has " << c.titles.size() << " videos\n";
    return 0;
  }

  // A staff password guards every pupil's data: at least 10 characters.
  static std::string staffPassword(const Options& o, bool* generated) {
    std::optional<std::string> pw;
    if (o.flag("password-stdin")) {
      std::string line;
      std::getline(std::cin, line);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      // Set even when the line is empty. An empty input is then refused by the length check, and
      // does not lead to a generated password the caller would not expect.
      pw = line;
    } else if (auto p = o.get("password")) {
      pw = *p;
    }
    *generated = !pw;
    if (!pw) return randomPassword(16);
    const size_t n = isValidUtf8(*pw) ? codePointCount(*pw) : 0;
    // The lower bound counts characters and the upper one bytes. Invalid UTF-8 was counted as 0
    // and so fails the lower bound.
    if (n < 10 || pw->size() > 1024 || hasControlChar(*pw))
      throw UsageError("a staff password has at least 10 characters (and no control characters)");
    return *pw;
  }

  static std::string staffAccountName(const Options& o) {
    if (o.positional.size() != 1) throw UsageError("give exactly one staff account name");
    return checkedAccountName(o.positional[0]);
  }

  int staffAdd(const Options& o) {
    const std::string account = staffAccountName(o);
    const std::string name = checkedText("--name", o.get("name").value_or(""), 100);
    bool generated = false;
    const std::string password = staffPassword(o, &generated);
    vorn::server::staff::StaffStore staff(store());
    // Comes before the hashing, which is slow by design, and before anything is written.
    if (staff.findStaff(account)) throw UsageError("the staff account \"" + account + "\" exists already");
    // Staff passwords are hashed without the shared key, unlike those of pupils.
    staff.addStaff(account, name, hashDigest(password, settings_.argon2), systemNow());
    std::cout << "added staff account " << account;
    if (generated) std::cout << " with password " << password;
    std::cout << "\n";
    return 0;
  }

  int staffPasswd(const Options& o) {
    const std::string account = staffAccountName(o);
    bool generated = false;
    const std::string password = staffPassword(o, &generated);
    vorn::server::staff::StaffStore staff(store());
    // A false result means there is no such account; the lookup and the change are one call, so
    // nothing needs to be checked beforehand.
    if (!staff.setStaffPassword(account, hashDigest(password, settings_.argon2)))
      throw UsageError("no staff account \"" + account + "\"");
    std::cout << "new password for staff account " << account;
    if (generated) std::cout << ": " << password;
    std::cout << "; its sessions ended\n";
    return 0;
  }

  int staffRemove(const Options& o) {
    const std::string account = staffAccountName(o);
    vorn::server::staff::StaffStore staff(store());
    if (!staff.removeStaff(account)) throw UsageError("no staff account \"" + account + "\"");
    std::cout << "removed staff account " << account << "\n";
    return 0;
  }

  int staffList(const Options&) {
    vorn::server::staff::StaffStore staff(store());
    for (const auto& a : staff.listStaff()) {
      std::cout << a.account << "  name=" << a.name << "  last sign-in: "
                << (a.lastSignInAt ? localDate(*a.lastSignInAt) : std::string("never")) << "\n";
    }
    return 0;
  }

  Settings settings_;
  std::string config_;
  std::string defaultConfig_;
  // Empty until store() is first called.
  std::unique_ptr<Store> store_;
  std::string key_;
};

// The settings file the local set-up writes (scripts/server_setup.sh), which the tool
// reads when no --config is given.
std::string defaultConfigFile() {
  // A variable that is set but empty counts as not set; otherwise the path would be a server.conf
  // in the current directory.
  const char* local = std::getenv("VORN_LOCAL_DIR");
  std::filesystem::path dir = local && *local ? std::filesystem::path(local) : std::filesystem::path(VORN_DEFAULT_LOCAL_DIR);
  return (dir / "server.conf").lexically_normal().string();
}

}  // namespace

// The tool's help is its own text: the commands and their options, then the settings.
class UsageFormatter : public CLI::Formatter {
 public:
  // The parser's arguments are ignored, so help asked for after a command prints the same full
  // text as help asked for before it.
  std::string make_help(const CLI::App*, std::string, CLI::AppFormatMode) const override {
    return std::string(kUsage) + "\n" + settingsHelp();
  }
};

int main(int argc, char** argv) {
  // The database holds password hashes, names and device identifiers: this user's alone.
  ::umask(077);
  // Settings options come before the command, command options after it.
  CLI::App cli("The school's administration tool for the server's database.", "vorn_admin");
  vorn::cli::addStandardFlags(cli);
  cli.formatter(std::make_shared<UsageFormatter>());
  // Unknown words are collected and not refused by the parser, so that the code below can word the
  // message itself. The subcommands do the same for refuseExtras.
  cli.allow_extras();
  SettingsArgs settingsArgs;
  addSettingsOptions(cli, settingsArgs);
  // Links each subcommand to its table row and to the options being filled. The callbacks below
  // keep references into this map, so it must outlive the parse and its entries must not be
  // erased.
  std::map<const CLI::App*, std::pair<const Admin::Command*, Options>> parsed;
  for (const Admin::Command& command : Admin::commands()) {
    CLI::App* sub = cli.add_subcommand(command.name);
    sub->allow_extras();
    parsed[sub].first = &command;
    Options& o = parsed[sub].second;  // map entries stay where they are
    // TakeAll lets an option be repeated, with one value each time, and the callback runs once per
    // value. The key is captured by copy and the options by reference.
    for (const std::string& key : command.values) {
      sub->add_option("--" + key)
          ->type_name("VALUE")
          ->expected(1)
          ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
          ->each([&o, key](const std::string& v) { o.values.emplace(key, v); });
    }
    for (const std::string& key : command.flags)
      sub->add_flag_callback("--" + key, [&o, key] { o.flags.push_back(key); });
    if (command.positional) sub->add_option("arguments", o.positional);
  }
  // A status of 0 or more means the run ends here, for instance after the help was shown; a
  // negative one means there is a command line to carry out.
  if (const int status = vorn::cli::parse(cli, argc, argv); status >= 0) return status;
  try {
    const std::vector<std::string> extras = cli.remaining();
    if (!extras.empty()) {
      const std::string& first = extras.front();
      if (first.rfind("-", 0) == 0) throw UsageError("unknown option " + first);
      throw UsageError("unknown command \"" + first + "\"");
    }
    // With no command the usage goes to the error stream and the status is 2, so a script does not
    // take it for success.
    const auto chosen = cli.get_subcommands();
    if (chosen.empty()) {
      std::cerr << kUsage;
      return 2;
    }
    // The lookup cannot fail, as each subcommand was entered in the map when it was added.
    const auto& [command, options] = parsed.at(chosen.front());
    // Runs before the settings are read, so a mistyped option is reported even when the settings
    // file is damaged.
    refuseExtras(command->name, !command->values.empty() || !command->flags.empty() || command->positional,
                 chosen.front()->remaining());

    const std::string defaultConfig = defaultConfigFile();
    // The default file is used only when no --config was given, and its absence is no error here:
    // a database given as an option is enough.
    if (settingsArgs.configFiles.empty() && std::filesystem::exists(defaultConfig))
      settingsArgs.configFiles.push_back(defaultConfig);
    // Used for messages only; when several files were given, the last one is named.
    const std::string config = settingsArgs.configFiles.empty() ? "" : settingsArgs.configFiles.back();
    Settings settings;
    applySettingsArgs(settings, settingsArgs);
    return Admin(settings, config, defaultConfig).run(*command, options);
  } catch (const UsageError& e) {
    // This handler has to stand before the general one: UsageError derives from std::exception and
    // would otherwise end with status 1.
    return vorn::cli::refuse(cli, e.what());
  } catch (const std::exception& e) {
    std::cerr << "vorn_admin: " << e.what() << "\n";
    return 1;
  }
}
