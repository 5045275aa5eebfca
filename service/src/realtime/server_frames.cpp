#include "realtime/server_frames.h"

#include "realtime/frame_codec.h"

namespace tavu::service::realtime {

std::string pong_frame(std::string_view ping_id) { return encode_frame("pong", ping_id); }

std::string error_frame(std::string_view failed_frame_id, std::string_view code,
                        std::string_view message, bool retryable) {
  ::tavu::realtime::Error error;
  error.set_code(std::string(code));
  error.set_message(std::string(message));
  if (retryable) error.set_retryable(true);
  return encode_frame("error", failed_frame_id, &error);
}

std::string flood_wait_frame(std::int64_t retry_after_seconds) {
  ::tavu::realtime::FloodWait wait;
  wait.set_code("flood");
  wait.set_retry_after(
      static_cast<std::uint64_t>(retry_after_seconds < 1 ? 1 : retry_after_seconds));
  wait.set_message("Too many messages. Wait a moment before sending more.");
  return encode_frame("flood.wait", {}, &wait);
}

}  // namespace tavu::service::realtime
