#pragma once
// The demo data set: four accounts that show the app's cases, calendar notes around the
// current month and the everyday-English catalogue. Safe to run again: it refreshes the
// demo accounts (new passwords), replaces the demo notes and keeps everything else.

#include <optional>
#include <string>
#include <vector>

#include "settings.h"
#include "store.h"

namespace vorn::server {

struct DemoAccount {
  std::string account;
  std::string password;
  std::string description;
};

// `password` given: every demo account gets it; otherwise each gets a random one.
std::vector<DemoAccount> seedDemo(Store& store, const std::string& sharedKey, const Argon2Cost& cost, int64_t now,
                                  const std::optional<std::string>& password);

// "YYYY-MM" of the last seed, empty when never seeded.
std::string demoSeedMonth(Store& store);

// The catalogue the seed writes when the store has none.
std::vector<EflCategory> demoEflCatalogue();

}  // namespace vorn::server
