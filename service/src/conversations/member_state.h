#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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

// The member's unread messages: the other members' non-deleted messages of shown kinds after
// `after_seq` (the later of the read and clear marks) that have not expired at `now`.
struct UnreadScope {
  std::string_view conversation_id;
  std::string_view user_id;
  std::int64_t after_seq = 0;
  std::int64_t now = 0;  // milliseconds
};
[[nodiscard]] std::int64_t count_unread(Transaction& tx, const UnreadScope& scope);
// The unread "text" messages whose body mentions the username; only meaningful where the
// service can read the bodies (not end-to-end encrypted).
[[nodiscard]] std::int64_t count_unread_mentions(Transaction& tx, const UnreadScope& scope,
                                                 std::string_view username);
// "@" and the username in any letter case, with no name character (a-z, 0-9, _) right before
// the "@" or right after the name: "mail@ali" and "@alice" do not mention "ali".
[[nodiscard]] bool mentions(std::string_view body, std::string_view username);

// An SQL condition: the user ?1 took part in conversation `c` (opened it, accepted it or
// wrote in it).
[[nodiscard]] std::string took_part_sql();

// A conversation someone else made waits as a request until the member accepts it or writes in
// it. A one-to-one chat is none either once the member has accepted the peer (`accepts`); a group
// is none when its maker was accepted by the member at the time (see `accept_invitees`).
[[nodiscard]] bool is_request(Transaction& tx, const std::string& conversation_id,
                              const std::string& user_id);

// The new group is no request for the invitees who have accepted its maker.
void accept_invitees(Transaction& tx, const std::string& conversation_id,
                     const std::string& maker_id, const std::vector<std::string>& invitee_ids);

}  // namespace tavu::service
