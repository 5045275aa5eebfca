/*
 * `admit` checks both caps and raises the counts under the mutex. A Slot's destructor calls
 * `release`, which lowers them again and erases an address whose count reaches zero, so the map
 * holds only addresses with open connections.
 */
#include "http/connection_limiter.h"

namespace tavu::service {

std::unique_ptr<ConnectionLimiter::Slot> ConnectionLimiter::admit(const std::string& address) {
  std::lock_guard lock(mutex_);
  const auto found = by_address_.find(address);
  // `find` is used rather than `operator[]` so that a refused address leaves no zero entry behind.
  const std::size_t from_address = found == by_address_.end() ? 0 : found->second;
  // With per_address 2, a third concurrent connection from one address is refused until a slot
  // dies. Default limits of 0 admit nobody.
  if (open_ >= limits_.total || from_address >= limits_.per_address) return nullptr;
  ++by_address_[address];
  ++open_;
  return std::make_unique<Slot>(*this, address);
}

void ConnectionLimiter::release(const std::string& address) {
  std::lock_guard lock(mutex_);
  --open_;
  const auto found = by_address_.find(address);
  if (--found->second == 0) by_address_.erase(found);
}

}  // namespace tavu::service
