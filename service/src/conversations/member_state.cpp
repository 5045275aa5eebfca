#include "conversations/member_state.h"

#include <algorithm>

#include "messages/message.h"
#include "social/relations.h"

namespace tavu::service {
namespace {

// Selects `what` from the unread messages of ?1 (conversation) for ?2 (member) after ?3
// (seq) at ?4 (now), narrowed by `narrower`.
std::string unread_sql(std::string_view what, std::string_view narrower) {
  return "SELECT " + std::string(what) +
         " FROM messages WHERE conversation_id = ?1 AND sender_id != ?2 AND " +
         served_condition(3, 4) + " AND deleted_at IS NULL AND kind NOT IN " + meta_kinds_sql() +
         std::string(narrower);
}

void bind_scope(Statement& statement, const UnreadScope& scope) {
  statement.bind(1, scope.conversation_id)
      .bind(2, scope.user_id)
      .bind(3, scope.after_seq)
      .bind(4, scope.now);
}

bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string took_part_sql() {
  return "(c.created_by = ?1 OR EXISTS (SELECT 1 FROM conversation_settings s WHERE "
         "s.conversation_id = c.id AND s.user_id = ?1 AND s.accepted = 1) OR EXISTS (SELECT 1 FROM "
         "messages x WHERE x.conversation_id = c.id AND x.sender_id = ?1))";
}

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
  settings.pinned_at = row.optional_integer(2);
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

std::int64_t count_unread(Transaction& tx, const UnreadScope& scope) {
  auto count = tx.prepare(unread_sql("count(*)", ""));
  bind_scope(count, scope);
  return count.step() ? count.integer(0) : 0;
}

std::int64_t count_unread_mentions(Transaction& tx, const UnreadScope& scope,
                                   std::string_view username) {
  // LIKE ignores ASCII case and leaves only the bodies holding "@name" for the exact check.
  auto rows = tx.prepare(unread_sql("body", " AND kind = 'text' AND body LIKE ?5 ESCAPE '\\'"));
  bind_scope(rows, scope);
  rows.bind(5, "%@" + like_literal(username) + "%");
  std::int64_t count = 0;
  while (rows.step()) {
    if (mentions(rows.text(0), username)) ++count;
  }
  return count;
}

bool mentions(std::string_view body, std::string_view username) {
  if (username.empty()) return false;
  const auto same_letter = [](char a, char b) { return ascii_lower(a) == ascii_lower(b); };
  for (auto at = body.find('@'); at != std::string_view::npos; at = body.find('@', at + 1)) {
    if (at > 0 && is_name_char(body[at - 1])) continue;
    const auto name = body.substr(at + 1, username.size());
    if (!std::ranges::equal(name, username, same_letter)) continue;
    const auto end = at + 1 + username.size();
    if (end < body.size() && is_name_char(body[end])) continue;
    return true;
  }
  return false;
}

bool is_request(Transaction& tx, const std::string& conversation_id, const std::string& user_id) {
  std::string peer;
  {
    auto row = tx.prepare("SELECT " + took_part_sql() +
                          ", c.kind = 'group', (SELECT m.user_id FROM conversation_members m WHERE "
                          "m.conversation_id = c.id AND m.user_id != ?1) FROM conversations c "
                          "WHERE c.id = ?2");
    row.bind(1, user_id).bind(2, conversation_id);
    if (!row.step() || row.integer(0) != 0) return false;
    if (row.integer(1) != 0) return true;
    // A conversation without another member is the member's own saved messages.
    if (row.is_null(2)) return false;
    peer = row.text(2);
  }
  return !accepts(tx, user_id, peer);
}

void accept_invitees(Transaction& tx, const std::string& conversation_id,
                     const std::string& maker_id, const std::vector<std::string>& invitee_ids) {
  for (const auto& invitee : invitee_ids) {
    if (!accepts(tx, invitee, maker_id)) continue;
    tx.prepare(
          "INSERT INTO conversation_settings (conversation_id, user_id, accepted) VALUES (?1, "
          "?2, 1) ON CONFLICT DO UPDATE SET accepted = 1")
        .bind(1, conversation_id)
        .bind(2, invitee)
        .run();
  }
}

}  // namespace tavu::service
