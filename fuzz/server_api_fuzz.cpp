// The server's request handler on any query, raw or signed with the shared key (so that
// the fuzzer reaches past the signature check into every action). Every request gets a
// reply line with a known status; no action fails inside (which the server would log as
// an error and answer with status "9").
#include <fuzzer/FuzzedDataProvider.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "api.h"
#include "core/md5.h"
#include "core/request_frame.h"
#include "fuzz_check.h"
#include "passwords.h"
#include "store.h"

using namespace vorn;
using namespace vorn::server;

namespace {

// Each input becomes one call of Api::handle() on a World that is built once and kept for the
// whole process. Its database and clock carry over, so what one input changes is there for the
// next. signedQuery() builds requests around the seeded account, while raw input goes to the
// handler as it is. A log sink counts errors, so a failure that is only logged still stops the
// run.
constexpr const char* kKey = "0123456789abcdef0123456789abcdef";

// Counts messages at level err and above. The text is copied into last because the payload is only
// a view that ends with the log call.
class ErrorCounter : public spdlog::sinks::base_sink<std::mutex> {
 public:
  int errors = 0;
  std::string last;

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    if (msg.level >= spdlog::level::err) {
      ++errors;
      last.assign(msg.payload.data(), msg.payload.size());
    }
  }
  void flush_() override {}
};

// The Api works on *store and its clock reads now through this, so a World must stay where it was
// built. Members are destroyed in reverse order, the Api before the Store it uses.
struct World {
  std::filesystem::path dir;
  std::unique_ptr<Store> store;
  std::unique_ptr<Api> api;
  std::shared_ptr<ErrorCounter> errors = std::make_shared<ErrorCounter>();
  int64_t now = 1767225600;  // 2026-01-01

  World() {
    char tmpl[] = "/tmp/vorn-api-fuzz-XXXXXX";
    // mkdtemp() writes the final name into tmpl, hence an array and not a literal. FUZZ_CHECK
    // evaluates its condition in every build, so the call may stand inside it.
    FUZZ_CHECK(mkdtemp(tmpl) != nullptr);
    dir = tmpl;
    // Installed before the store and the Api are created, so that errors they log through the
    // default logger are counted from the start.
    spdlog::set_default_logger(std::make_shared<spdlog::logger>("fuzz", errors));
    Store::migrate(dir / "school.db");
    store = std::make_unique<Store>(dir / "school.db", 2);
    ApiConfig c;
    c.sharedKey = kKey;
    c.argon2 = {1, 8, 1, 1};  // the cheapest hash: the fuzzer signs in often
    c.videoUrl = "https://127.0.0.1/content/";
    c.downloadUrl = "https://127.0.0.1/download";
    const PasswordHashes h = hashPassword("secret1", kKey, c.argon2);
    AccountRecord a;
    a.account = "student";
    a.name = "王小明";
    a.school = "Test School";
    a.loginHash = h.loginHash;
    a.changeHash = h.changeHash;
    const int64_t id = store->createAccount(a, now);
    store->setCourse(id, "A", "2026-12-31");
    // "student", "dev" and "secret1" are also the usual values in signedQuery(); change them in
    // both places, or signed requests no longer match the seeded account.
    store->recordLogin(id, "dev", now);
    Note n;
    n.year = 2026;
    n.month = 1;
    n.day = 5;
    n.subject = "Unit 1";
    n.content = "Read";
    n.video = "A1P1";
    store->addNote(n);
    api = std::make_unique<Api>(*store, c, [this] { return now; });
  }
  ~World() { std::filesystem::remove_all(dir); }
};

World& world() {
  static World w;
  return w;
}

// pick() gives the usual value or a drawn string of up to 40 bytes, so a request can be right in
// all fields but one. The text still starts with "?".
std::string signedQuery(FuzzedDataProvider& in) {
  auto pick = [&](const char* usual) {
    return in.ConsumeBool() ? std::string(usual) : in.ConsumeRandomLengthString(40);
  };
  switch (in.ConsumeIntegralInRange(0, 4)) {
    case 0: {
      protocol::UserLoginValues v{.ver = in.ConsumeIntegralInRange(0, 200),
                                  .os = pick("android"),
                                  .osver = pick("Android 14"),
                                  .account = pick("student"),
                                  .passwordDigest = in.ConsumeBool() ? Md5Sum("secret1") : in.ConsumeRandomLengthString(40),
                                  .deviceid = pick("dev"),
                                  .twEdition = in.ConsumeBool()};
      return protocol::userLoginQuery(kKey, v);
    }
    case 1:
      return protocol::isLoginQuery(kKey, pick("android"), pick("student"), pick("dev"));
    case 2:
      // The ranges go past both ends of the calendar: months -2 to 0 and 13 to 14 are drawn as
      // well.
      return protocol::getCalendarQuery(kKey, pick("android"), pick("dev"), pick("student"),
                                        in.ConsumeIntegralInRange(-10, 10000), in.ConsumeIntegralInRange(-2, 14));
    case 3:
      return protocol::updateUserPasswordQuery(kKey, pick("android"), pick("student"), pick("secret1"), pick("dev"),
                                               pick("secret1"));
    default:
      return protocol::saveRecordQuery(kKey, pick("student"), pick("dev"), pick("A1P1"));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  World& w = world();
  FuzzedDataProvider in(data, size);
  const Edition edition = in.ConsumeBool() ? Edition::TW : Edition::CN;
  const bool raw = in.ConsumeBool();
  // The clock never goes back. At the full 120 seconds an input, 262,080 inputs cover the 364 days
  // to the seeded course date.
  w.now += in.ConsumeIntegralInRange(0, 120);
  const std::string client = in.ConsumeBool() ? "127.0.0.1" : in.ConsumeRandomLengthString(20);
  std::string query = raw ? in.ConsumeRemainingBytesAsString() : signedQuery(in);
  if (!raw && !query.empty()) query.erase(0, 1);  // handle() takes the query without "?"

  // The count runs over the whole process, so only its change across handle() belongs to this
  // input.
  const int errorsBefore = w.errors->errors;
  const ApiResult r = w.api->handle(edition, query, client);
  if (w.errors->errors != errorsBefore) {
    std::fprintf(stderr, "server error: %s\n", w.errors->last.c_str());
    FUZZ_CHECK(false);
  }
  // "9" is left out on purpose of the check: an internal failure is caught here even if nothing
  // was logged.
  static const std::set<std::string> kStatuses = {"0", "1", "2", "3", "4", "5", "6", "7", "14"};
  FUZZ_CHECK(!r.body.empty());
  const auto fields = protocol::splitReply(r.body);
  FUZZ_CHECK(fields[0] == r.status);
  FUZZ_CHECK(kStatuses.count(r.status) == 1);
  // Query values can hold a line break, so a reply that echoed one unchanged would fail here.
  FUZZ_CHECK(r.body.find('\n') == std::string::npos);
  return 0;
}
