#include "realtime/presence.h"

namespace tavu::service::realtime {

bool PresenceTracker::opened(const std::string& user_id) {
  std::lock_guard lock(mutex_);
  return ++sockets_[user_id] == 1;
}

bool PresenceTracker::closed(const std::string& user_id) {
  std::lock_guard lock(mutex_);
  const auto found = sockets_.find(user_id);
  if (found == sockets_.end()) return false;
  if (--found->second > 0) return false;
  sockets_.erase(found);
  return true;
}

}  // namespace tavu::service::realtime
