#pragma once
// The pupils as the staff's pages see them: a searched list one page at a time (never all
// of them loaded), one pupil by id, disabling, and deletion that keeps or removes the play
// records. Writes the pages share with the admin tool (names, courses, passwords, sign-out,
// creation) go through Store itself.
//
// Threading: as Store.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store.h"

namespace vorn::server::staff {

struct PupilPage {
  std::vector<AccountRecord> rows;  // with their courses
  int64_t total = 0;                // pupils that match the search
};

// A LIKE pattern that finds `text` anywhere, lower-cased, with %, _ and \ escaped (ESCAPE '\').
std::string containsPattern(const std::string& text);

class PupilStore {
 public:
  explicit PupilStore(Store& store) : store_(store) {}

  // Pupils whose account, name, English name or school holds `query` (any case), in the
  // order of their accounts; `limit` rows from `offset`.
  PupilPage search(const std::string& query, int limit, int64_t offset);
  std::optional<AccountRecord> byId(int64_t id);
  int64_t playRecordCount(int64_t id);
  // Disabling also signs the pupil out. False when there is no such pupil.
  bool setDisabled(int64_t id, bool disabled);
  // Deletes the pupil with its courses. Its play records are removed with it, or when
  // `keepRecords` kept as former records under the account's name. nullopt: no such pupil;
  // else the number of play records it had.
  std::optional<int64_t> deletePupil(int64_t id, bool keepRecords, int64_t now);
  int64_t formerRecordCount(const std::string& account);

 private:
  Store& store_;
};

}  // namespace vorn::server::staff
