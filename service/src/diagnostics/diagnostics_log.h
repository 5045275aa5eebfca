#pragma once

#include <string>

#include "auth/caller.h"
#include "store/database.h"
#include "util/clock.h"
#include "util/result.h"

namespace tavu::service {

// Opt-in crash reports: only the platform, app version and error category, nothing more.
class DiagnosticsLog {
 public:
  DiagnosticsLog(Database& database, const Clock& clock) : database_(database), clock_(clock) {}

  Status record(const Caller& caller, const std::string& platform, const std::string& version,
                const std::string& category);

 private:
  Database& database_;
  const Clock& clock_;
};

}  // namespace tavu::service
