#pragma once

#include <optional>
#include <string>
#include <vector>

#include "auth/caller.h"
#include "keys/bundle.h"
#include "kt/key_log.h"
#include "store/database.h"
#include "util/clock.h"

namespace tavu::service {

// One device's bundle as another user fetches it, with at most one one-time prekey.
struct FetchedBundle {
  std::string user_id;
  std::string device_id;
  std::string identity_pubkey;
  std::string signing_pubkey;
  SignedPrekey signed_prekey;
  std::optional<SignedPrekey> pq_prekey;
  std::optional<OneTimePrekey> one_time_prekey;
  std::vector<std::string> caps;
  std::string platform;
  std::int64_t created_at = 0;  // seconds, when the device was added
};

// Devices' published keys and their stock of one-time prekeys. A one-time prekey is handed
// out once: it is marked, not deleted, so a re-upload of the same id does not stock it again.
class KeyDirectory {
 public:
  static constexpr std::int64_t kMaxStock = 1000;

  KeyDirectory(Database& database, KeyLog& log, const Clock& clock);

  // Replaces the device's bundle, adds new one-time prekeys and logs the device's keys.
  // Returns how many one-time prekeys the device has left.
  Result<std::int64_t> upload(const Caller& caller, const Bundle& bundle);
  std::int64_t remaining(const Caller& caller);

  // The user's most recently published signed-in device, or all of them.
  Result<FetchedBundle> fetch_latest(const std::string& user_id);
  std::vector<FetchedBundle> fetch_all(const std::string& user_id);

 private:
  std::vector<FetchedBundle> fetch(const std::string& user_id, bool latest_only);

  Database& database_;
  KeyLog& log_;
  const Clock& clock_;
};

}  // namespace tavu::service
