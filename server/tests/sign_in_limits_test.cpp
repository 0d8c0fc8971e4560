// The caps on failed sign-ins as a school meets them: many pupils behind one address,
// one client spraying many accounts, and guesses that arrive all at once.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <latch>
#include <thread>

#include "core/md5.h"
#include "core/request_frame.h"
#include "server_fixture.h"

namespace vorn::server::testing {
namespace {

constexpr const char* kSchool = "203.0.113.7";

class SignInLimits : public ServerTest {
 protected:
  // The request as the app sends it, handed to the API with the client's address as the
  // HTTP layer passes it (the front's X-Real-IP).
  std::string signIn(const std::string& account, const std::string& password, const std::string& device,
                     const std::string& client) {
    protocol::UserLoginValues v{.ver = 141, .os = "android", .osver = "t", .account = account,
                                .passwordDigest = Md5Sum(password), .deviceid = device, .twEdition = false};
    return api_->handle(Edition::CN, protocol::userLoginQuery(kTestKey, v).substr(1), client).status;
  }

  void addPupils(int n) {
    for (int i = 0; i < n; ++i) {
      TestAccount a;
      a.account = "pupil" + std::to_string(i);
      a.password = "right" + std::to_string(i);
      a.courses = {{"A", dayFromNow(30)}};
      addAccount(a);
    }
  }
};

TEST_F(SignInLimits, ThreeHundredPupilsBehindOneAddressEachMistypingOnceAllGetIn) {
  addPupils(300);
  // The first day, on new devices, then a day on the same devices.
  for (int day = 0; day < 2; ++day) {
    for (int i = 0; i < 300; ++i) {
      const std::string n = std::to_string(i);
      ASSERT_EQ(signIn("pupil" + n, "typo" + n, "tablet-" + n, kSchool), "3") << "day " << day << " pupil " << i;
      ASSERT_EQ(signIn("pupil" + n, "right" + n, "tablet-" + n, kSchool), "1") << "day " << day << " pupil " << i;
    }
    now_ += 3600;
  }
}

TEST_F(SignInLimits, OneAddressSprayingSixHundredAccountsIsStoppedAtTheCap) {
  addPupils(601);
  ASSERT_EQ(signIn("pupil600", "right600", "own-tablet", kSchool), "1");
  int wrong = 0, locked = 0;
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 600; ++i) {
      const std::string status = signIn("pupil" + std::to_string(i), "Password1", "sprayer", kSchool);
      wrong += status == "3";
      locked += status == "5";
    }
  }
  EXPECT_EQ(wrong, 1000);
  EXPECT_EQ(locked, 200);
  // From there a new device is refused even with the right password; a pupil's own device
  // is not, and the cap is the address's only.
  EXPECT_EQ(signIn("pupil7", "right7", "borrowed", kSchool), "5");
  EXPECT_EQ(signIn("pupil600", "right600", "own-tablet", kSchool), "1");
  EXPECT_EQ(signIn("pupil7", "right7", "borrowed", "198.51.100.2"), "1");
  now_ += 900;
  EXPECT_EQ(signIn("pupil8", "right8", "borrowed", kSchool), "1");
}

class LowAddressCap : public SignInLimits {
 protected:
  void adjust(Settings& s) override { s.loginAddressMaxFailures = 3; }
};

TEST_F(LowAddressCap, ADeviceThatSignedInBeforeIsNeverRefusedByTheAddressCap) {
  addPupils(5);
  ASSERT_EQ(signIn("pupil0", "right0", "tablet-0", kSchool), "1");
  for (int i = 1; i <= 3; ++i) ASSERT_EQ(signIn("pupil" + std::to_string(i), "guess", "sprayer", kSchool), "3");
  // The address is over its cap for devices new to an account ...
  EXPECT_EQ(signIn("pupil4", "right4", "tablet-4", kSchool), "5");
  // ... while pupil0 on the tablet it signed in with before still mistypes and gets in.
  EXPECT_EQ(signIn("pupil0", "typo", "tablet-0", kSchool), "3");
  EXPECT_EQ(signIn("pupil0", "right0", "tablet-0", kSchool), "1");
  // A device remembered for one account is not remembered for another.
  EXPECT_EQ(signIn("pupil4", "right4", "tablet-0", kSchool), "5");
}

TEST_F(LowAddressCap, RememberedDevicesAreKeptAsKeyedHashesOnly) {
  addPupils(1);
  ASSERT_EQ(signIn("pupil0", "right0", "device-id-4f3a9c", kSchool), "1");
  db::Connection c(settings_.database, false);
  auto& st = c.prepare("SELECT device_hash FROM sign_in_devices");
  ASSERT_TRUE(st.step());
  const std::string stored = st.text(0);
  EXPECT_FALSE(st.step());
  st.reset();
  EXPECT_EQ(stored.size(), 64u);
  EXPECT_EQ(stored.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(stored, Md5Sum("device-id-4f3a9c"));
  EXPECT_THAT(stored, ::testing::Not(::testing::HasSubstr("4f3a9c")));
}

// Hashes slow enough that guesses arriving together all pass a check that is not counted
// in the same step.
class ConcurrentGuesses : public SignInLimits {
 protected:
  void adjust(Settings& s) override {
    s.argon2.memoryKib = 2048;
    s.threads = 8;
  }
};

TEST_F(ConcurrentGuesses, ExactlyTheCapOfGuessesIsEvaluated) {
  struct Case {
    const char* what;
    bool manyAddresses;
    int wrong;  // the cap that applies
  } cases[] = {
      {"one address: the cap of the account there", false, 5},
      {"100 addresses: the cap of the account", true, 50},
  };
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestAccount a;
    a.account = "target" + std::to_string(round++);
    a.courses = {{"A", dayFromNow(30)}};
    addAccount(a);
    std::vector<std::string> statuses(100);
    std::latch start(100);
    std::vector<std::thread> threads;
    for (int i = 0; i < 100; ++i) {
      threads.emplace_back([&, i] {
        const std::string client = c.manyAddresses ? "198.51." + std::to_string(i / 50) + "." + std::to_string(i) : kSchool;
        start.arrive_and_wait();
        statuses[i] = signIn(a.account, "guess" + std::to_string(i), "attacker-" + std::to_string(i), client);
      });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), "3"), c.wrong);
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), "5"), 100 - c.wrong);
  }
}

// Two servers on one PostgreSQL database (two Api over two stores, as two processes have):
// the caps are the database's, not each server's. On SQLite the counters are one process's
// memory, and a second server on the database is refused at its start.
class TwoServers : public SignInLimits {
 protected:
  void adjust(Settings& s) override {
    s.loginMaxFailures = 4;
    s.loginAccountMaxFailures = 6;
    s.loginAddressMaxFailures = 8;
  }
  void SetUp() override {
    SignInLimits::SetUp();
    if (database_->backend() != db::Backend::PostgreSQL) GTEST_SKIP() << "shared counters need PostgreSQL";
    otherStore_ = std::make_unique<Store>(settings_.database, 2);
    other_ = std::make_unique<Api>(*otherStore_, ApiConfig::fromSettings(settings_, kTestKey), [this] { return now_.load(); });
  }
  void TearDown() override {
    other_.reset();
    otherStore_.reset();
    SignInLimits::TearDown();
  }
  // Attempt i goes to one server or the other, as a balancer hands them out.
  std::string signInVia(int i, const std::string& account, const std::string& password, const std::string& device,
                        const std::string& client) {
    if (i % 2 == 0) return signIn(account, password, device, client);
    protocol::UserLoginValues v{.ver = 141, .os = "android", .osver = "t", .account = account,
                                .passwordDigest = Md5Sum(password), .deviceid = device, .twEdition = false};
    return other_->handle(Edition::CN, protocol::userLoginQuery(kTestKey, v).substr(1), client).status;
  }
  std::unique_ptr<Store> otherStore_;
  std::unique_ptr<Api> other_;
};

TEST_F(TwoServers, EveryCapHoldsAcrossBoth) {
  addPupils(12);
  // The pair: 4 wrong from one address, whichever server took them.
  for (int i = 0; i < 4; ++i) ASSERT_EQ(signInVia(i, "pupil0", "guess", "d0", kSchool), "3") << i;
  EXPECT_EQ(signInVia(4, "pupil0", "right0", "d0", kSchool), "5");
  EXPECT_EQ(signInVia(5, "pupil0", "right0", "d0", kSchool), "5");
  // The account: 6 from all addresses (2 more from two others), then refused everywhere.
  EXPECT_EQ(signInVia(6, "pupil0", "guess", "d1", "198.51.100.1"), "3");
  EXPECT_EQ(signInVia(7, "pupil0", "guess", "d2", "198.51.100.2"), "3");
  EXPECT_EQ(signInVia(8, "pupil0", "right0", "d3", "198.51.100.3"), "5");
  EXPECT_EQ(signInVia(9, "pupil0", "right0", "d3", "198.51.100.3"), "5");
  // The address: 8 sign-ins by new devices from one address across accounts; the 4 above
  // count, so 4 more, then a new device is refused there on either server ...
  for (int i = 1; i <= 4; ++i) ASSERT_EQ(signInVia(i, "pupil" + std::to_string(i), "guess", "spray", kSchool), "3") << i;
  EXPECT_EQ(signInVia(5, "pupil5", "right5", "new-tablet", kSchool), "5");
  EXPECT_EQ(signInVia(6, "pupil6", "right6", "new-tablet", kSchool), "5");
  // ... and a success takes its own count back on the other server's counters too.
  EXPECT_EQ(signInVia(10, "pupil9", "right9", "own", "192.0.2.9"), "1");
  EXPECT_EQ(signInVia(11, "pupil9", "right9", "own", "192.0.2.9"), "1");
  now_ += 900;
  EXPECT_EQ(signInVia(12, "pupil0", "right0", "d0", kSchool), "1");
}

}  // namespace
}  // namespace vorn::server::testing
