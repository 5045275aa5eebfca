#pragma once

#include <cstdint>
#include <string>

#include "conversations/conversation.h"
#include "store/database.h"

namespace tavu::service {

// Per-member state read and changed inside the caller's transaction, so that the message
// store and the conversation store see one state.

// The member's settings; defaults when the member never changed any.
[[nodiscard]] MemberSettings read_settings(Transaction& tx, const std::string& conversation_id,
                                           const std::string& user_id);
// Makes sure the member has a settings row to update.
void ensure_settings(Transaction& tx, const std::string& conversation_id,
                     const std::string& user_id);
// Reading clears the member's unread mark.
void clear_unread_mark(Transaction& tx, const std::string& conversation_id,
                       const std::string& user_id);

// The SQL condition on `messages` for what a member is still served: after the member's clear
// mark (parameter `cleared`) and not expired at the time of parameter `now` (milliseconds).
[[nodiscard]] std::string served_condition(int cleared, int now);

// A one-to-one conversation the other user opened waits as a request until the member accepts
// it or writes in it, unless the two already share a conversation the member took part in:
// a group, or a one-to-one the member opened, accepted or wrote in.
[[nodiscard]] bool is_request(Transaction& tx, const std::string& conversation_id,
                              const std::string& user_id);

}  // namespace tavu::service
