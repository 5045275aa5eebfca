#pragma once

#include "store/database.h"

namespace tavu::service {

// Brings the database up to the newest schema; each step runs once, in order.
void migrate(Database& database);

// The service's database, opened and brought up to the newest schema.
class ServiceDatabase : public Database {
 public:
  explicit ServiceDatabase(const std::filesystem::path& file) : Database(file) { migrate(*this); }
};

}  // namespace tavu::service
