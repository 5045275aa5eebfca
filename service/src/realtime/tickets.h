#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "auth/caller.h"
#include "util/clock.h"

namespace tavu::service::realtime {

// Short-lived, single-use tickets that open the realtime socket, so the access token need not
// travel in the socket's address or subprotocol.
class TicketBook {
 public:
  static constexpr std::int64_t kLifetimeSeconds = 60;

  explicit TicketBook(const Clock& clock) : clock_(clock) {}

  [[nodiscard]] std::string issue(const Caller& caller);
  // The ticket's owner, once: a redeemed, unknown or expired ticket gives nothing.
  [[nodiscard]] std::optional<Caller> redeem(const std::string& ticket);
  // Voids the unused tickets of devices whose session ended.
  void void_devices(const std::vector<std::string>& device_ids);

 private:
  struct Entry {
    Caller caller;
    std::int64_t expires = 0;
  };
  void sweep(std::int64_t now);

  const Clock& clock_;
  std::mutex mutex_;
  std::unordered_map<std::string, Entry> tickets_;
};

}  // namespace tavu::service::realtime
