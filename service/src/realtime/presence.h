#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "store/database.h"

namespace tavu::service::realtime {

// A user's presence as one follower is shown it: when online, the platform of the newest
// socket; when offline, the last-seen time. A follower the user's privacy leaves out is shown
// an empty record: offline, never seen.
struct ShownPresence {
  bool online = false;
  std::optional<std::int64_t> last_seen;  // milliseconds
  std::optional<std::string> platform;    // "linux", "web", ...
};

// Counts each user's open sockets, so that only a user's first socket opening and last socket
// closing are announced, whatever the order in which several sockets come and go. The
// last-seen time is also stored, so that it survives a restart.
class PresenceTracker {
 public:
  explicit PresenceTracker(Database& database) : database_(database) {}

  // True when this is the user's only open socket now.
  bool opened(const std::string& user_id);
  // True when the user has no open socket left; then `now_ms` is the user's last-seen time.
  bool closed(const std::string& user_id, std::int64_t now_ms);

  struct State {
    bool online = false;
    std::optional<std::int64_t> last_seen;  // milliseconds; unknown before the first close
  };
  // Memory first; a user not seen since the start is looked up in the store.
  [[nodiscard]] State state(const std::string& user_id) const;
  // The platform a device signed in with.
  [[nodiscard]] std::optional<std::string> platform_of(const std::string& device_id) const;

 private:
  [[nodiscard]] bool remembered(const std::string& user_id) const;
  void store_last_seen(const std::string& user_id, std::int64_t now_ms);
  [[nodiscard]] std::optional<std::int64_t> stored_last_seen(const std::string& user_id) const;

  Database& database_;
  mutable std::mutex mutex_;
  std::map<std::string, int> sockets_;
  mutable std::map<std::string, std::int64_t> last_seen_;
};

}  // namespace tavu::service::realtime
