#include "request_rates.h"

#include <spdlog/spdlog.h>

#include <atomic>
#include <cstdio>

#include "rate_limiter.h"
#include "store.h"

namespace vorn::server {
namespace {

class MemoryRequestRates final : public RequestRates {
 public:
  MemoryRequestRates(int burst, int perMinute) : rate_(burst, perMinute) {}
  bool take(const std::string& key, int64_t now) override { return rate_.take(key, now); }

 private:
  RequestRate rate_;
};

// A row per key with its tokens and the time they were counted; unlogged, as the buckets
// in memory are forgotten at a restart.
class SharedRequestRates final : public RequestRates {
 public:
  SharedRequestRates(Store& store, int burst, int perMinute)
      : store_(store), burst_(burst < 1 ? 1 : burst), perSecond_(perSecondText(perMinute)) {
    store_.use([](db::Connection& c) {
      db::Transaction t(c);  // the writers' lock: servers starting together create it once
      c.exec(
          "CREATE UNLOGGED TABLE IF NOT EXISTS request_rates ("
          " key TEXT PRIMARY KEY, tokens DOUBLE PRECISION NOT NULL, at BIGINT NOT NULL)");
      t.commit();
    });
  }

  bool take(const std::string& key, int64_t now) override {
    bool taken = false;
    store_.use([&](db::Connection& c) {
      // Refilled by the time passed (never beyond the burst) and one taken, in one
      // statement; no row comes back when the bucket holds less than one token.
      auto& st = c.prepare(
          "INSERT INTO request_rates AS r (key, tokens, at) VALUES (?1, CAST(?2 AS DOUBLE PRECISION) - 1, ?3) "
          "ON CONFLICT (key) DO UPDATE SET "
          "tokens = LEAST(CAST(?2 AS DOUBLE PRECISION), "
          "r.tokens + GREATEST(?3 - r.at, 0) * CAST(?4 AS DOUBLE PRECISION)) - 1, at = GREATEST(r.at, ?3) "
          "WHERE LEAST(CAST(?2 AS DOUBLE PRECISION), r.tokens + GREATEST(?3 - r.at, 0) * CAST(?4 AS DOUBLE PRECISION)) "
          ">= 1 RETURNING 1");
      st.bind(1, key).bind(2, burst_).bind(3, now).bind(4, perSecond_);
      taken = st.step();
      st.reset();
    });
    if (++calls_ % 4096 == 0) purge(now);
    return taken;
  }

 private:
  static std::string perSecondText(int perMinute) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.9f", (perMinute < 1 ? 1 : perMinute) / 60.0);
    return buf;
  }
  // A full bucket is as good as none.
  void purge(int64_t now) {
    try {
      store_.use([&](db::Connection& c) {
        c.prepare(
             "DELETE FROM request_rates WHERE tokens + GREATEST(?1 - at, 0) * CAST(?2 AS DOUBLE PRECISION) >= "
             "CAST(?3 AS DOUBLE PRECISION)")
            .bind(1, now)
            .bind(2, perSecond_)
            .bind(3, burst_)
            .run();
      });
    } catch (const std::exception& e) {
      spdlog::warn("request rates: old rows not removed: {}", e.what());
    }
  }

  Store& store_;
  const int burst_;
  const std::string perSecond_;
  std::atomic<unsigned> calls_{0};
};

}  // namespace

std::unique_ptr<RequestRates> makeRequestRates(Store& store, int burst, int perMinute) {
  if (store.backend() == db::Backend::PostgreSQL) return std::make_unique<SharedRequestRates>(store, burst, perMinute);
  return std::make_unique<MemoryRequestRates>(burst, perMinute);
}

}  // namespace vorn::server
