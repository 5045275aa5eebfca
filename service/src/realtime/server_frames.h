#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tavu::service::realtime {

// The frames the service makes on its own, already encoded.
std::string pong_frame(std::string_view ping_id);
// `retryable` only for faults that may pass by themselves.
std::string error_frame(std::string_view failed_frame_id, std::string_view code,
                        std::string_view message, bool retryable);
std::string flood_wait_frame(std::int64_t retry_after_seconds);

}  // namespace tavu::service::realtime
