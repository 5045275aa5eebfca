#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "store/database.h"
#include "util/result.h"

namespace tavu::service {

// How another user stands to a user: friends, a request pending either way, or nothing.
enum class Relation { none, friends, incoming, outgoing };
[[nodiscard]] std::string_view relation_name(Relation relation);

// The one rule on relations between users, read inside the caller's transaction so that every
// area sees one state. A block, either way, outweighs everything else.

[[nodiscard]] Relation relation_between(Transaction& tx, const std::string& user_id,
                                        const std::string& other_id);
// One of the two blocked the other.
[[nodiscard]] bool blocked_between(Transaction& tx, const std::string& a, const std::string& b);
// An SQL condition: no block either way between the user in parameter `user_param` ("?1") and
// the user in column `other_column`.
[[nodiscard]] std::string unblocked_sql(std::string_view user_param, std::string_view other_column);

// The conversation is a one-to-one chat between the user and someone blocked either way: no
// messages, typing or read receipts pass in it.
[[nodiscard]] bool chat_blocked(Transaction& tx, const std::string& conversation_id,
                                const std::string& user_id);
// An SQL condition on conversation `c`: not a one-to-one chat of the user ?1 with someone the user
// blocked. The blocker's list leaves those out until the block is lifted.
[[nodiscard]] std::string not_blocked_chat_sql();
[[nodiscard]] Failure blocked_chat();

// The user has accepted the other: they are friends, or share a conversation the user opened,
// accepted or wrote in; never across a block. Only those accepted follow the user's presence,
// and their one-to-one chats are no message requests.
[[nodiscard]] bool accepts(Transaction& tx, const std::string& user_id,
                           const std::string& other_id);
// Everyone the user has accepted.
[[nodiscard]] std::vector<std::string> accepted_by(Transaction& tx, const std::string& user_id);

}  // namespace tavu::service
