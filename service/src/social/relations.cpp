/*
 * Holds the relation rules that every area reads: the friendship and request state between two
 * users, blocks either way, and whom a user has accepted. Each check prepares its query on the
 * caller's transaction. unblocked_sql and the partner queries are reused as SQL pieces, so the
 * same block rule applies both here and in callers' own queries.
 */
#include "social/relations.h"

#include "conversations/member_state.h"

namespace tavu::service {
namespace {

// The other members of the conversations the user ?1 took part in.
std::string conversation_partners_sql() {
  // Two membership rows join each conversation: mine for ?1 and theirs for each other member, so a
  // group yields one row per other member. took_part_sql adds its condition after WHERE.
  return "SELECT theirs.user_id FROM conversations c JOIN conversation_members mine ON "
         "mine.conversation_id = c.id AND mine.user_id = ?1 JOIN conversation_members theirs ON "
         "theirs.conversation_id = c.id AND theirs.user_id != ?1 WHERE " +
         took_part_sql();
}

// Everyone the user ?1 accepted, blocks not yet applied.
std::string partners_sql() {
  // UNION drops duplicates, so someone who is both a friend and a chat partner appears once; the
  // column takes the name other from the first SELECT.
  return "SELECT friend_id AS other FROM friendships WHERE user_id = ?1 UNION " +
         conversation_partners_sql();
}

}  // namespace

// friends reads as "friend", the word RequestOutcome uses; none, and any value outside the enum,
// read as "none".
std::string_view relation_name(Relation relation) {
  switch (relation) {
    case Relation::friends:
      return "friend";
    case Relation::incoming:
      return "incoming";
    case Relation::outgoing:
      return "outgoing";
    case Relation::none:
      break;
  }
  return "none";
}

// The order of the tests sets precedence: a friendship wins over requests, and a request from
// other wins over one to other. Blocks are not consulted here.
Relation relation_between(Transaction& tx, const std::string& user_id,
                          const std::string& other_id) {
  auto row = tx.prepare(
      "SELECT EXISTS (SELECT 1 FROM friendships WHERE user_id = ?1 AND friend_id = ?2), EXISTS "
      "(SELECT 1 FROM friend_requests WHERE from_id = ?2 AND to_id = ?1), EXISTS (SELECT 1 FROM "
      "friend_requests WHERE from_id = ?1 AND to_id = ?2)");
  row.bind(1, user_id).bind(2, other_id);
  if (!row.step()) return Relation::none;
  if (row.integer(0) != 0) return Relation::friends;
  if (row.integer(1) != 0) return Relation::incoming;
  if (row.integer(2) != 0) return Relation::outgoing;
  return Relation::none;
}

// A row comes back only when b exists in users and a block runs either way, so an unknown b gives
// false.
bool blocked_between(Transaction& tx, const std::string& a, const std::string& b) {
  auto row =
      tx.prepare("SELECT 1 FROM users u WHERE u.id = ?2 AND NOT " + unblocked_sql("?1", "u.id"));
  row.bind(1, a).bind(2, b);
  return row.step();
}

std::string unblocked_sql(std::string_view user_param, std::string_view other_column) {
  const std::string user(user_param);
  const std::string other(other_column);
  return "NOT EXISTS (SELECT 1 FROM blocks bk WHERE (bk.blocker_id = " + user +
         " AND bk.blocked_id = " + other + ") OR (bk.blocker_id = " + other +
         " AND bk.blocked_id = " + user + "))";
}

// A group conversation never counts, and neither does an unknown id; in a one-to-one chat, any
// other member blocked either way makes the answer true.
bool chat_blocked(Transaction& tx, const std::string& conversation_id, const std::string& user_id) {
  auto row = tx.prepare(
      "SELECT 1 FROM conversations c JOIN conversation_members o ON o.conversation_id = c.id AND "
      "o.user_id != ?1 WHERE c.id = ?2 AND c.kind != 'group' AND NOT " +
      unblocked_sql("?1", "o.user_id"));
  row.bind(1, user_id).bind(2, conversation_id);
  return row.step();
}

// Only blocks made by ?1 count, so the blocked side still lists the chat; the caller's query must
// bind the alias c.
std::string not_blocked_chat_sql() {
  return "NOT (c.kind != 'group' AND EXISTS (SELECT 1 FROM conversation_members o JOIN blocks bk "
         "ON bk.blocker_id = ?1 AND bk.blocked_id = o.user_id WHERE o.conversation_id = c.id))";
}

Failure blocked_chat() {
  return {403, "blocked", "Messages cannot pass between these two people."};
}

// LIMIT 1 ends the search at the first match.
bool accepts(Transaction& tx, const std::string& user_id, const std::string& other_id) {
  auto row = tx.prepare("SELECT 1 FROM (" + partners_sql() + ") p WHERE p.other = ?2 AND " +
                        unblocked_sql("?1", "p.other") + " LIMIT 1");
  row.bind(1, user_id).bind(2, other_id);
  return row.step();
}

// Each id comes once, in no set order, because no ORDER BY is given.
std::vector<std::string> accepted_by(Transaction& tx, const std::string& user_id) {
  auto rows = tx.prepare("SELECT p.other FROM (" + partners_sql() + ") p WHERE " +
                         unblocked_sql("?1", "p.other"));
  rows.bind(1, user_id);
  std::vector<std::string> ids;
  while (rows.step()) ids.push_back(rows.text(0));
  return ids;
}

}  // namespace tavu::service
