#pragma once

#include <string>
#include <string_view>

#include "http/rate_limiter.h"

namespace tavu::service::realtime {

// One budget per user for everything that posts, whichever way it comes: realtime frames other
// than pings (unreadable ones included) and REST message sends.
inline constexpr RateLimit kFloodLimit{60, 10};

[[nodiscard]] inline std::string flood_key(std::string_view user_id) {
  return "ws.flood:" + std::string(user_id);
}

}  // namespace tavu::service::realtime
