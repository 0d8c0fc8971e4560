/*
 * Limits password guessing by counting a sign-in as a failure in begin() and undoing that count in
 * succeeded(). A caller runs begin() first, checks the password only if it returns 0, and calls
 * succeeded() with the same account, client, knownDevice and now, since these select the counters
 * and the entry to take back. One implementation keeps its counters in RateLimiter objects behind
 * a mutex, the other as lists of times in a PostgreSQL table, read and written within one
 * transaction. makeSignInLimits() picks between them by the store's backend.
 */
#include "sign_in_limits.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <mutex>
#include <vector>

#include "rate_limiter.h"
#include "store.h"

namespace vorn::server {
namespace {

// The newline marks where the account ends, so "ab" with "c" and "a" with "bc" get different keys.
std::string pairKey(const std::string& account, std::string_view client) {
  return account + '\n' + std::string(client);
}

class MemorySignInLimits final : public SignInLimits {
 public:
  MemorySignInLimits(const SignInCaps& c, bool perAddress)
      : pair_(c.pair, c.windowSeconds),
        account_(c.account, c.windowSeconds),
        address_(c.address, c.windowSeconds),
        perAddress_(perAddress) {}

  int64_t begin(const std::string& acc, std::string_view client, bool knownDevice, int64_t now) override {
    const std::string pk = pairKey(acc, client);
    const bool byAddress = perAddress_ && !knownDevice && !client.empty();
    // Held from the checks to the recording; if released between them, two threads could both take
    // the last place under a cap.
    std::lock_guard lock(mutex_);
    int64_t wait = std::max(pair_.waitSeconds(pk, now), account_.waitSeconds(acc, now));
    if (byAddress) wait = std::max(wait, address_.waitSeconds(std::string(client), now));
    if (wait > 0) return wait;
    pair_.recordFailure(pk, now);
    account_.recordFailure(acc, now);
    if (byAddress) address_.recordFailure(std::string(client), now);
    return 0;
  }

  void succeeded(const std::string& acc, std::string_view client, bool knownDevice, int64_t now) override {
    std::lock_guard lock(mutex_);
    pair_.recordSuccess(pairKey(acc, client));
    account_.forgetFailure(acc, now);
    if (perAddress_ && !knownDevice && !client.empty()) address_.forgetFailure(std::string(client), now);
  }

 private:
  std::mutex mutex_;
  RateLimiter pair_, account_, address_;
  const bool perAddress_;
};

// Times of failures in PostgreSQL's array text form, "{1,2,3}".
std::vector<int64_t> parseTimes(const std::string& text) {
  std::vector<int64_t> out;
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    // Braces and commas are skipped, so "{}" gives an empty list. A minus sign would be skipped
    // too, which is why times must not be negative.
    if (*p < '0' || *p > '9') {
      ++p;
      continue;
    }
    int64_t v = 0;
    auto r = std::from_chars(p, end, v);
    out.push_back(v);
    p = r.ptr;
  }
  return out;
}

std::string formatTimes(const std::vector<int64_t>& times) {
  std::string out = "{";
  for (size_t i = 0; i < times.size(); ++i) out += (i ? "," : "") + std::to_string(times[i]);
  return out + "}";
}

// The counters in one table of PostgreSQL, a row per counter and key with the times of the
// failures in the window (at most the cap). Unlogged: like the counters in memory they are
// forgotten when the database server crashes, and they cost no write to the WAL.
class SharedSignInLimits final : public SignInLimits {
 public:
  SharedSignInLimits(Store& store, const std::string& scope, const SignInCaps& c, bool perAddress)
      : store_(store), scope_(scope), caps_(c), perAddress_(perAddress) {
    store_.use([](db::Connection& conn) {
      // Under the writers' lock: servers starting together create it once.
      db::Transaction t(conn);
      conn.exec(
          "CREATE UNLOGGED TABLE IF NOT EXISTS sign_in_failures ("
          " counter TEXT NOT NULL, key TEXT NOT NULL, failures BIGINT[] NOT NULL,"
          " PRIMARY KEY (counter, key))");
      t.commit();
    });
  }

  int64_t begin(const std::string& acc, std::string_view client, bool knownDevice, int64_t now) override {
    const auto counters = countersOf(acc, client, knownDevice);
    // Becomes the longest wait of all the counters: the loop goes on after one of them refuses,
    // since the attempt must pass every cap.
    int64_t wait = 0;
    store_.use([&](db::Connection& c) {
      db::Transaction t(c, db::Transaction::Lock::Rows);
      std::vector<std::vector<int64_t>> lists;
      // Locked in one order (pair, account, address), so that two sign-ins never wait for
      // each other's rows crosswise.
      for (const auto& counter : counters) {
        // The update writes the value back unchanged. It is there to lock an existing row and have
        // RETURNING deliver it; with DO NOTHING a conflict would return no row.
        auto& lock = c.prepare(
            "INSERT INTO sign_in_failures (counter, key, failures) VALUES (?1, ?2, '{}') "
            "ON CONFLICT (counter, key) DO UPDATE SET failures = sign_in_failures.failures RETURNING failures");
        lock.bind(1, counter.name).bind(2, counter.key);
        std::vector<int64_t> times = lock.step() ? parseTimes(lock.text(0)) : std::vector<int64_t>{};
        lock.reset();
        // With a window of 900 a failure at 100 still counts at 999 and is dropped at 1000.
        std::erase_if(times, [&](int64_t at) { return at + caps_.windowSeconds <= now; });
        // For example, cap 5, window 900 and times 100, 200, 300, 400, 500 at now 600: index 5 - 5
        // = 0 gives freeAt 1000, a wait of 400.
        if (times.size() >= counter.cap) {
          // Allowed again once enough failures have aged out to drop below the cap.
          const int64_t freeAt = times[times.size() - counter.cap] + caps_.windowSeconds;
          wait = std::max(wait, freeAt > now ? freeAt - now : 0);
        }
        lists.push_back(std::move(times));
      }
      if (wait > 0) return;  // refused: nothing counted (the transaction rolls back)
      for (size_t i = 0; i < counters.size(); ++i) {
        auto& times = lists[i];
        times.push_back(now);
        if (times.size() > counters[i].cap) times.erase(times.begin(), times.end() - counters[i].cap);
        write(c, counters[i], times);
      }
      t.commit();
    });
    if (++calls_ % 1024 == 0) purge(now);
    return wait;
  }

  void succeeded(const std::string& acc, std::string_view client, bool knownDevice, int64_t now) override {
    const auto counters = countersOf(acc, client, knownDevice);
    store_.use([&](db::Connection& c) {
      db::Transaction t(c, db::Transaction::Lock::Rows);
      c.prepare("DELETE FROM sign_in_failures WHERE counter = ?1 AND key = ?2")
          .bind(1, counters[0].name)
          .bind(2, counters[0].key)
          .run();
      for (size_t i = 1; i < counters.size(); ++i) {
        // FOR UPDATE holds the row until the commit; otherwise a failure added by a concurrent
        // begin() could be overwritten by the shorter list written below.
        auto& read = c.prepare("SELECT failures FROM sign_in_failures WHERE counter = ?1 AND key = ?2 FOR UPDATE");
        read.bind(1, counters[i].name).bind(2, counters[i].key);
        if (!read.step()) {
          read.reset();
          continue;
        }
        std::vector<int64_t> times = parseTimes(read.text(0));
        read.reset();
        // Finds the entry begin() made, which requires the same now. Only one is removed, because
        // equal times may belong to other attempts. In {10, 20, 20} with now 20, last is on the
        // final 20 while last.base() is end(); stepping once more before base() gives the forward
        // iterator on that same element.
        auto last = std::find(times.rbegin(), times.rend(), now);
        if (last == times.rend()) continue;
        times.erase(std::next(last).base());
        write(c, counters[i], times);
      }
      t.commit();
    });
  }

 private:
  struct Counter {
    std::string name;
    std::string key;
    size_t cap;
  };
  std::vector<Counter> countersOf(const std::string& acc, std::string_view client, bool knownDevice) const {
    // At least 1: a cap of 0 would make begin() refuse even an empty list and then index one past
    // its end, and a negative one would turn into a huge size_t.
    auto cap = [](int n) { return static_cast<size_t>(n < 1 ? 1 : n); };
    // The pair must stay first: succeeded() deletes the row of counters[0] and takes a single
    // entry from the others.
    std::vector<Counter> out = {{scope_ + ".pair", pairKey(acc, client), cap(caps_.pair)},
                                {scope_ + ".account", acc, cap(caps_.account)}};
    if (perAddress_ && !knownDevice && !client.empty())
      out.push_back({scope_ + ".address", std::string(client), cap(caps_.address)});
    return out;
  }
  static void write(db::Connection& c, const Counter& counter, const std::vector<int64_t>& times) {
    if (times.empty()) {
      c.prepare("DELETE FROM sign_in_failures WHERE counter = ?1 AND key = ?2")
          .bind(1, counter.name)
          .bind(2, counter.key)
          .run();
      return;
    }
    c.prepare("UPDATE sign_in_failures SET failures = ?3 WHERE counter = ?1 AND key = ?2")
        .bind(1, counter.name)
        .bind(2, counter.key)
        .bind(3, formatTimes(times))
        .run();
  }
  // Rows whose newest failure has left the window count nothing any more.
  void purge(int64_t now) {
    // begin() has its answer by now, so a failed clean-up is logged instead of failing the
    // sign-in.
    try {
      store_.use([&](db::Connection& c) {
        // The last array element is the newest failure. An empty list has none, so coalesce
        // supplies 0 and the row goes too. The counter names are matched by scope because another
        // scope may use a different window.
        c.prepare(
             "DELETE FROM sign_in_failures WHERE counter LIKE ?1 "
             "AND coalesce(failures[cardinality(failures)], 0) + ?2 <= ?3")
            .bind(1, scope_ + ".%")
            .bind(2, caps_.windowSeconds)
            .bind(3, now)
            .run();
      });
    } catch (const std::exception& e) {
      spdlog::warn("sign-in counters: old rows not removed: {}", e.what());
    }
  }

  Store& store_;
  const std::string scope_;
  const SignInCaps caps_;
  const bool perAddress_;
  std::atomic<unsigned> calls_{0};
};

}  // namespace

std::unique_ptr<SignInLimits> makeMemorySignInLimits(const SignInCaps& caps, bool perAddress) {
  return std::make_unique<MemorySignInLimits>(caps, perAddress);
}

std::unique_ptr<SignInLimits> makeSharedSignInLimits(Store& store, const std::string& scope, const SignInCaps& caps,
                                                     bool perAddress) {
  return std::make_unique<SharedSignInLimits>(store, scope, caps, perAddress);
}

std::unique_ptr<SignInLimits> makeSignInLimits(Store& store, const std::string& scope, const SignInCaps& caps,
                                               bool perAddress) {
  if (store.backend() == db::Backend::PostgreSQL) return makeSharedSignInLimits(store, scope, caps, perAddress);
  // The scope is not needed here, as each object has counters of its own.
  return makeMemorySignInLimits(caps, perAddress);
}

}  // namespace vorn::server
