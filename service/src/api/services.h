#pragma once

#include "auth/accounts.h"
#include "backup/backup_store.h"
#include "diagnostics/diagnostics_log.h"
#include "http/faults.h"
#include "http/rate_limiter.h"
#include "keys/key_directory.h"
#include "kt/key_log.h"
#include "media/media_library.h"
#include "util/clock.h"

namespace tavu::service {

// What route handlers reach: the domain objects, owned by the application.
struct Services {
  Clock& clock;
  Accounts& accounts;
  KeyDirectory& keys;
  KeyLog& log;
  BackupStore& backups;
  DiagnosticsLog& diagnostics;
  Mailbox& mailbox;
  RateLimiter& limiter;
  FaultInjector& faults;
  MediaLibrary& media;
  bool test_mode = false;
};

}  // namespace tavu::service
