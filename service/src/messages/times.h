#pragma once

#include <cstdint>
#include <string>

#include "util/clock.h"

namespace tavu::service {

// Message times are kept in milliseconds: two messages in one second still order by time.
[[nodiscard]] std::int64_t now_millis(const Clock& clock);
// "2026-01-02T03:04:05.000Z"
[[nodiscard]] std::string iso8601_millis(std::int64_t unix_millis);

}  // namespace tavu::service
