#include "conversations/draft_store.h"

#include "conversations/membership.h"
#include "conversations/text_limits.h"

namespace tavu::service {

DraftStore::DraftStore(Database& database, const Clock& clock)
    : database_(database), clock_(clock) {}

Status DraftStore::put(const std::string& user_id, const std::string& conversation_id,
                       const std::string& body) {
  Transaction tx(database_);
  if (!member_role(tx, conversation_id, user_id)) return conversation_not_found();
  {
    auto kind = tx.prepare("SELECT kind = 'secret' OR encrypted FROM conversations WHERE id = ?1");
    kind.bind(1, conversation_id);
    if (kind.step() && kind.integer(0) != 0) {
      return bad_request("End-to-end encrypted conversations keep their drafts on the device.",
                         "encrypted_conversation");
    }
  }
  if (body.empty()) {
    tx.prepare("DELETE FROM drafts WHERE user_id = ?1 AND conversation_id = ?2")
        .bind(1, user_id)
        .bind(2, conversation_id)
        .run();
  } else {
    tx.prepare(
          "INSERT INTO drafts (user_id, conversation_id, body, updated_at) VALUES (?1, ?2, ?3, "
          "?4) ON CONFLICT (user_id, conversation_id) DO UPDATE SET body = excluded.body, "
          "updated_at = excluded.updated_at")
        .bind(1, user_id)
        .bind(2, conversation_id)
        .bind(3, cut_code_points(body, kMaxCharacters))
        .bind(4, clock_.now_seconds())
        .run();
  }
  tx.commit();
  return Done{};
}

std::vector<Draft> DraftStore::list(const std::string& user_id) {
  Transaction tx(database_);
  auto rows = tx.prepare(
      "SELECT d.conversation_id, d.body FROM drafts d JOIN conversation_members m ON "
      "m.conversation_id = d.conversation_id AND m.user_id = d.user_id WHERE d.user_id = ?1 "
      "ORDER BY d.updated_at DESC, d.conversation_id");
  rows.bind(1, user_id);
  std::vector<Draft> drafts;
  while (rows.step()) drafts.push_back({rows.text(0), rows.text(1)});
  return drafts;
}

}  // namespace tavu::service
