/*
 * Handles the send, read, delete and typing frames by calling the message and conversation stores,
 * then fanning the results out to members' sockets through the connection registry. Each handler
 * returns an Answer to the sender. It is empty when nothing goes back, an error frame when the
 * payload cannot be read or a store call fails, and msg.ok for a stored send. publish sends
 * msg.new and, when another member was reached, records delivery and tells the sender. A test
 * fault can make a send store the message and publish it while skipping the sender's socket, then
 * drop that socket.
 */
#include "realtime/message_relay.h"

#include <algorithm>

#include "conversations/membership.h"
#include "realtime/server_frames.h"
#include "social/relations.h"

namespace tavu::service::realtime {
namespace {

using namespace ::tavu::realtime;

Answer refuse(const std::string& frame_id, const Failure& failure) {
  // Status 500 and above, and 429, are flagged retryable. Others, such as a 400, are not, so the
  // client learns whether resending could help.
  const bool retryable = failure.status >= 500 || failure.status == 429;
  return {{error_frame(frame_id, failure.code, failure.message, retryable)}, false};
}

Answer unreadable(const std::string& frame_id) {
  return refuse(frame_id, bad_request("The frame's fields could not be read.", "invalid_message"));
}

Caller caller_of(const ConnectionInfo& connection) {
  return {connection.user_id, connection.device_id};
}

}  // namespace

MessageRelay::MessageRelay(ConversationStore& conversations, MessageStore& messages,
                           ConnectionRegistry& connections, FaultInjector* faults)
    : conversations_(conversations),
      messages_(messages),
      connections_(connections),
      faults_(faults) {}

Answer MessageRelay::on_send(const ConnectionInfo& connection, const DecodedFrame& frame) {
  const auto& client_id = frame.envelope.id();
  const auto payload = payload_as<MsgSend>(frame);
  if (!payload) return unreadable(client_id);
  // An empty kind defaults to "text", and the frame's own id goes into the draft as its client id.
  NewMessage draft{payload->conversation_id(),
                   client_id,
                   payload->kind().empty() ? "text" : payload->kind(),
                   payload->body(),
                   payload->ciphertext(),
                   payload->reply_to(),
                   payload->ratchet_header()};
  auto stored = messages_.send(caller_of(connection), draft);
  if (!stored) return refuse(client_id, stored.failure());
  // A repeat is answered as the first time and reaches nobody else again.
  if (stored->duplicate) return {{msg_ok_frame(stored->message)}, false};
  // Under the drop fault, every member socket except this one gets msg.new and nothing is written
  // back. The client's message is stored, but the client never sees its msg.ok.
  if (drop_after_store()) {
    publish(stored->message, connection.id);
    return {{}, true};
  }
  // The answer is written before the fan-out reaches this socket's queue.
  publish(stored->message);
  return {{msg_ok_frame(stored->message)}, false};
}

Answer MessageRelay::on_read(const ConnectionInfo& connection, const DecodedFrame& frame) {
  const auto& frame_id = frame.envelope.id();
  const auto payload = payload_as<MsgRead>(frame);
  // has_seq separates a missing seq from a zero one, and a read without a seq is rejected even
  // when the other fields parsed.
  if (!payload || !payload->has_seq()) return unreadable(frame_id);
  auto moved = messages_.mark_read(connection.user_id, payload->conversation_id(), payload->seq());
  if (!moved) return refuse(frame_id, moved.failure());
  // The inner optional is empty when the read mark did not move, and then nothing is sent.
  // Otherwise its value goes out in msg.read to every member socket except the reader's current
  // one.
  if (*moved) {
    connections_.deliver(conversations_.member_ids(payload->conversation_id()),
                         msg_read_frame(payload->conversation_id(), **moved, connection.user_id),
                         connection.id);
  }
  return {};
}

Answer MessageRelay::on_delete(const ConnectionInfo& connection, const DecodedFrame& frame) {
  const auto& frame_id = frame.envelope.id();
  const auto payload = payload_as<MsgDelete>(frame);
  if (!payload) return unreadable(frame_id);
  auto deleted =
      messages_.remove(caller_of(connection), payload->conversation_id(), payload->message_id());
  if (!deleted) return refuse(frame_id, deleted.failure());
  // Only a deletion that changed something is announced, and unlike a read, msg.deleted also
  // reaches the deleting socket.
  if (deleted->changed) {
    connections_.deliver(conversations_.member_ids(payload->conversation_id()),
                         msg_deleted_frame(deleted->message, connection.user_id));
  }
  return {};
}

Answer MessageRelay::on_typing(const ConnectionInfo& connection, const DecodedFrame& frame) {
  const auto& frame_id = frame.envelope.id();
  const auto payload = payload_as<Typing>(frame);
  if (!payload) return unreadable(frame_id);
  auto members = conversations_.member_ids(payload->conversation_id());
  const auto self = std::ranges::find(members, connection.user_id);
  // The search of the returned member list serves as both the membership check and the existence
  // check: a caller absent from it gets conversation-not-found.
  if (self == members.end()) return refuse(frame_id, conversation_not_found());
  if (conversations_.chat_blocked(payload->conversation_id(), connection.user_id)) {
    return refuse(frame_id, blocked_chat());
  }
  // Never echoed: the typist's own devices know.
  members.erase(self);
  connections_.deliver(members,
                       typing_frame(payload->conversation_id(), connection.user_id, payload->on()));
  return {};
}

void MessageRelay::publish(const Message& message, ConnectionId skip) {
  const auto members = conversations_.member_ids(message.conversation_id);
  auto reached = connections_.deliver(members, msg_new_frame(message), skip);
  // The sender's own sockets got msg.new but do not count as delivery. When the sender is the only
  // member online, `reached` ends up empty and no receipt goes out.
  reached.erase(message.sender_id);
  if (reached.empty()) return;
  // Every reached member is marked delivered, but the receipt sent to the sender names only the
  // first one in sorted order. For reached {"bo", "al"}, it names "al".
  messages_.mark_delivered(message.conversation_id, {reached.begin(), reached.end()}, message.seq);
  connections_.deliver({message.sender_id}, msg_delivered_frame(message, *reached.begin()));
}

bool MessageRelay::drop_after_store() {
  // Without an injector, as outside test mode, this never fires. A fault that is taken counts only
  // when it asks for a drop.
  if (faults_ == nullptr) return false;
  const auto fault = faults_->take("WS", std::string(kDropAfterStoreFault));
  return fault && fault->drop;
}

}  // namespace tavu::service::realtime
