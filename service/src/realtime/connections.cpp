#include "realtime/connections.h"

namespace tavu::service::realtime {

ConnectionId ConnectionRegistry::add(const Caller& caller, std::weak_ptr<Link> link,
                                     std::int64_t now) {
  std::lock_guard lock(mutex_);
  const ConnectionId id = next_id_++;
  auto& opened = opened_per_device_[{caller.user_id, caller.device_id}];
  ConnectionInfo info{id, caller.user_id, caller.device_id, "open", now, std::nullopt, opened, ""};
  ++opened;
  open_.emplace(id, Entry{std::move(info), std::move(link)});
  return id;
}

void ConnectionRegistry::set_rtt(ConnectionId id, std::int64_t rtt_ms) {
  std::lock_guard lock(mutex_);
  if (const auto found = open_.find(id); found != open_.end()) found->second.info.rtt_ms = rtt_ms;
}

void ConnectionRegistry::remove(ConnectionId id, const std::string& reason) {
  std::lock_guard lock(mutex_);
  const auto found = open_.find(id);
  if (found == open_.end()) return;
  ConnectionInfo info = std::move(found->second.info);
  open_.erase(found);
  info.state = "closed";
  info.close_reason = reason;
  last_closed_[{info.user_id, info.device_id}] = std::move(info);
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
  return links.size();
}

std::set<std::string> ConnectionRegistry::deliver(const std::vector<std::string>& user_ids,
                                                  const std::string& frame, ConnectionId skip) {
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
  for (const auto& [device, info] : last_closed_) all.push_back(info);
  return all;
}

}  // namespace tavu::service::realtime
