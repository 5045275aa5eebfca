#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace tavu::service {

struct RateLimit {
  std::int64_t requests = 0;
  std::int64_t window_seconds = 0;
};

// Fixed-window counters per key (route and caller). Memory stays bounded: ended windows are
// swept once the table grows.
class RateLimiter {
 public:
  // Counts one request; over the limit, returns the seconds until the window ends.
  std::optional<std::int64_t> hit(const std::string& key, RateLimit limit, std::int64_t now);
  // Forgets every window (a test hook, so suites that sign up many users start afresh).
  void clear();

 private:
  struct Window {
    std::int64_t ends = 0;
    std::int64_t count = 0;
  };
  static constexpr std::size_t kSweepAt = 50000;
  std::mutex mutex_;
  std::unordered_map<std::string, Window> windows_;
};

}  // namespace tavu::service
