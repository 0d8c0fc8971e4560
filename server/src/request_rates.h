#pragma once
// Requests per key: a bucket of `burst` tokens refilled at `perMinute` a minute; a request
// takes one or is over the rate (saveRecord rows per account and device). In this
// process's memory (RequestRate), or in PostgreSQL, shared by every server process on the
// database: one atomic statement refills and takes.
//
// Threading: take() may be called from any thread.

#include <cstdint>
#include <memory>
#include <string>

namespace vorn::server {

class Store;

class RequestRates {
 public:
  virtual ~RequestRates() = default;
  virtual bool take(const std::string& key, int64_t now) = 0;
};

// The kind follows the store's backend.
std::unique_ptr<RequestRates> makeRequestRates(Store& store, int burst, int perMinute);

}  // namespace vorn::server
