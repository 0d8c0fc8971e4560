// vorn_admin: the school's administration tool for the server's database.

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "api.h"
#include "demo_seed.h"
#include "passwords.h"
#include "settings.h"
#include "store.h"
#include "text_checks.h"

using namespace vorn::server;

namespace {

const char* kUsage = R"(usage: vorn_admin [--config FILE] [--setting value ...] COMMAND [options]

commands:
  init                                  create the database or bring its schema up to date
  seed-demo [--password P] [--accounts-out FILE]
                                        add or refresh the demo accounts, notes and catalogue;
                                        prints the accounts with their (new) passwords
  demo-month                            month (YYYY-MM) of the last seed-demo, or nothing
  account-add ACCOUNT [account options] add an account (a password is generated unless given)
  account-set ACCOUNT [account options] change an account
  account-list                          list the accounts with their courses
  note-add --date YYYY-MM-DD --subject TEXT --content TEXT [--video A1P3] [--school NAME]
                                        add a calendar note (no --school: every school)
  note-list --month YYYY-MM             list the notes of a month
  records [--account ACCOUNT] [--limit N]
                                        list play records, newest first (default 50)
  efl-set N --name-cn TEXT --name-tw TEXT [--title TEXT ...]
                                        set everyday-English category N (1-6) and its videos

account options:
  --password P | --password-stdin       new password (6-20 characters)
  --name TEXT --english-name TEXT --school TEXT --type TEXT
  --card-cover 0|1                      1: the app opens the password change first
  --course CODE=YYYY-MM-DD              CODE is A-F, PA (phonics) or AA (advance); repeatable
  --course CODE=-                       remove the course
  --sign-out                            forget the signed-in device (account-set only)
)";

struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Command options: "--name value" pairs, repeatable, plus flags without a value.
struct Options {
  std::vector<std::string> positional;
  std::multimap<std::string, std::string> values;
  std::vector<std::string> flags;

  std::optional<std::string> get(const std::string& k) const {
    auto it = values.find(k);
    return it == values.end() ? std::nullopt : std::optional<std::string>(it->second);
  }
  std::vector<std::string> all(const std::string& k) const {
    std::vector<std::string> out;
    for (auto [a, b] = values.equal_range(k); a != b; ++a) out.push_back(a->second);
    return out;
  }
  bool flag(const std::string& k) const { return std::find(flags.begin(), flags.end(), k) != flags.end(); }
};

Options parseOptions(const std::vector<std::string>& args, const std::vector<std::string>& valueKeys,
                     const std::vector<std::string>& flagKeys) {
  Options o;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a.rfind("--", 0) != 0) {
      o.positional.push_back(a);
      continue;
    }
    std::string key = a.substr(2);
    if (std::find(flagKeys.begin(), flagKeys.end(), key) != flagKeys.end()) {
      o.flags.push_back(key);
    } else if (std::find(valueKeys.begin(), valueKeys.end(), key) != valueKeys.end()) {
      if (i + 1 >= args.size()) throw UsageError(a + " needs a value");
      o.values.emplace(key, args[++i]);
    } else {
      throw UsageError("unknown option " + a);
    }
  }
  return o;
}

// A text that goes into reply fields: no separator, no control characters, valid UTF-8.
std::string checkedText(const std::string& what, const std::string& text, size_t maxBytes, bool allowEmpty = true,
                        bool allowAmpersand = true) {
  if (!allowEmpty && text.empty()) throw UsageError(what + " must not be empty");
  if (text.size() > maxBytes) throw UsageError(what + " is longer than " + std::to_string(maxBytes) + " bytes");
  if (!isValidUtf8(text)) throw UsageError(what + " is not valid UTF-8");
  if (hasControlChar(text)) throw UsageError(what + " holds a control character");
  if (text.find('|') != std::string::npos) throw UsageError(what + " must not hold \"|\"");
  if (!allowAmpersand && text.find('&') != std::string::npos) throw UsageError(what + " must not hold \"&\"");
  return text;
}

std::string checkedPassword(const std::string& pw) {
  size_t n = isValidUtf8(pw) ? codePointCount(pw) : 0;
  if (n < 6 || n > 20 || hasControlChar(pw)) throw UsageError("a password has 6 to 20 characters");
  return pw;
}

std::string checkedAccountName(const std::string& name) {
  std::string lower;
  for (char c : name) lower.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  // The app lowers the case of what the student types, so stored names are lower case.
  return checkedText("the account name", lower, 64, false);
}

void printAccount(const AccountRecord& a, const std::string& today) {
  std::cout << a.account << "  name=" << a.name << "  english_name=" << a.englishName << "  school=" << a.school
            << "  type=" << a.type << "  card_cover=" << a.cardCover << (a.demo ? "  (demo)" : "") << "\n    courses:";
  if (a.courses.empty()) std::cout << " none";
  for (const auto& [c, e] : a.courses) std::cout << " " << c << "=" << e << (e < today ? "(expired)" : "");
  std::cout << "\n    signed in: " << (a.currentDevice ? "device " + *a.currentDevice : std::string("no")) << "\n";
}

class Admin {
 public:
  explicit Admin(Settings s) : settings_(std::move(s)) {}

  int run(const std::string& command, const std::vector<std::string>& args) {
    if (command == "init") return init();
    if (command == "seed-demo") return seedDemoCmd(args);
    if (command == "demo-month") return demoMonth();
    if (command == "account-add") return accountAddOrSet(args, true);
    if (command == "account-set") return accountAddOrSet(args, false);
    if (command == "account-list") return accountList();
    if (command == "note-add") return noteAdd(args);
    if (command == "note-list") return noteList(args);
    if (command == "records") return records(args);
    if (command == "efl-set") return eflSet(args);
    throw UsageError("unknown command \"" + command + "\"");
  }

 private:
  Store& store() {
    if (!store_) store_ = std::make_unique<Store>(settings_.database, 1);
    return *store_;
  }
  const std::string& sharedKey() {
    if (key_.empty()) key_ = loadSharedKey(settings_.sharedKeyFile);
    return key_;
  }
  std::string today() const { return localDate(systemNow()); }

  int init() {
    if (settings_.database.empty()) throw UsageError("no database set (--database FILE)");
    int v = Store::migrate(settings_.database);
    std::cout << "database " << settings_.database.string() << " at schema version " << v << "\n";
    return 0;
  }

  int seedDemoCmd(const std::vector<std::string>& args) {
    Options o = parseOptions(args, {"password", "accounts-out"}, {});
    std::optional<std::string> pw;
    if (auto p = o.get("password")) pw = checkedPassword(*p);
    auto accounts = seedDemo(store(), sharedKey(), settings_.argon2, systemNow(), pw);
    std::string listing = "Demo accounts (school \"Vorn English Demo School\"):\n";
    for (const auto& a : accounts) {
      char line[256];
      std::snprintf(line, sizeof line, "  %-14s password %-10s %s\n", a.account.c_str(), a.password.c_str(),
                    a.description.c_str());
      listing += line;
    }
    std::cout << listing;
    if (auto out = o.get("accounts-out")) {
      // Written whole to a new file, readable by its owner only, then moved into place.
      std::string tmp = *out + ".tmp";
      {
        std::ofstream f(tmp, std::ios::trunc);
        if (!f) throw std::runtime_error("cannot write " + tmp);
        chmod(tmp.c_str(), 0600);
        f << listing;
        if (!f.flush()) throw std::runtime_error("cannot write " + tmp);
      }
      if (std::rename(tmp.c_str(), out->c_str()) != 0) throw std::runtime_error("cannot write " + *out);
    }
    return 0;
  }

  int demoMonth() {
    std::string m = demoSeedMonth(store());
    if (!m.empty()) std::cout << m << "\n";
    return 0;
  }

  int accountAddOrSet(const std::vector<std::string>& args, bool add) {
    Options o = parseOptions(args, {"password", "name", "english-name", "school", "type", "card-cover", "course"},
                             {"password-stdin", "sign-out"});
    if (o.positional.size() != 1) throw UsageError("give exactly one account name");
    const std::string account = checkedAccountName(o.positional[0]);

    // Check every option before writing anything.
    std::map<std::string, std::optional<std::string>> courses;
    for (const auto& c : o.all("course")) {
      size_t eq = c.find('=');
      std::string code = c.substr(0, eq), expiry = eq == std::string::npos ? "" : c.substr(eq + 1);
      bool known = false;
      for (const char* k : kCourseCodes) known = known || code == k;
      if (!known || eq == std::string::npos) throw UsageError("--course takes CODE=YYYY-MM-DD with CODE A-F, PA or AA");
      if (expiry == "-") courses[code] = std::nullopt;
      else if (isDate(expiry)) courses[code] = expiry;
      else throw UsageError("not a date: \"" + expiry + "\" (YYYY-MM-DD)");
    }
    std::optional<std::string> password;
    if (o.flag("password-stdin")) {
      std::string line;
      std::getline(std::cin, line);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      password = checkedPassword(line);
    } else if (auto p = o.get("password")) {
      password = checkedPassword(*p);
    }
    std::optional<int> card;
    if (auto c = o.get("card-cover")) {
      if (*c != "0" && *c != "1") throw UsageError("--card-cover takes 0 or 1");
      card = *c == "1";
    }

    AccountRecord a;
    if (add) {
      if (store().findAccount(account)) throw UsageError("the account \"" + account + "\" exists already");
      a.account = account;
    } else {
      auto existing = store().findAccount(account);
      if (!existing) throw UsageError("no account \"" + account + "\"");
      a = *existing;
    }
    if (auto v = o.get("name")) a.name = checkedText("--name", *v, 100);
    if (auto v = o.get("english-name")) a.englishName = checkedText("--english-name", *v, 100);
    if (auto v = o.get("school")) a.school = checkedText("--school", *v, 100);
    if (auto v = o.get("type")) a.type = checkedText("--type", *v, 16, false);
    if (card) a.cardCover = *card;

    bool generated = false;
    if (add && !password) {
      password = randomPassword(8);
      generated = true;
    }
    if (password) {
      PasswordHashes h = hashPassword(*password, sharedKey(), settings_.argon2);
      a.loginHash = h.loginHash;
      a.changeHash = h.changeHash;
    }
    if (add) {
      a.id = store().createAccount(a, systemNow());
    } else {
      store().updateAccount(a);
      if (password) store().changePassword(a.id, a.loginHash, a.changeHash);
      if (card) {
        // changePassword clears the flag; put back what was asked.
        a.cardCover = *card;
        store().updateAccount(a);
      }
      if (o.flag("sign-out")) store().signOut(a.id);
    }
    for (const auto& [code, expiry] : courses) store().setCourse(a.id, code, expiry);
    std::cout << (add ? "added " : "changed ") << account;
    if (generated) std::cout << " with password " << *password;
    std::cout << "\n";
    return 0;
  }

  int accountList() {
    const std::string t = today();
    for (const auto& a : store().listAccounts()) printAccount(a, t);
    return 0;
  }

  int noteAdd(const std::vector<std::string>& args) {
    Options o = parseOptions(args, {"date", "subject", "content", "video", "school"}, {});
    auto date = o.get("date");
    if (!date || !isDate(*date)) throw UsageError("--date YYYY-MM-DD is needed");
    Note n;
    n.year = std::stoi(date->substr(0, 4));
    n.month = std::stoi(date->substr(5, 2));
    n.day = std::stoi(date->substr(8, 2));
    n.subject = checkedText("--subject", o.get("subject").value_or(""), 500, false);
    n.content = checkedText("--content", o.get("content").value_or(""), 2000);
    n.video = o.get("video").value_or("");
    if (!n.video.empty() && !isVideoCode(n.video)) throw UsageError("--video takes a code like A1P3 (A-F, 1-5, P1-P20)");
    if (auto s = o.get("school")) n.school = checkedText("--school", *s, 100, false);
    int64_t id = store().addNote(n);
    std::cout << "added note " << id << "\n";
    return 0;
  }

  int noteList(const std::vector<std::string>& args) {
    Options o = parseOptions(args, {"month"}, {});
    auto m = o.get("month");
    if (!m || !isDate(*m + "-01")) throw UsageError("--month YYYY-MM is needed");
    for (const auto& n : store().listNotes(std::stoi(m->substr(0, 4)), std::stoi(m->substr(5, 2)))) {
      std::printf("%d  %04d-%02d-%02d  %-24s %s%s%s  [%s]\n", static_cast<int>(n.id), n.year, n.month, n.day,
                  n.school ? n.school->c_str() : "(every school)", n.subject.c_str(),
                  n.video.empty() ? "" : "  video ", n.video.c_str(), n.content.c_str());
    }
    return 0;
  }

  int records(const std::vector<std::string>& args) {
    Options o = parseOptions(args, {"account", "limit"}, {});
    int limit = 50;
    if (auto l = o.get("limit")) {
      auto v = parseDecimal(*l, 7);
      if (!v || *v < 1) throw UsageError("--limit takes a positive number");
      limit = *v;
    }
    for (const auto& r : store().listRecords(o.get("account"), limit)) {
      std::time_t t = static_cast<std::time_t>(r.playedAt);
      std::tm tm{};
      localtime_r(&t, &tm);
      char when[32];
      std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &tm);
      std::cout << when << "  " << r.account << "  " << r.edition << "  " << r.cname << "  device " << r.deviceid
                << "\n";
    }
    return 0;
  }

  int eflSet(const std::vector<std::string>& args) {
    Options o = parseOptions(args, {"name-cn", "name-tw", "title"}, {});
    if (o.positional.size() != 1) throw UsageError("give the category number 1-6");
    auto n = parseDecimal(o.positional[0], 1);
    if (!n || *n < 1 || *n > kEflCategories) throw UsageError("the category number is 1 to 6");
    EflCategory c;
    c.n = *n;
    c.nameCn = checkedText("--name-cn", o.get("name-cn").value_or(""), 60, false, false);
    c.nameTw = checkedText("--name-tw", o.get("name-tw").value_or(""), 60, false, false);
    for (const auto& t : o.all("title")) c.titles.push_back(checkedText("--title", t, 120, false, false));
    if (c.titles.size() > static_cast<size_t>(kMaxEflVideos)) throw UsageError("at most 19 titles");
    store().setEflCategory(c);
    std::cout << "category " << c.n << " has " << c.titles.size() << " videos\n";
    return 0;
  }

  Settings settings_;
  std::unique_ptr<Store> store_;
  std::string key_;
};

}  // namespace

int main(int argc, char** argv) {
  // The database holds password hashes, names and device identifiers: this user's alone.
  ::umask(077);
  // Settings options come before the command, command options after it.
  std::vector<char*> settingArgs = {argv[0]};
  int i = 1;
  for (; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::cout << kUsage << "\n" << settingsHelp();
      return 0;
    }
    if (a.rfind("--", 0) != 0) break;
    settingArgs.push_back(argv[i]);
    if (a.find('=') == std::string::npos && i + 1 < argc) settingArgs.push_back(argv[++i]);
  }
  if (i >= argc) {
    std::cerr << kUsage;
    return 2;
  }
  std::string command = argv[i];
  std::vector<std::string> args(argv + i + 1, argv + argc);
  try {
    Settings settings;
    parseSettingsArgs(settings, static_cast<int>(settingArgs.size()), settingArgs.data());
    return Admin(settings).run(command, args);
  } catch (const UsageError& e) {
    std::cerr << "vorn_admin: " << e.what() << "\n(see vorn_admin --help)\n";
    return 2;
  } catch (const std::exception& e) {
    std::cerr << "vorn_admin: " << e.what() << "\n";
    return 1;
  }
}
