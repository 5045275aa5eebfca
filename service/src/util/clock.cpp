/*
 * Reads the wall clock shifted by an atomic offset, and formats Unix seconds as UTC text, e.g. 0
 * as 1970-01-01T00:00:00Z.
 */
#include "util/clock.h"

#include <ctime>

namespace tavu::service {

std::int64_t Clock::now_seconds() const {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  return std::chrono::duration_cast<std::chrono::seconds>(now).count() + offset_.load();
}

std::string iso8601(std::int64_t unix_seconds) {
  const std::time_t time = unix_seconds;
  std::tm parts{};
  gmtime_r(&time, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

}  // namespace tavu::service
