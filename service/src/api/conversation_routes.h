#pragma once

#include "api/services.h"
#include "conversations/conversation_store.h"
#include "http/router.h"
#include "messages/message_store.h"
#include "realtime/message_relay.h"

namespace tavu::service {

// /v1/conversations: opening one-to-one chats, making groups, the caller's list and one entry.
void add_conversation_routes(Router& router, Services& services, ConversationStore& conversations);
// /v1/conversations/{conv}/messages: pages and the REST send, fanned out like "msg.send".
void add_message_routes(Router& router, Services& services, MessageStore& messages,
                        realtime::MessageRelay& relay);

}  // namespace tavu::service
