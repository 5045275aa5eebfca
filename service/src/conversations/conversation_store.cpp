/*
 * Creates, lists and loads conversations as one member sees them. open_direct, open_saved and
 * create_group insert the conversation and its members in one transaction, then build the result
 * with load. load gathers the conversation row, the reader's settings and request state, the
 * members, every member device key, unread counts and, where the service can read the messages, a
 * preview of the latest one. Direct and saved conversations are found again by pair_key, so
 * opening one twice returns the same row. The remaining methods wrap membership, block and privacy
 * checks in one transaction each.
 */
#include "conversations/conversation_store.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <set>

#include "auth/secrets.h"
#include "conversations/member_state.h"
#include "conversations/membership.h"
#include "conversations/message_preview.h"
#include "conversations/user_identity.h"
#include "messages/message.h"
#include "messages/times.h"
#include "social/privacy.h"
#include "social/relations.h"
#include "util/visible_name.h"

namespace tavu::service {
namespace {

bool user_exists(Transaction& tx, const std::string& user_id) {
  auto statement = tx.prepare("SELECT 1 FROM users WHERE id = ?1");
  statement.bind(1, user_id);
  return statement.step();
}

Failure user_not_found() { return {404, "user_not_found", "No such user."}; }

// load orders members by joined_at and then user_id, so members added with the same `now` appear
// in id order.
void add_member(Transaction& tx, const std::string& conversation_id, const std::string& user_id,
                const char* role, std::int64_t now) {
  tx.prepare(
        "INSERT INTO conversation_members (conversation_id, user_id, role, joined_at) "
        "VALUES (?1, ?2, ?3, ?4)")
      .bind(1, conversation_id)
      .bind(2, user_id)
      .bind(3, role)
      .bind(4, now)
      .run();
}

// pair_key is left null for groups; only direct, secret and saved conversations are found again by
// it.
void insert_conversation(Transaction& tx, const std::string& id, const char* kind,
                         const std::string& title, bool encrypted,
                         const std::optional<std::string>& pair_key, const std::string& creator,
                         std::int64_t now) {
  tx.prepare(
        "INSERT INTO conversations (id, kind, title, encrypted, pair_key, created_by, "
        "created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)")
      .bind(1, id)
      .bind(2, kind)
      .bind(3, title)
      .bind(4, encrypted ? 1 : 0)
      .bind_optional(5, pair_key)
      .bind(6, creator)
      .bind(7, now)
      .run();
}

// caps is a JSON array of strings. The parse is non-throwing, so malformed text or a non-array
// gives false. For example, ["tsv2"] gives true and "tsv2" gives false.
bool has_v2(const std::string& caps_json) {
  if (caps_json.empty()) return false;
  const auto caps = nlohmann::json::parse(caps_json, nullptr, false);
  if (!caps.is_array()) return false;
  return std::ranges::find(caps, nlohmann::json("tsv2")) != caps.end();
}

}  // namespace

ConversationStore::ConversationStore(Database& database, const Clock& clock)
    : database_(database), clock_(clock) {}

Result<ConversationStore::Opened> ConversationStore::open_direct(const std::string& user_id,
                                                                 const std::string& peer_id,
                                                                 bool secret) {
  // Refused before any transaction opens; a saved conversation goes through open_saved instead.
  if (peer_id == user_id) {
    return bad_request("A one-to-one conversation needs another user.", "invalid_user");
  }
  // The smaller id always comes first, so ("b","a") and ("a","b") both give "direct:a:b"; the
  // secret pair gets its own key, "secret:a:b".
  const char* kind = secret ? "secret" : "direct";
  // One conversation of each type per pair, whoever opens it first.
  const auto pair_key =
      std::string(kind) + ":" + std::min(user_id, peer_id) + ":" + std::max(user_id, peer_id);
  Transaction tx(database_);
  // An unknown peer is a 404 before any lookup or insert.
  if (!user_exists(tx, peer_id)) return user_not_found();
  std::string id;
  bool created = false;
  {
    auto existing = tx.prepare("SELECT id FROM conversations WHERE pair_key = ?1");
    existing.bind(1, pair_key);
    if (existing.step()) id = existing.text(0);
  }
  // Only a missing pair key creates the conversation; `created` tells the caller whether this call
  // made it. encrypted is stored as 0 even for a secret kind, since end_to_end reads the kind.
  if (id.empty()) {
    id = new_id();
    created = true;
    // Milliseconds built from the clock's seconds, so this value is always a multiple of 1000.
    const auto now = clock_.now_seconds() * 1000;
    insert_conversation(tx, id, kind, "", false, pair_key, user_id, now);
    add_member(tx, id, user_id, "member", now);
    add_member(tx, id, peer_id, "member", now);
  }
  auto conversation = load(tx, user_id, id);
  tx.commit();
  return Opened{std::move(conversation), created};
}

// A saved conversation is a one-member "direct" row; load recognises it as saved when its pair_key
// is "saved:" followed by its creator.
Conversation ConversationStore::open_saved(const std::string& user_id) {
  // The pair key makes it once per user, however often it is asked for.
  const auto pair_key = "saved:" + user_id;
  Transaction tx(database_);
  std::string id;
  {
    auto existing = tx.prepare("SELECT id FROM conversations WHERE pair_key = ?1");
    existing.bind(1, pair_key);
    if (existing.step()) id = existing.text(0);
  }
  if (id.empty()) {
    id = new_id();
    const auto now = clock_.now_seconds() * 1000;
    insert_conversation(tx, id, "direct", "", false, pair_key, user_id, now);
    add_member(tx, id, user_id, "member", now);
  }
  auto conversation = load(tx, user_id, id);
  tx.commit();
  return conversation;
}

Result<Conversation> ConversationStore::create_group(const std::string& creator_id,
                                                     const std::string& title,
                                                     const std::vector<std::string>& invitee_ids,
                                                     bool encrypted) {
  // visible_name gives the cleaned title, or nothing when the title breaks the rules the error
  // text states.
  const auto name = visible_name(title, kMaxTitle);
  if (!name) {
    return bad_request(
        "A group title has 1 to 128 characters, one of them visible, and no control or "
        "text-direction characters.",
        "invalid_title");
  }
  // The set drops duplicates and the creator. For example, [b, a, b, creator] becomes {a, b}, and
  // the limit check counts 2.
  std::set<std::string> invitees(invitee_ids.begin(), invitee_ids.end());
  invitees.erase(creator_id);
  if (invitees.size() > kMaxGroupInvitees) {
    return bad_request("A group starts with at most 256 other members.", "too_many_members");
  }
  Transaction tx(database_);
  // Every invitee is checked before any insert runs, so a refusal returns before a row is written.
  for (const auto& invitee : invitees) {
    if (!user_exists(tx, invitee)) return user_not_found();
    // The same answer for a block and a choice, so that neither shows which it was.
    if (!::tavu::service::admits(tx, invitee, creator_id, Guarded::group_invites)) {
      return Failure{403, "group_invite_refused",
                     "Someone you named does not accept group invites from you."};
    }
  }
  const auto id = new_id();
  const auto now = clock_.now_seconds() * 1000;
  insert_conversation(tx, id, "group", *name, encrypted, std::nullopt, creator_id, now);
  // The creator is the only admin; invitees join as members.
  add_member(tx, id, creator_id, "admin", now);
  for (const auto& invitee : invitees) add_member(tx, id, invitee, "member", now);
  accept_invitees(tx, id, creator_id, {invitees.begin(), invitees.end()});
  auto conversation = load(tx, creator_id, id);
  tx.commit();
  return conversation;
}

// Hides chats that not_blocked_chat_sql leaves out. Conversations are ordered by latest message,
// or by creation when they have none, with id breaking ties, and each is loaded inside the same
// transaction.
std::vector<Conversation> ConversationStore::list(const std::string& user_id) {
  Transaction tx(database_);
  std::vector<std::string> ids;
  {
    auto statement = tx.prepare(
        "SELECT c.id FROM conversations c JOIN conversation_members m ON m.conversation_id = "
        "c.id WHERE m.user_id = ?1 AND " +
        not_blocked_chat_sql() +
        " ORDER BY COALESCE(c.last_message_at, c.created_at) DESC, "
        "c.id");
    statement.bind(1, user_id);
    while (statement.step()) ids.push_back(statement.text(0));
  }
  std::vector<Conversation> conversations;
  conversations.reserve(ids.size());
  for (const auto& id : ids) conversations.push_back(load(tx, user_id, id));
  tx.commit();
  return conversations;
}

Result<Conversation> ConversationStore::get(const std::string& user_id,
                                            const std::string& conversation_id) {
  Transaction tx(database_);
  // A conversation the user is not in gets the same 404 as one that does not exist.
  if (!member_role(tx, conversation_id, user_id)) return conversation_not_found();
  auto conversation = load(tx, user_id, conversation_id);
  tx.commit();
  return conversation;
}

std::vector<std::string> ConversationStore::member_ids(const std::string& conversation_id) {
  Transaction tx(database_);
  auto ids = ::tavu::service::member_ids(tx, conversation_id);
  tx.commit();
  return ids;
}

bool ConversationStore::chat_blocked(const std::string& conversation_id,
                                     const std::string& user_id) {
  Transaction tx(database_);
  return ::tavu::service::chat_blocked(tx, conversation_id, user_id);
}

bool ConversationStore::admits(const std::string& owner, const std::string& viewer, Guarded what) {
  Transaction tx(database_);
  return ::tavu::service::admits(tx, owner, viewer, what);
}

// Splits the users from accepted_by by whether the user's last-seen setting admits each of them.
ConversationStore::PresenceFollowers ConversationStore::presence_followers(
    const std::string& user_id) {
  Transaction tx(database_);
  PresenceFollowers followers;
  for (auto& follower : accepted_by(tx, user_id)) {
    auto& side = ::tavu::service::admits(tx, user_id, follower, Guarded::last_seen)
                     ? followers.shown
                     : followers.hidden;
    side.push_back(std::move(follower));
  }
  return followers;
}

// Throws when the row is missing; every caller here has just found or created the conversation, or
// has checked membership.
Conversation ConversationStore::load(Transaction& tx, const std::string& user_id,
                                     const std::string& conversation_id) {
  Conversation conversation;
  conversation.id = conversation_id;
  {
    auto row = tx.prepare(
        "SELECT kind, title, encrypted, created_at, last_seq, last_message_at, description, "
        "disappear_sec, pair_key IS NOT NULL AND pair_key = 'saved:' || created_by FROM "
        "conversations WHERE id = ?1");
    row.bind(1, conversation_id);
    if (!row.step()) throw std::runtime_error("conversation vanished: " + conversation_id);
    conversation.kind = row.text(0);
    conversation.title = row.text(1);
    conversation.encrypted = row.integer(2) != 0;
    conversation.created_at = row.integer(3);
    conversation.last_seq = row.integer(4);
    conversation.last_message_at = row.optional_integer(5);
    conversation.description = row.text(6);
    conversation.disappear_sec = row.integer(7);
    conversation.saved = row.integer(8) != 0;
  }
  conversation.settings = read_settings(tx, conversation_id, user_id);
  conversation.is_request = is_request(tx, conversation_id, user_id);
  std::int64_t my_read_seq = 0;
  std::string my_username;
  {
    auto rows = tx.prepare("SELECT m.user_id, u.username, u.display_name, m.role, m.read_seq, " +
                           user_identity_sql("m.user_id") +
                           " FROM conversation_members m JOIN users u ON u.id = m.user_id WHERE "
                           "m.conversation_id = ?1 ORDER BY m.joined_at, m.user_id");
    rows.bind(1, conversation_id);
    while (rows.step()) {
      // Column 5, the identity key, comes before role and read_seq, matching the field order of
      // Member.
      Member member{rows.text(0),          rows.text(1), rows.text(2),
                    rows.optional_text(5), rows.text(3), rows.integer(4)};
      // The reader's own row supplies the role, the read position and the username used for
      // mention counts; my_role stays empty if the reader is not a member.
      if (member.user_id == user_id) {
        conversation.my_role = member.role;
        my_read_seq = member.read_seq;
        my_username = member.username;
      }
      conversation.members.push_back(std::move(member));
    }
  }
  {
    // One key per device of every member that has an identity key, taking device_keys over the
    // devices column. A device counts as live when it has a device_tokens row. Keys are ordered
    // like the members, then by device age.
    auto rows = tx.prepare(
        "SELECT d.user_id, d.id, COALESCE(k.identity_pubkey, d.identity_pubkey), "
        "COALESCE(k.caps, ''), EXISTS (SELECT 1 FROM device_tokens t WHERE t.device_id = d.id), "
        "d.platform, d.created_at FROM conversation_members m JOIN devices d ON "
        "d.user_id = m.user_id LEFT JOIN device_keys k ON k.device_id = d.id WHERE "
        "m.conversation_id = ?1 AND COALESCE(k.identity_pubkey, d.identity_pubkey) IS NOT NULL "
        "ORDER BY m.joined_at, m.user_id, d.created_at, d.id");
    rows.bind(1, conversation_id);
    while (rows.step()) {
      conversation.seal_keys.push_back({rows.text(0), rows.text(1), rows.text(2),
                                        rows.integer(4) != 0, has_v2(rows.text(3)), rows.text(5),
                                        rows.integer(6)});
    }
  }
  const auto now = now_millis(clock_);
  // Unread messages are counted after the larger of the read and cleared positions. For example,
  // read_seq 10 and cleared_seq 15 count from 16, so cleared messages never show as unread.
  const UnreadScope unread{conversation_id, user_id,
                           std::max(my_read_seq, conversation.settings.cleared_seq), now};
  conversation.unread = count_unread(tx, unread);
  // Mentions are counted only when something is unread and the service can read the bodies;
  // otherwise the count stays 0.
  if (conversation.unread > 0 && !conversation.end_to_end()) {
    conversation.unread_mentions = count_unread_mentions(tx, unread, my_username);
  }
  // The unread mark shows at least one unread message: 0 becomes 1, while 3 stays 3.
  if (conversation.settings.marked_unread) {
    conversation.unread = std::max<std::int64_t>(conversation.unread, 1);
  }
  // Takes the newest served message past cleared_seq that is not a meta kind; served_condition
  // uses parameters 2 and 3, bound here to cleared_seq and now.
  if (!conversation.end_to_end()) {
    auto latest = tx.prepare(
        "SELECT kind, body, deleted_at IS NOT NULL FROM messages WHERE "
        "conversation_id = ?1 AND " +
        served_condition(2, 3) + " AND kind NOT IN " + meta_kinds_sql() +
        " ORDER BY seq DESC LIMIT 1");
    latest.bind(1, conversation_id).bind(2, conversation.settings.cleared_seq).bind(3, now);
    if (latest.step()) {
      conversation.last_message_preview =
          message_preview(latest.text(0), latest.text(1), latest.integer(2) != 0);
    }
  }
  return conversation;
}

}  // namespace tavu::service
