#include "realtime/presence.h"

namespace tavu::service::realtime {

bool PresenceTracker::opened(const std::string& user_id) {
  std::lock_guard lock(mutex_);
  return ++sockets_[user_id] == 1;
}

bool PresenceTracker::closed(const std::string& user_id, std::int64_t now_ms) {
  std::lock_guard lock(mutex_);
  const auto found = sockets_.find(user_id);
  if (found == sockets_.end()) return false;
  if (--found->second > 0) return false;
  sockets_.erase(found);
  last_seen_[user_id] = now_ms;
  return true;
}

PresenceTracker::State PresenceTracker::state(const std::string& user_id) const {
  std::lock_guard lock(mutex_);
  State state;
  state.online = sockets_.contains(user_id);
  if (const auto seen = last_seen_.find(user_id); seen != last_seen_.end()) {
    state.last_seen = seen->second;
  }
  return state;
}

}  // namespace tavu::service::realtime
