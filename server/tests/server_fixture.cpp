/*
 * Runs a whole server around a test and gives tests short ways to seed and query it. SetUp fills
 * settings_, lets adjust() change them, then builds the store, HTTP server, API and staff page
 * before a background thread starts serving. Accounts go straight into the store, while login()
 * and isLogin() travel through call() and get() over the real connection. The API and staff page
 * read now_ through a callback, so a test moves time by changing it.
 */
#include "server_fixture.h"

#include <spdlog/spdlog.h>

#include <ctime>
#include <fstream>

#include "core/md5.h"
#include "passwords.h"
#include "test_tls.h"

namespace vorn::server::testing {

namespace {
// 2026-03-15 12:00 in the local zone: noon keeps the day stable across zones' offsets.
int64_t testEpoch() {
  // tm_year counts from 1900 and tm_mon from 0, so 126 and 2 mean March 2026; tm_isdst = -1 leaves
  // it to mktime to work out daylight saving.
  std::tm tm{};
  tm.tm_year = 2026 - 1900;
  tm.tm_mon = 2;
  tm.tm_mday = 15;
  tm.tm_hour = 12;
  tm.tm_isdst = -1;
  return static_cast<int64_t>(std::mktime(&tm));
}
}  // namespace

void ServerTest::SetUp() {
  const TestPki& pki = TestPki::get();
  dir_ = std::filesystem::temp_directory_path() /
         ("vorn-server-test-" + std::to_string(getpid()) + "-" +
          ::testing::UnitTest::GetInstance()->current_test_info()->name());
  // The process id in the name keeps parallel runs apart; clearing first covers a same-named test
  // in another suite of this process.
  std::filesystem::remove_all(dir_);
  std::filesystem::create_directories(dir_ / "content");
  {
    // The temporary stream closes at the end of this statement, so the key is on disk before
    // loadSharedKey() reads it.
    std::ofstream(dir_ / "shared_key") << kTestKey << "\n";
  }
  now_ = testEpoch();

  settings_.port = 0;
  settings_.certFile = pki.serverPem;
  settings_.keyFile = pki.serverKey;
  settings_.sharedKeyFile = dir_ / "shared_key";
  database_ = std::make_unique<TestDatabase>(dir_ / "vorn.db");
  settings_.database = database_->target();
  settings_.contentDir = dir_ / "content";
  settings_.threads = 4;
  // Cheap hashes keep the suite fast; the format and checks are the same.
  settings_.argon2 = {.timeCost = 1, .memoryKib = 64, .parallelism = 1};
  // Overrides see the defaults above and win over them, but the database has already been chosen
  // by now.
  adjust(settings_);

  logSink_ = std::make_shared<CaptureSink>();
  previousLogger_ = spdlog::default_logger();
  spdlog::set_default_logger(std::make_shared<spdlog::logger>("test", logSink_));

  Store::migrate(settings_.database);
  store_ = std::make_unique<Store>(settings_.database, settings_.threads);
  server_ = std::make_unique<HttpServer>(settings_);
  // Port 0 lets the system pick a free port. The real one goes back into settings_ before the API
  // and staff configurations are derived from them.
  port_ = server_->bind();
  settings_.port = port_;
  api_ = std::make_unique<Api>(*store_, ApiConfig::fromSettings(settings_, loadSharedKey(settings_.sharedKeyFile)),
                               [this] { return now_.load(); });
  staff_ = std::make_unique<staff::Web>(
      *store_, staff::WebConfig::fromSettings(settings_, loadSharedKey(settings_.sharedKeyFile)),
      [this] { return now_.load(); });
  server_->mountStaff(*staff_);
  thread_ = std::thread([this] { server_->run(*api_); });
  // Bounded to 500 waits of 2 ms, about a second, so a server that does not start cannot hang the
  // suite here.
  for (int i = 0; i < 500 && !server_->isRunning(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));

  client_ = std::make_unique<httplib::SSLClient>("127.0.0.1", port_);
  client_->set_ca_cert_path(pki.caPem.c_str());
  client_->enable_server_certificate_verification(true);
  client_->set_keep_alive(true);
  client_->set_read_timeout(10);
}

// Also runs after a SetUp that stopped early, hence the null and joinable checks. The serving
// thread uses server_ and api_, so it is joined before either is released; staff_ and api_ were
// built on the store and go before it.
void ServerTest::TearDown() {
  client_.reset();
  if (server_) server_->stop();
  if (thread_.joinable()) thread_.join();
  server_.reset();
  staff_.reset();
  api_.reset();
  store_.reset();
  database_.reset();
  spdlog::set_default_logger(previousLogger_);
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

httplib::Result ServerTest::rawGet(const std::string& pathAndQuery, const httplib::Headers& headers) {
  return client_->Get(pathAndQuery.c_str(), headers);
}

std::string ServerTest::get(const std::string& pathAndQuery) {
  auto r = rawGet(pathAndQuery);
  if (!r) {
    ADD_FAILURE() << "transport error " << httplib::to_string(r.error()) << " for a request to "
                  << pathAndQuery.substr(0, 60);
    return {};
  }
  // Unlike the transport error above, a wrong status or type does not end the call: the body still
  // comes back for the caller's own checks.
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->get_header_value("Content-Type"), "text/plain; charset=utf-8");
  return r->body;
}

std::vector<std::string> ServerTest::call(Edition e, const std::string& query) {
  return protocol::splitReply(get(path(e) + query));
}

int64_t ServerTest::addAccount(const TestAccount& t) {
  PasswordHashes h = hashPassword(t.password, kTestKey, settings_.argon2);
  AccountRecord a;
  a.account = t.account;
  a.name = t.name;
  a.englishName = t.englishName;
  a.school = t.school;
  a.type = t.type;
  a.cardCover = t.cardCover;
  a.loginHash = h.loginHash;
  a.changeHash = h.changeHash;
  int64_t id = store_->createAccount(a, now_);
  for (const auto& [c, e] : t.courses) store_->setCourse(id, c, e);
  return id;
}

std::vector<std::string> ServerTest::login(Edition e, const std::string& account, const std::string& password,
                                           const std::string& deviceid, int ver) {
  protocol::UserLoginValues v{.ver = ver,
                              .os = "android",
                              .osver = "Android OS 14 / API-34",
                              .account = account,
                              .passwordDigest = Md5Sum(password),
                              .deviceid = deviceid,
                              .twEdition = e == Edition::TW};
  return call(e, protocol::userLoginQuery(kTestKey, v));
}

std::vector<std::string> ServerTest::isLogin(Edition e, const std::string& account, const std::string& deviceid) {
  return call(e, protocol::isLoginQuery(kTestKey, "android", account, deviceid));
}

// Ordering by the first two columns makes two dumps comparable as plain strings. The table list is
// kept by hand: a new table must be added here, or writes to it go unnoticed.
std::string ServerTest::dumpDatabase() {
  db::Connection c(settings_.database, false);
  std::string out;
  for (const char* table : {"accounts", "courses", "calendar_notes", "play_records", "efl_categories", "efl_videos",
                            "meta", "sign_in_devices", "staff_accounts", "staff_sessions", "staff_changes",
                            "former_play_records"}) {
    // Table names are fixed above, not input.
    auto& st = c.prepare(std::string("SELECT * FROM ") + table + " ORDER BY 1, 2");
    out += std::string("[") + table + "]\n";
    while (st.step()) {
      for (int i = 0; i < st.columnCount(); ++i) out += st.text(i) + "\t";
      out += "\n";
    }
    st.reset();
  }
  return out;
}

std::string ServerTest::log() { return logSink_->text(); }

// Steps of 86400 seconds from noon stay on the intended day even when a clock change shifts the
// result by an hour; 30 days from 2026-03-15 is 2026-04-14.
std::string ServerTest::dayFromNow(int days) const { return localDate(now_ + int64_t{days} * 86400); }

}  // namespace vorn::server::testing
