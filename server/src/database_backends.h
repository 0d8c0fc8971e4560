#pragma once
// The two backends behind db::Connection; only database*.cpp include this.

#include <memory>
#include <string>

#include "database.h"

namespace vorn::server::db {

std::unique_ptr<ConnectionImpl> openSqlite(const std::string& file, bool create, bool readOnly = false);
std::unique_ptr<ConnectionImpl> openPostgres(const std::string& uri);

}  // namespace vorn::server::db
