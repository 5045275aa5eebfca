#pragma once

#include <cstddef>
#include <string>

#include "store/database.h"
#include "util/clock.h"
#include "util/result.h"

namespace tavu::service {

struct Report {
  std::string target_id;  // the reported user or message
  std::string conversation_id;
  std::string reason;
};

// Reports members file about a conversation, kept for the operators.
class ReportStore {
 public:
  static constexpr std::size_t kMaxId = 128;
  static constexpr std::size_t kMaxReason = 256;  // characters

  ReportStore(Database& database, const Clock& clock);

  // Only a member of the conversation can report in it.
  Status add(const std::string& reporter_id, const Report& report);

 private:
  Database& database_;
  const Clock& clock_;
};

}  // namespace tavu::service
