#pragma once

#include <map>
#include <mutex>
#include <string>

namespace tavu::service::realtime {

// Counts each user's open sockets, so that only a user's first socket opening and last socket
// closing are announced, whatever the order in which several sockets come and go.
class PresenceTracker {
 public:
  // True when this is the user's only open socket now.
  bool opened(const std::string& user_id);
  // True when the user has no open socket left.
  bool closed(const std::string& user_id);

 private:
  std::mutex mutex_;
  std::map<std::string, int> sockets_;
};

}  // namespace tavu::service::realtime
