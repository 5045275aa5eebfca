/*
 * Builds the frames the service sends on its own: each function fills one message of the
 * ::tavu::realtime schema and hands it to encode_frame with a frame type and, where the frame
 * answers a client frame, that frame's id. Optional and empty fields are left unset rather than
 * written as defaults. Sequence numbers go out cast from signed to unsigned.
 */
#include "realtime/server_frames.h"

#include "messages/times.h"
#include "realtime/frame_codec.h"

namespace tavu::service::realtime {

// The pong carries the ping's id as its frame id and no body, so the client can pair it with its
// ping.
std::string pong_frame(std::string_view ping_id) { return encode_frame("pong", ping_id); }

std::string error_frame(std::string_view failed_frame_id, std::string_view code,
                        std::string_view message, bool retryable) {
  ::tavu::realtime::Error error;
  error.set_code(std::string(code));
  error.set_message(std::string(message));
  // Only a true value is written; a non-retryable error leaves the field unset.
  if (retryable) error.set_retryable(true);
  return encode_frame("error", failed_frame_id, &error);
}

std::string flood_wait_frame(std::int64_t retry_after_seconds) {
  ::tavu::realtime::FloodWait wait;
  wait.set_code("flood");
  // Clamped to at least one second: a computed wait of 0 or -3 goes out as 1, so the client always
  // pauses before sending again.
  wait.set_retry_after(
      static_cast<std::uint64_t>(retry_after_seconds < 1 ? 1 : retry_after_seconds));
  wait.set_message("Too many messages. Wait a moment before sending more.");
  return encode_frame("flood.wait", {}, &wait);
}

namespace {

std::uint64_t unsigned_seq(std::int64_t seq) { return static_cast<std::uint64_t>(seq); }

}  // namespace

std::string msg_ok_frame(const Message& message) {
  ::tavu::realtime::MsgOk ok;
  ok.set_message_id(message.id);
  ok.set_conversation_id(message.conversation_id);
  ok.set_seq(unsigned_seq(message.seq));
  ok.set_created_at(iso8601_millis(message.created_at));
  // The frame id is the client's own id for the message, so the sender matches this
  // acknowledgement to what it sent. created_at is an ISO 8601 string here, while msg.new carries
  // the number itself.
  return encode_frame("msg.ok", message.client_id, &ok);
}

std::string msg_new_frame(const Message& message) {
  ::tavu::realtime::MsgNew added;
  added.set_id(message.id);
  added.set_conversation_id(message.conversation_id);
  added.set_sender_id(message.sender_id);
  added.set_sender_device_id(message.sender_device_id);
  added.set_seq(unsigned_seq(message.seq));
  added.set_client_id(message.client_id);
  added.set_kind(message.kind);
  // Empty texts stay off the wire, as the encoders on both sides do.
  if (!message.body.empty()) added.set_body(message.body);
  if (!message.ciphertext.empty()) added.set_ciphertext(message.ciphertext);
  // created_at and expires_at go out as plain numbers, but deleted_at as an ISO 8601 string.
  added.set_created_at(static_cast<std::uint64_t>(message.created_at));
  if (!message.reply_to.empty()) added.set_reply_to(message.reply_to);
  if (!message.ratchet_header.empty()) added.set_ratchet_header(message.ratchet_header);
  if (message.deleted_at) added.set_deleted_at(iso8601_millis(*message.deleted_at));
  if (message.expires_at) added.set_expires_at(static_cast<std::uint64_t>(*message.expires_at));
  return encode_frame("msg.new", {}, &added);
}

std::string msg_delivered_frame(const Message& message, std::string_view recipient_id) {
  ::tavu::realtime::MsgDelivered delivered;
  delivered.set_conversation_id(message.conversation_id);
  delivered.set_message_id(message.id);
  delivered.set_seq(unsigned_seq(message.seq));
  delivered.set_user_id(std::string(recipient_id));
  return encode_frame("msg.delivered", {}, &delivered);
}

std::string msg_read_frame(std::string_view conversation_id, std::int64_t seq,
                           std::string_view reader_id) {
  ::tavu::realtime::MsgRead read;
  read.set_conversation_id(std::string(conversation_id));
  read.set_seq(unsigned_seq(seq));
  read.set_user_id(std::string(reader_id));
  return encode_frame("msg.read", {}, &read);
}

std::string msg_deleted_frame(const Message& message, std::string_view deleted_by) {
  ::tavu::realtime::MsgDeleted deleted;
  deleted.set_conversation_id(message.conversation_id);
  deleted.set_message_id(message.id);
  deleted.set_seq(unsigned_seq(message.seq));
  deleted.set_user_id(std::string(deleted_by));
  return encode_frame("msg.deleted", {}, &deleted);
}

std::string typing_frame(std::string_view conversation_id, std::string_view user_id, bool on) {
  ::tavu::realtime::Typing typing;
  typing.set_conversation_id(std::string(conversation_id));
  typing.set_user_id(std::string(user_id));
  if (on) typing.set_on(true);  // false is never written
  return encode_frame("typing", {}, &typing);
}

std::string presence_frame(std::string_view user_id, const ShownPresence& shown) {
  ::tavu::realtime::Presence presence;
  presence.set_user_id(std::string(user_id));
  // Only these two states are sent. last_seen and platform appear only when the ShownPresence
  // holds them, so what privacy hides is absent rather than empty.
  presence.set_state(shown.online ? "online" : "offline");
  if (shown.last_seen) presence.set_last_seen(iso8601_millis(*shown.last_seen));
  if (shown.platform) presence.set_platform(*shown.platform);
  return encode_frame("presence", {}, &presence);
}

// No body: the frame type alone tells the client to reload.
std::string friend_event_frame() { return encode_frame("friend.event"); }

}  // namespace tavu::service::realtime
