#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace tavu::service {

// Counts open connections in total and per client address. A connection holds its slot for as
// long as it lives; the limiter must outlive every slot.
class ConnectionLimiter {
 public:
  struct Limits {
    std::size_t total = 0;
    std::size_t per_address = 0;
  };

  class Slot {
   public:
    Slot(ConnectionLimiter& owner, std::string address)
        : owner_(owner), address_(std::move(address)) {}
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;
    ~Slot() { owner_.release(address_); }

   private:
    ConnectionLimiter& owner_;
    std::string address_;
  };

  explicit ConnectionLimiter(Limits limits) : limits_(limits) {}

  // A slot for a new connection from `address`, or nothing when either cap is reached.
  [[nodiscard]] std::unique_ptr<Slot> admit(const std::string& address);

 private:
  void release(const std::string& address);

  Limits limits_;
  std::mutex mutex_;
  std::size_t open_ = 0;
  std::unordered_map<std::string, std::size_t> by_address_;
};

}  // namespace tavu::service
