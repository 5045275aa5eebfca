#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "auth/caller.h"

namespace tavu::service::realtime {

// The transport side of one open socket. `send` and `close` may be called from any thread; the
// socket queues the frame and writes one at a time.
class Link {
 public:
  virtual ~Link() = default;
  virtual void send(std::string frame) = 0;
  // Sends a close frame with the code and reason after what is being written, and stops.
  virtual void close(std::uint16_t code, std::string reason) = 0;
};

using ConnectionId = std::uint64_t;

// What the connection monitor reads about one socket.
struct ConnectionInfo {
  ConnectionId id = 0;
  std::string user_id;
  std::string device_id;
  std::string state;  // "open" or "closed"
  std::int64_t opened_at = 0;
  std::optional<std::int64_t> rtt_ms;  // from the last answered ping
  // Sockets this device opened before this one since the service started.
  std::uint64_t reconnects = 0;
  std::string close_reason;
};

// Every open socket, by user: several per device are allowed (tabs, windows).
class ConnectionRegistry {
 public:
  ConnectionId add(const Caller& caller, std::weak_ptr<Link> link, std::int64_t now);
  void set_rtt(ConnectionId id, std::int64_t rtt_ms);
  // True for an open socket whose session was last checked `interval` seconds or more before
  // `now` (seconds), which then counts as its check.
  bool session_check_due(ConnectionId id, std::int64_t now, std::int64_t interval);
  // The removed socket; nothing when it had been removed already.
  std::optional<ConnectionInfo> remove(ConnectionId id, const std::string& reason);
  // Removes every open socket of the devices and closes it with the code and reason; returns
  // the removed sockets.
  std::vector<ConnectionInfo> close_devices(const std::vector<std::string>& device_ids,
                                            std::uint16_t code, const std::string& reason);

  // Sends to every open socket of the user; returns how many were reached.
  std::size_t deliver_to_user(const std::string& user_id, const std::string& frame);
  // Sends to one open socket; false when it is gone.
  bool send_to(ConnectionId id, const std::string& frame);
  // The user's open sockets.
  [[nodiscard]] std::vector<ConnectionInfo> sockets_of(const std::string& user_id) const;
  // Sends to every open socket of the users except `skip`; returns the users reached.
  std::set<std::string> deliver(const std::vector<std::string>& user_ids, const std::string& frame,
                                ConnectionId skip = 0);

  [[nodiscard]] std::optional<ConnectionInfo> info(ConnectionId id) const;
  // The open sockets, then the last closed one of each device.
  [[nodiscard]] std::vector<ConnectionInfo> snapshot() const;

 private:
  struct Entry {
    ConnectionInfo info;
    std::weak_ptr<Link> link;
    std::int64_t session_checked_at = 0;
  };
  using DeviceKey = std::pair<std::string, std::string>;
  // Under the lock: moves the entry to the closed ones.
  ConnectionInfo retire(std::map<ConnectionId, Entry>::iterator entry, const std::string& reason);

  mutable std::mutex mutex_;
  ConnectionId next_id_ = 1;
  std::map<ConnectionId, Entry> open_;
  std::map<DeviceKey, std::uint64_t> opened_per_device_;
  std::map<DeviceKey, ConnectionInfo> last_closed_;
};

}  // namespace tavu::service::realtime
