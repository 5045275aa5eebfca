#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "messages/message.h"
#include "realtime/presence.h"

namespace tavu::service::realtime {

// The frames the service makes on its own, already encoded.
std::string pong_frame(std::string_view ping_id);
// `retryable` only for faults that may pass by themselves.
std::string error_frame(std::string_view failed_frame_id, std::string_view code,
                        std::string_view message, bool retryable);
std::string flood_wait_frame(std::int64_t retry_after_seconds);

// Message frames; times are milliseconds since 1970.
std::string msg_ok_frame(const Message& message);
std::string msg_new_frame(const Message& message);
std::string msg_delivered_frame(const Message& message, std::string_view recipient_id);
std::string msg_read_frame(std::string_view conversation_id, std::int64_t seq,
                           std::string_view reader_id);
std::string msg_deleted_frame(const Message& message, std::string_view deleted_by);
std::string typing_frame(std::string_view conversation_id, std::string_view user_id, bool on);
std::string presence_frame(std::string_view user_id, const ShownPresence& shown);
// The friend lists or blocks changed; the client reloads them.
std::string friend_event_frame();

}  // namespace tavu::service::realtime
