#pragma once

#include "conversations/conversation_store.h"
#include "http/faults.h"
#include "messages/message_store.h"
#include "realtime/answer.h"
#include "realtime/connections.h"
#include "realtime/frame_codec.h"

namespace tavu::service::realtime {

// The message frames: stores what clients send and fans the results out to the members'
// sockets. Safe to call from every connection's strand.
class MessageRelay {
 public:
  // The test-hook path that drops a sender's socket after its message was stored.
  static constexpr std::string_view kDropAfterStoreFault = "ws:msg.send";

  // `faults` only in test mode.
  MessageRelay(ConversationStore& conversations, MessageStore& messages,
               ConnectionRegistry& connections, FaultInjector* faults);

  Answer on_send(const ConnectionInfo& connection, const DecodedFrame& frame);
  Answer on_read(const ConnectionInfo& connection, const DecodedFrame& frame);
  Answer on_delete(const ConnectionInfo& connection, const DecodedFrame& frame);
  Answer on_typing(const ConnectionInfo& connection, const DecodedFrame& frame);

  // "msg.new" to every socket of every member but `skip`, then the delivery receipt to the
  // sender's sockets when another member was reached.
  void publish(const Message& message, ConnectionId skip = 0);

 private:
  bool drop_after_store();

  ConversationStore& conversations_;
  MessageStore& messages_;
  ConnectionRegistry& connections_;
  FaultInjector* faults_;
};

}  // namespace tavu::service::realtime
