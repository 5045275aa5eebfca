#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace tavu::service::realtime {

// Counts each user's open sockets, so that only a user's first socket opening and last socket
// closing are announced, whatever the order in which several sockets come and go.
class PresenceTracker {
 public:
  // True when this is the user's only open socket now.
  bool opened(const std::string& user_id);
  // True when the user has no open socket left; then `now_ms` is the user's last-seen time.
  bool closed(const std::string& user_id, std::int64_t now_ms);

  struct State {
    bool online = false;
    std::optional<std::int64_t> last_seen;  // milliseconds; unknown before the first close
  };
  [[nodiscard]] State state(const std::string& user_id) const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, int> sockets_;
  std::map<std::string, std::int64_t> last_seen_;
};

}  // namespace tavu::service::realtime
