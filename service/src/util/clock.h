#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

namespace tavu::service {

// Wall clock with an adjustable offset, so test hooks can move time for expiry checks.
class Clock {
 public:
  [[nodiscard]] std::int64_t now_seconds() const;
  [[nodiscard]] std::int64_t offset_seconds() const { return offset_.load(); }
  void advance(std::int64_t seconds) { offset_ += seconds; }

 private:
  std::atomic<std::int64_t> offset_{0};
};

// ISO-8601 in UTC, the form service records carry.
std::string iso8601(std::int64_t unix_seconds);

}  // namespace tavu::service
