/*
 * Stores and reads conversation messages in SQLite, with each operation inside one Transaction.
 * send validates the draft and answers a repeated client id with the first stored message.
 * Otherwise it checks membership and blocking, takes the next seq from conversations.last_seq and
 * inserts the row. page and shared both go through read_page, which filters by the member's clear
 * mark and expiry via served_condition. mark_read and mark_delivered move per-member marks forward
 * only, and remove blanks a message's content for everyone instead of deleting its row.
 */
#include "messages/message_store.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "conversations/member_state.h"
#include "conversations/membership.h"
#include "messages/times.h"
#include "social/relations.h"
#include "util/encoding.h"
#include "util/uuid.h"

namespace tavu::service {
namespace {

// This column order is the index order read_message reads by and the placeholder order of the
// insert in send; changing one means changing all three.
constexpr const char* kColumns =
    "id, conversation_id, seq, sender_id, sender_device_id, client_id, kind, body, ciphertext, "
    "reply_to, ratchet_header, created_at, deleted_at, expires_at";

Message read_message(const Statement& row) {
  Message message{row.text(0),  row.text(1),     row.integer(2), row.text(3), row.text(4),
                  row.text(5),  row.text(6),     row.text(7),    row.text(8), row.text(9),
                  row.text(10), row.integer(11), std::nullopt,   std::nullopt};
  // deleted_at and expires_at start empty and are filled only when their columns are non-null.
  if (!row.is_null(12)) message.deleted_at = row.integer(12);
  if (!row.is_null(13)) message.expires_at = row.integer(13);
  return message;
}

// Only lowercase ASCII letters, digits and underscore, 1 to kMaxKind characters; "Text" or
// "voice-note" are refused.
bool valid_kind(const std::string& kind) {
  return !kind.empty() && kind.size() <= MessageStore::kMaxKind &&
         std::ranges::all_of(kind, [](char c) {
           return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
         });
}

Status check(const NewMessage& message) {
  if (message.conversation_id.empty()) {
    return bad_request("A message needs its conversation.", "invalid_message");
  }
  if (message.client_id.empty() || message.client_id.size() > MessageStore::kMaxClientId) {
    return bad_request("A message needs a client id of 1 to 128 characters.", "invalid_message");
  }
  if (!valid_kind(message.kind)) {
    return bad_request("The message kind is not valid.", "invalid_message");
  }
  // A message may carry a plain body, ciphertext or both; it is refused only when both are empty.
  if (message.body.empty() && message.ciphertext.empty()) {
    return bad_request("The message is empty.", "invalid_message");
  }
  return Done{};
}

// Client ids are looked up per sender across all conversations, so send can tell a retry from a
// clash with another conversation.
std::optional<Message> find_by_client_id(Transaction& tx, const std::string& sender_id,
                                         const std::string& client_id) {
  auto row = tx.prepare(std::string("SELECT ") + kColumns +
                        " FROM messages WHERE sender_id = ?1 AND client_id = ?2");
  row.bind(1, sender_id).bind(2, client_id);
  if (!row.step()) return std::nullopt;
  return read_message(row);
}

std::int64_t last_seq(Transaction& tx, const std::string& conversation_id) {
  auto row = tx.prepare("SELECT last_seq FROM conversations WHERE id = ?1");
  row.bind(1, conversation_id);
  // A conversation without a row gives 0, so its first message gets seq 1.
  return row.step() ? row.integer(0) : 0;
}

// The service keeps only ciphertext there and cannot look into it.
bool end_to_end(Transaction& tx, const std::string& conversation_id) {
  // SQLite evaluates this to 0 or 1; it is true for secret conversations and for those flagged
  // encrypted.
  auto row = tx.prepare("SELECT kind = 'secret' OR encrypted FROM conversations WHERE id = ?1");
  row.bind(1, conversation_id);
  return row.step() && row.integer(0) != 0;
}

std::optional<std::int64_t> expiry(Transaction& tx, const std::string& conversation_id,
                                   std::int64_t now) {
  auto row = tx.prepare("SELECT disappear_sec FROM conversations WHERE id = ?1");
  row.bind(1, conversation_id);
  // A zero, negative or missing disappear_sec means no timer; otherwise seconds become
  // milliseconds, so 30 seconds at now 1000 gives 31000.
  if (!row.step() || row.integer(0) <= 0) return std::nullopt;
  return now + row.integer(0) * 1000;
}

// Which kinds each tab of the shared items lists.
std::optional<std::string> shared_condition(const std::string& tab) {
  // The returned text is pasted into SQL, so only these fixed strings come back; an unknown tab
  // gives nullopt.
  if (tab == "media") return "kind IN ('image', 'video')";
  if (tab == "files") return "kind = 'file'";
  if (tab == "links") {
    return "kind = 'text' AND (instr(body, 'http://') > 0 OR instr(body, 'https://') > 0)";
  }
  return std::nullopt;
}

// Newest first below `before_seq`, at most `limit`, of what the member is still served.
MessageStore::Page read_page(Transaction& tx, const std::string& conversation_id,
                             const std::string& user_id, const std::string& condition,
                             std::optional<std::int64_t> before_seq, int limit, std::int64_t now) {
  // condition is appended straight after served_condition's text, so callers pass either an empty
  // string or text that starts with " AND ".
  auto rows = tx.prepare(std::string("SELECT ") + kColumns +
                         " FROM messages WHERE conversation_id = ?1 AND seq < ?2 AND " +
                         served_condition(4, 5) + condition + " ORDER BY seq DESC LIMIT ?3");
  // Without before_seq the bound is the largest int64, so the page starts at the newest message;
  // one row beyond the limit is requested to learn whether more exist.
  rows.bind(1, conversation_id)
      .bind(2, before_seq.value_or(std::numeric_limits<std::int64_t>::max()))
      .bind(3, static_cast<std::int64_t>(limit) + 1)
      .bind(4, read_settings(tx, conversation_id, user_id).cleared_seq)
      .bind(5, now);
  MessageStore::Page page;
  while (rows.step()) page.messages.push_back(read_message(rows));
  // With limit 50 and 51 rows returned, the 51st, the oldest, is dropped and has_more is set.
  if (page.messages.size() > static_cast<std::size_t>(limit)) {
    page.messages.pop_back();
    page.has_more = true;
  }
  return page;
}

}  // namespace

MessageStore::MessageStore(Database& database, const Clock& clock)
    : database_(database), clock_(clock) {}

Result<MessageStore::Stored> MessageStore::send(const Caller& caller, const NewMessage& draft) {
  if (auto valid = check(draft); !valid) return valid.failure();
  Transaction tx(database_);
  // A re-sent frame (lost answer, reconnect) gets the first answer, even after leaving.
  auto stored = find_by_client_id(tx, caller.user_id, draft.client_id);
  if (stored && stored->conversation_id == draft.conversation_id) {
    return Stored{std::move(*stored), true};
  }
  // Checks run after the retry lookup, so a retry is answered even when these would now fail.
  if (!member_role(tx, draft.conversation_id, caller.user_id)) return conversation_not_found();
  if (chat_blocked(tx, draft.conversation_id, caller.user_id)) return blocked_chat();
  // This is reached only once membership and blocking pass: this sender already used the client id
  // in another conversation.
  if (stored) return bad_request("This client id belongs to another message.", "invalid_message");
  if (!draft.body.empty() && end_to_end(tx, draft.conversation_id)) {
    return bad_request("This conversation is end-to-end encrypted; send ciphertext only.",
                       "plaintext_refused");
  }
  // Seq is read and written back within the same transaction that inserts the message.
  const auto seq = last_seq(tx, draft.conversation_id) + 1;
  const auto now = now_millis(clock_);
  // Meta kinds advance last_seq but leave last_message_at unchanged, so a reaction or edit does
  // not move the conversation's activity time.
  const bool meta = is_meta_kind(draft.kind);
  tx.prepare(
        "UPDATE conversations SET last_seq = ?2, last_message_at = CASE WHEN ?4 THEN "
        "last_message_at ELSE ?3 END WHERE id = ?1")
      .bind(1, draft.conversation_id)
      .bind(2, seq)
      .bind(3, now)
      .bind(4, meta ? 1 : 0)
      .run();
  const Message message{new_uuid(),
                        draft.conversation_id,
                        seq,
                        caller.user_id,
                        caller.device_id,
                        draft.client_id,
                        draft.kind,
                        draft.body,
                        draft.ciphertext,
                        draft.reply_to,
                        draft.ratchet_header,
                        now,
                        std::nullopt,
                        expiry(tx, draft.conversation_id, now)};
  // deleted_at is a literal NULL, and expires_at is bound separately because it may be null.
  auto insert =
      tx.prepare(std::string("INSERT INTO messages (") + kColumns +
                 ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, NULL, ?13)");
  if (message.expires_at) {
    insert.bind(13, *message.expires_at);
  } else {
    insert.bind_null(13);
  }
  insert.bind(1, message.id)
      .bind(2, message.conversation_id)
      .bind(3, message.seq)
      .bind(4, message.sender_id)
      .bind(5, message.sender_device_id)
      .bind(6, message.client_id)
      .bind(7, message.kind)
      .bind(8, message.body)
      .bind(9, message.ciphertext)
      .bind(10, message.reply_to)
      .bind(11, message.ratchet_header)
      .bind(12, message.created_at)
      .run();
  tx.commit();
  return Stored{message, false};
}

Result<MessageStore::Page> MessageStore::page(const std::string& user_id,
                                              const std::string& conversation_id,
                                              std::optional<std::int64_t> before_seq, int limit) {
  // Out-of-range limits are clamped rather than refused: 0 becomes 1 and 500 becomes kMaxPage.
  limit = std::clamp(limit, 1, kMaxPage);
  Transaction tx(database_);
  if (!member_role(tx, conversation_id, user_id)) return conversation_not_found();
  auto page = read_page(tx, conversation_id, user_id, "", before_seq, limit, now_millis(clock_));
  // Opening the conversation (its newest page) reads it.
  if (!before_seq) clear_unread_mark(tx, conversation_id, user_id);
  tx.commit();
  return page;
}

Result<MessageStore::Page> MessageStore::shared(const std::string& user_id,
                                                const std::string& conversation_id,
                                                const std::string& tab,
                                                std::optional<std::int64_t> before_seq) {
  const auto condition = shared_condition(tab);
  if (!condition) {
    return bad_request("The tab must be media, files or links.", "invalid_query");
  }
  Transaction tx(database_);
  if (!member_role(tx, conversation_id, user_id)) return conversation_not_found();
  // An encrypted conversation yields an empty page rather than an error.
  if (end_to_end(tx, conversation_id)) return Page{};
  return read_page(tx, conversation_id, user_id, " AND deleted_at IS NULL AND " + *condition,
                   before_seq, kSharedPage, now_millis(clock_));
}

Result<std::optional<std::int64_t>> MessageStore::mark_read(const std::string& user_id,
                                                            const std::string& conversation_id,
                                                            std::uint64_t seq) {
  Transaction tx(database_);
  if (!member_role(tx, conversation_id, user_id)) return conversation_not_found();
  if (chat_blocked(tx, conversation_id, user_id)) return blocked_chat();
  // The requested seq is capped first to the int64 maximum and then to the conversation's last
  // seq, so asking for 1000 when the last seq is 40 marks 40.
  const auto mark =
      std::min(static_cast<std::int64_t>(std::min<std::uint64_t>(
                   seq, static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))),
               last_seq(tx, conversation_id));
  // read_seq < ?3 keeps the mark moving forward only; reading implies delivery, so delivered_seq
  // is raised to at least the read mark.
  tx.prepare(
        "UPDATE conversation_members SET read_seq = ?3, delivered_seq = max(delivered_seq, ?3) "
        "WHERE conversation_id = ?1 AND user_id = ?2 AND read_seq < ?3")
      .bind(1, conversation_id)
      .bind(2, user_id)
      .bind(3, mark)
      .run();
  // changes() is read right after the update, before clear_unread_mark runs its own statements.
  const bool moved = tx.changes() > 0;
  // The unread mark is cleared even when the read mark did not move.
  clear_unread_mark(tx, conversation_id, user_id);
  tx.commit();
  // An empty optional tells the caller that nothing moved, as with a repeated or lower mark.
  if (!moved) return std::optional<std::int64_t>();
  return std::optional<std::int64_t>(mark);
}

void MessageStore::mark_delivered(const std::string& conversation_id,
                                  const std::vector<std::string>& user_ids, std::int64_t seq) {
  // With no recipients, no transaction is opened.
  if (user_ids.empty()) return;
  Transaction tx(database_);
  for (const auto& user_id : user_ids) {
    // Each user's delivered_seq only rises; a lower seq that arrives late changes nothing.
    tx.prepare(
          "UPDATE conversation_members SET delivered_seq = ?3 WHERE conversation_id = ?1 AND "
          "user_id = ?2 AND delivered_seq < ?3")
        .bind(1, conversation_id)
        .bind(2, user_id)
        .bind(3, seq)
        .run();
  }
  tx.commit();
}

Result<MessageStore::Deletion> MessageStore::remove(const Caller& caller,
                                                    const std::string& conversation_id,
                                                    const std::string& message_id) {
  Transaction tx(database_);
  const auto role = member_role(tx, conversation_id, caller.user_id);
  if (!role) return conversation_not_found();
  std::optional<Message> found;
  {
    auto row = tx.prepare(std::string("SELECT ") + kColumns +
                          " FROM messages WHERE id = ?1 AND conversation_id = ?2");
    row.bind(1, message_id).bind(2, conversation_id);
    if (row.step()) found = read_message(row);
  }
  // Filtering by conversation_id means a message from another conversation is reported as not
  // found, not forbidden.
  if (!found) return Failure{404, "message_not_found", "No such message."};
  bool group = false;
  {
    auto row = tx.prepare("SELECT kind FROM conversations WHERE id = ?1");
    row.bind(1, conversation_id);
    group = row.step() && row.text(0) == "group";
  }
  // Admins may delete others' messages only in group conversations; in every other kind only the
  // sender may.
  if (found->sender_id != caller.user_id && !(group && *role == "admin")) {
    return Failure{403, "forbidden", "Only the sender or a group admin can delete this message."};
  }
  // A second deletion returns the stored row with changed false and writes nothing.
  if (found->deleted_at) return Deletion{std::move(*found), false};
  const auto now = now_millis(clock_);
  // The row and its seq stay, but body and ciphertext are emptied so the content leaves the
  // server.
  tx.prepare(
        "UPDATE messages SET deleted_at = ?2, deleted_by = ?3, body = '', ciphertext = '' "
        "WHERE id = ?1")
      .bind(1, message_id)
      .bind(2, now)
      .bind(3, caller.user_id)
      .run();
  tx.commit();
  // The returned copy is made to match the row just written, without reading it again.
  found->deleted_at = now;
  found->body.clear();
  found->ciphertext.clear();
  return Deletion{std::move(*found), true};
}

}  // namespace tavu::service
