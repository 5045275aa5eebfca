#pragma once

#include <optional>
#include <string>
#include <vector>

#include "store/database.h"
#include "util/result.h"

namespace tavu::service {

// Who belongs to a conversation, read inside the caller's transaction so that a check and the
// write it guards see the same state.
[[nodiscard]] std::optional<std::string> member_role(Transaction& tx,
                                                     const std::string& conversation_id,
                                                     const std::string& user_id);
[[nodiscard]] std::vector<std::string> member_ids(Transaction& tx,
                                                  const std::string& conversation_id);

// The answer to a non-member: the conversation's existence is not revealed.
Failure conversation_not_found();

}  // namespace tavu::service
