/*
 * Counts requests per key in fixed windows under one mutex: a key's window restarts once it has
 * ended, and ended windows are swept only after the table reaches kSweepAt entries.
 */
#include "http/rate_limiter.h"

namespace tavu::service {

std::optional<std::int64_t> RateLimiter::hit(const std::string& key, RateLimit limit,
                                             std::int64_t now) {
  std::lock_guard lock(mutex_);
  if (windows_.size() >= kSweepAt) {
    std::erase_if(windows_, [now](const auto& entry) { return entry.second.ends <= now; });
  }
  auto& window = windows_[key];
  // Example: with 5 requests per 60 s and the first hit at now = 100, the window ends at 160; the
  // sixth hit at 130 returns 30.
  if (window.ends <= now) window = {now + limit.window_seconds, 0};
  if (window.count >= limit.requests) return window.ends - now;
  ++window.count;
  return std::nullopt;
}

void RateLimiter::clear() {
  std::lock_guard lock(mutex_);
  windows_.clear();
}

}  // namespace tavu::service
