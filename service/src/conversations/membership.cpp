#include "conversations/membership.h"

namespace tavu::service {

Failure conversation_not_found() {
  return {404, "conversation_not_found", "No such conversation."};
}

std::optional<std::string> member_role(Transaction& tx, const std::string& conversation_id,
                                       const std::string& user_id) {
  auto statement = tx.prepare(
      "SELECT role FROM conversation_members WHERE conversation_id = ?1 AND user_id = ?2");
  statement.bind(1, conversation_id).bind(2, user_id);
  if (!statement.step()) return std::nullopt;
  return statement.text(0);
}

std::vector<std::string> member_ids(Transaction& tx, const std::string& conversation_id) {
  auto statement = tx.prepare(
      "SELECT user_id FROM conversation_members WHERE conversation_id = ?1 ORDER BY joined_at, "
      "user_id");
  statement.bind(1, conversation_id);
  std::vector<std::string> ids;
  while (statement.step()) ids.push_back(statement.text(0));
  return ids;
}

}  // namespace tavu::service
