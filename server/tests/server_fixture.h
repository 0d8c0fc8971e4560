#pragma once
// A real server on an ephemeral loopback port over HTTPS, with its own database in a
// temporary folder, a test clock and a captured log. Requests go through httplib's
// client with certificate checking against the test CA.

#include <gtest/gtest.h>
#include <httplib.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "api.h"
#include "core/request_frame.h"
#include "http_server.h"
#include "settings.h"
#include "staff/web.h"
#include "store.h"
#include "test_database.h"

namespace vorn::server::testing {

// Keeps every formatted log line; text() may be read while the server writes.
class CaptureSink : public spdlog::sinks::base_sink<std::mutex> {
 public:
  std::string text() {
    std::lock_guard lock(mutex_);
    return text_;
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    spdlog::memory_buf_t buf;
    formatter_->format(msg, buf);
    text_.append(buf.data(), buf.size());
  }
  void flush_() override {}

 private:
  std::string text_;
};

inline constexpr const char* kTestKey = "0123456789abcdef0123456789abcdef";

struct TestAccount {
  std::string account = "student";
  std::string password = "secret1";
  std::string name = "王小明";
  std::string englishName = "Tom";
  std::string school = "Test School";
  std::string type = "n";
  int cardCover = 0;
  std::map<std::string, std::string> courses;  // code -> expiry
};

class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Changes applied to the settings before the server starts (override in a fixture).
  virtual void adjust(Settings&) {}

  // GET of path + query; the body. Fails the test on a transport error.
  std::string get(const std::string& pathAndQuery);
  httplib::Result rawGet(const std::string& pathAndQuery, const httplib::Headers& headers = {});
  std::vector<std::string> call(Edition e, const std::string& query);
  static std::string path(Edition e) {
    return std::string(e == Edition::TW ? protocol::kPathTW : protocol::kPathCN);
  }

  int64_t addAccount(const TestAccount& a);
  std::vector<std::string> login(Edition e, const std::string& account, const std::string& password,
                                 const std::string& deviceid, int ver = 141);
  std::vector<std::string> isLogin(Edition e, const std::string& account, const std::string& deviceid);

  // Every row of every table, for "nothing written" checks.
  std::string dumpDatabase();
  std::string log();

  // YYYY-MM-DD, `days` from the test clock's day.
  std::string dayFromNow(int days) const;

  Settings settings_;
  std::filesystem::path dir_;
  std::unique_ptr<TestDatabase> database_;  // SQLite in dir_, or PostgreSQL (VORN_TEST_POSTGRES)
  std::unique_ptr<Store> store_;
  std::unique_ptr<Api> api_;
  std::unique_ptr<staff::Web> staff_;  // the staff page, on the test clock
  std::unique_ptr<HttpServer> server_;
  std::thread thread_;
  int port_ = 0;
  std::atomic<int64_t> now_{0};
  std::unique_ptr<httplib::SSLClient> client_;

 private:
  std::shared_ptr<CaptureSink> logSink_;
  std::shared_ptr<spdlog::logger> previousLogger_;
};

}  // namespace vorn::server::testing
