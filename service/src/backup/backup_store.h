#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "store/database.h"
#include "util/clock.h"

namespace tavu::service {

// Each account's encrypted key backup, kept as an opaque blob the service cannot read.
class BackupStore {
 public:
  static constexpr std::size_t kMaxBytes = 8 * 1024 * 1024;

  BackupStore(Database& database, const Clock& clock) : database_(database), clock_(clock) {}

  void put(const std::string& user_id, const std::string& data);
  [[nodiscard]] std::optional<std::string> get(const std::string& user_id);
  // Time of the last upload, if any.
  [[nodiscard]] std::optional<std::int64_t> updated_at(const std::string& user_id);
  void remove(const std::string& user_id);

 private:
  Database& database_;
  const Clock& clock_;
};

}  // namespace tavu::service
