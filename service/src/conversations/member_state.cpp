#include "conversations/member_state.h"

namespace tavu::service {
namespace {

// The member took part in conversation `conv`: opened it, accepted it or wrote in it.
constexpr const char* kTookPartSql =
    "(c.created_by = ?1 OR EXISTS (SELECT 1 FROM conversation_settings s WHERE "
    "s.conversation_id = c.id AND s.user_id = ?1 AND s.accepted = 1) OR EXISTS (SELECT 1 FROM "
    "messages x WHERE x.conversation_id = c.id AND x.sender_id = ?1))";

}  // namespace

MemberSettings read_settings(Transaction& tx, const std::string& conversation_id,
                             const std::string& user_id) {
  auto row = tx.prepare(
      "SELECT muted, archived, pinned_at, marked_unread, theme, cleared_seq, accepted FROM "
      "conversation_settings WHERE conversation_id = ?1 AND user_id = ?2");
  row.bind(1, conversation_id).bind(2, user_id);
  MemberSettings settings;
  if (!row.step()) return settings;
  settings.muted = row.integer(0) != 0;
  settings.archived = row.integer(1) != 0;
  if (!row.is_null(2)) settings.pinned_at = row.integer(2);
  settings.marked_unread = row.integer(3) != 0;
  settings.theme = row.text(4);
  settings.cleared_seq = row.integer(5);
  settings.accepted = row.integer(6) != 0;
  return settings;
}

void ensure_settings(Transaction& tx, const std::string& conversation_id,
                     const std::string& user_id) {
  tx.prepare(
        "INSERT INTO conversation_settings (conversation_id, user_id) VALUES (?1, ?2) "
        "ON CONFLICT DO NOTHING")
      .bind(1, conversation_id)
      .bind(2, user_id)
      .run();
}

void clear_unread_mark(Transaction& tx, const std::string& conversation_id,
                       const std::string& user_id) {
  tx.prepare(
        "UPDATE conversation_settings SET marked_unread = 0 WHERE conversation_id = ?1 AND "
        "user_id = ?2 AND marked_unread = 1")
      .bind(1, conversation_id)
      .bind(2, user_id)
      .run();
}

std::string served_condition(int cleared, int now) {
  return "seq > ?" + std::to_string(cleared) + " AND (expires_at IS NULL OR expires_at > ?" +
         std::to_string(now) + ")";
}

bool is_request(Transaction& tx, const std::string& conversation_id, const std::string& user_id) {
  std::string peer;
  {
    auto row = tx.prepare(std::string("SELECT c.kind = 'group' OR ") + kTookPartSql +
                          ", (SELECT m.user_id FROM conversation_members m WHERE "
                          "m.conversation_id = c.id AND m.user_id != ?1) FROM conversations c "
                          "WHERE c.id = ?2");
    row.bind(1, user_id).bind(2, conversation_id);
    // A conversation without another member is the member's own saved messages.
    if (!row.step() || row.integer(0) != 0 || row.is_null(1)) return false;
    peer = row.text(1);
  }
  auto shared = tx.prepare(
      std::string("SELECT 1 FROM conversations c JOIN conversation_members mine ON "
                  "mine.conversation_id = c.id AND mine.user_id = ?1 JOIN conversation_members "
                  "theirs ON theirs.conversation_id = c.id AND theirs.user_id = ?2 WHERE c.id != "
                  "?3 AND (c.kind = 'group' OR ") +
      kTookPartSql + ") LIMIT 1");
  shared.bind(1, user_id).bind(2, peer).bind(3, conversation_id);
  return !shared.step();
}

}  // namespace tavu::service
