/*
 * Keeps socket tickets in memory, keyed by the ticket string and guarded by one mutex. issue adds
 * a ticket, redeem removes the one it is given, and void_devices removes tickets by device.
 */
#include "realtime/tickets.h"

#include <algorithm>
#include <iterator>

#include "util/encoding.h"

namespace tavu::service::realtime {

std::string TicketBook::issue(const Caller& caller) {
  // 32 random bytes, base64url-encoded, made before the lock is taken.
  auto ticket = base64url_encode(random_bytes(32));
  const auto now = clock_.now_seconds();
  std::lock_guard lock(mutex_);
  sweep(now);
  tickets_[ticket] = Entry{caller, now + kLifetimeSeconds};
  return ticket;
}

std::optional<Caller> TicketBook::redeem(const std::string& ticket) {
  const auto now = clock_.now_seconds();
  std::lock_guard lock(mutex_);
  const auto found = tickets_.find(ticket);
  if (found == tickets_.end()) return std::nullopt;
  const Entry entry = std::move(found->second);
  // Erased before the expiry check, so an expired ticket is also gone after one try. A ticket
  // issued at 100 expires at 160 and fails from 160 on.
  tickets_.erase(found);
  if (entry.expires <= now) return std::nullopt;
  return entry.caller;
}

void TicketBook::void_devices(const std::vector<std::string>& device_ids) {
  std::lock_guard lock(mutex_);
  std::erase_if(tickets_, [&device_ids](const auto& item) {
    return std::ranges::find(device_ids, item.second.caller.device_id) != device_ids.end();
  });
}

void TicketBook::sweep(std::int64_t now) {
  std::erase_if(tickets_, [now](const auto& item) { return item.second.expires <= now; });
}

}  // namespace tavu::service::realtime
