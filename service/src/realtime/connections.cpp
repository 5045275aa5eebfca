/*
 * Keeps every open socket in one map under a single mutex, and keeps the last closed socket of
 * each user and device in another. add assigns increasing ids starting at 1, so 0 never names a
 * socket and can serve as deliver's default skip. Links are held as weak pointers, and the send
 * and close paths copy strong references while locked and call into the links only after the lock
 * is released. A link that has already expired yields nothing, so it is neither sent to nor
 * counted. Per-device open counts outlive closes, which gives each new socket its reconnect
 * number.
 */
#include "realtime/connections.h"

namespace tavu::service::realtime {

ConnectionId ConnectionRegistry::add(const Caller& caller, std::weak_ptr<Link> link,
                                     std::int64_t now) {
  std::lock_guard lock(mutex_);
  const ConnectionId id = next_id_++;
  // operator[] creates the device's counter at zero on its first socket, and the info takes the
  // value before the increment: a device's first socket records 0 reconnects and its third records
  // 2.
  auto& opened = opened_per_device_[{caller.user_id, caller.device_id}];
  ConnectionInfo info{id, caller.user_id, caller.device_id, "open", now, std::nullopt, opened, ""};
  ++opened;
  // session_checked_at starts at now, so the first session check falls due only `interval` seconds
  // after the socket opens.
  open_.emplace(id, Entry{std::move(info), std::move(link), now});
  return id;
}

bool ConnectionRegistry::session_check_due(ConnectionId id, std::int64_t now,
                                           std::int64_t interval) {
  std::lock_guard lock(mutex_);
  const auto found = open_.find(id);
  // A socket no longer in the map is never due. With an interval of 60, a socket checked at 100 is
  // not due at 159 (59 < 60) but is due at 160, and that call moves the mark to 160.
  if (found == open_.end() || now - found->second.session_checked_at < interval) return false;
  found->second.session_checked_at = now;
  return true;
}

void ConnectionRegistry::set_rtt(ConnectionId id, std::int64_t rtt_ms) {
  std::lock_guard lock(mutex_);
  if (const auto found = open_.find(id); found != open_.end()) found->second.info.rtt_ms = rtt_ms;
}

ConnectionInfo ConnectionRegistry::retire(std::map<ConnectionId, Entry>::iterator entry,
                                          const std::string& reason) {
  // The caller must hold mutex_. The info is moved out before erase destroys the entry, and
  // last_closed_ keeps only the newest closed socket per user and device, overwriting the one
  // before it.
  ConnectionInfo info = std::move(entry->second.info);
  open_.erase(entry);
  info.state = "closed";
  info.close_reason = reason;
  last_closed_[{info.user_id, info.device_id}] = info;
  return info;
}

std::optional<ConnectionInfo> ConnectionRegistry::remove(ConnectionId id,
                                                         const std::string& reason) {
  std::lock_guard lock(mutex_);
  const auto found = open_.find(id);
  if (found == open_.end()) return std::nullopt;
  return retire(found, reason);
}

std::vector<ConnectionInfo> ConnectionRegistry::close_devices(
    const std::vector<std::string>& device_ids, std::uint16_t code, const std::string& reason) {
  const std::set<std::string> devices(device_ids.begin(), device_ids.end());
  std::vector<ConnectionInfo> removed;
  std::vector<std::shared_ptr<Link>> links;
  {
    std::lock_guard lock(mutex_);
    for (auto entry = open_.begin(); entry != open_.end();) {
      // The loop iterator is advanced before retire erases `current`, so it stays valid.
      const auto current = entry++;
      if (!devices.contains(current->second.info.device_id)) continue;
      // A socket whose link has already expired is still retired and reported, but it gets no
      // close call.
      if (auto link = current->second.link.lock()) links.push_back(std::move(link));
      removed.push_back(retire(current, reason));
    }
  }
  // Closes run after the lock is released, as sends do, so a link's close never runs while the
  // registry is locked.
  for (const auto& link : links) link->close(code, reason);
  return removed;
}

std::size_t ConnectionRegistry::deliver_to_user(const std::string& user_id,
                                                const std::string& frame) {
  std::vector<std::shared_ptr<Link>> links;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [id, entry] : open_) {
      if (entry.info.user_id != user_id) continue;
      if (auto link = entry.link.lock()) links.push_back(std::move(link));
    }
  }
  // Outside the lock: a socket's send must never wait on the registry.
  for (const auto& link : links) link->send(frame);
  // The count is of links still alive when they were collected, not of sends that were confirmed.
  return links.size();
}

bool ConnectionRegistry::send_to(ConnectionId id, const std::string& frame) {
  std::shared_ptr<Link> link;
  {
    std::lock_guard lock(mutex_);
    const auto found = open_.find(id);
    if (found == open_.end()) return false;
    // The entry may still be in the map while its link has expired; that case is also reported as
    // gone.
    link = found->second.link.lock();
  }
  if (!link) return false;
  link->send(frame);
  return true;
}

std::vector<ConnectionInfo> ConnectionRegistry::sockets_of(const std::string& user_id) const {
  std::lock_guard lock(mutex_);
  std::vector<ConnectionInfo> sockets;
  for (const auto& [id, entry] : open_) {
    if (entry.info.user_id == user_id) sockets.push_back(entry.info);
  }
  return sockets;
}

std::set<std::string> ConnectionRegistry::deliver(const std::vector<std::string>& user_ids,
                                                  const std::string& frame, ConnectionId skip) {
  // Duplicate user ids collapse in the set, so each socket gets the frame only once, and `reached`
  // lists a user once however many of their sockets were sent the frame.
  const std::set<std::string> wanted(user_ids.begin(), user_ids.end());
  std::vector<std::pair<std::string, std::shared_ptr<Link>>> links;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [id, entry] : open_) {
      if (id == skip || !wanted.contains(entry.info.user_id)) continue;
      if (auto link = entry.link.lock()) links.emplace_back(entry.info.user_id, std::move(link));
    }
  }
  std::set<std::string> reached;
  for (const auto& [user_id, link] : links) {
    link->send(frame);
    reached.insert(user_id);
  }
  return reached;
}

std::optional<ConnectionInfo> ConnectionRegistry::info(ConnectionId id) const {
  std::lock_guard lock(mutex_);
  const auto found = open_.find(id);
  if (found == open_.end()) return std::nullopt;
  return found->second.info;
}

std::vector<ConnectionInfo> ConnectionRegistry::snapshot() const {
  std::lock_guard lock(mutex_);
  std::vector<ConnectionInfo> all;
  for (const auto& [id, entry] : open_) all.push_back(entry.info);
  // Closed entries follow the open ones. A device that has an open socket and an earlier closed
  // one appears twice, once in each state.
  for (const auto& [device, info] : last_closed_) all.push_back(info);
  return all;
}

}  // namespace tavu::service::realtime
