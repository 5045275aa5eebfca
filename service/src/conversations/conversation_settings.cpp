/*
 * Applies one member's own conversation settings and the conversation-wide disappearing timer.
 * Each per-member setter checks its input first, then passes a SET fragment and a binder to
 * change. change checks membership, runs ensure_settings, and updates the member's row in one
 * transaction. set_archived and set_pinned keep pinned and archived apart in a single statement.
 * set_disappear runs its own transaction because it checks the role and writes the conversations
 * row shared by all members.
 */
#include "conversations/conversation_settings.h"

#include <algorithm>

#include "conversations/member_state.h"
#include "conversations/membership.h"
#include "messages/times.h"

namespace tavu::service {

ConversationSettings::ConversationSettings(Database& database, const Clock& clock)
    : database_(database), clock_(clock) {}

// A non-member gets conversation_not_found before anything is written. `assignments` is spliced
// into the SQL text, so values must reach it only through bind, from ?3 on.
Status ConversationSettings::change(const std::string& user_id, const std::string& conversation_id,
                                    std::string_view assignments,
                                    const std::function<void(Statement&)>& bind) {
  Transaction tx(database_);
  if (!member_role(tx, conversation_id, user_id)) return conversation_not_found();
  ensure_settings(tx, conversation_id, user_id);
  {
    auto update = tx.prepare("UPDATE conversation_settings SET " + std::string(assignments) +
                             " WHERE conversation_id = ?1 AND user_id = ?2");
    update.bind(1, conversation_id).bind(2, user_id);
    bind(update);
    update.run();
  }
  tx.commit();
  return Done{};
}

Status ConversationSettings::set_muted(const std::string& user_id,
                                       const std::string& conversation_id, bool muted) {
  return change(user_id, conversation_id, "muted = ?3",
                [muted](Statement& s) { s.bind(3, muted ? 1 : 0); });
}

Status ConversationSettings::set_archived(const std::string& user_id,
                                          const std::string& conversation_id, bool archived) {
  // Archiving (?3 = 1) also sets pinned_at to NULL; unarchiving leaves pinned_at as it was.
  return change(user_id, conversation_id,
                "archived = ?3, pinned_at = CASE WHEN ?3 = 1 THEN NULL ELSE pinned_at END",
                [archived](Statement& s) { s.bind(3, archived ? 1 : 0); });
}

Status ConversationSettings::set_pinned(const std::string& user_id,
                                        const std::string& conversation_id, bool pinned) {
  // Pinning binds the current time, which clears archived; pinning again moves the time forward.
  // Unpinning binds NULL and leaves archived alone.
  const auto now = now_millis(clock_);
  return change(user_id, conversation_id,
                "pinned_at = ?3, archived = CASE WHEN ?3 IS NULL THEN archived ELSE 0 END",
                [pinned, now](Statement& s) { pinned ? s.bind(3, now) : s.bind_null(3); });
}

Status ConversationSettings::mark_unread(const std::string& user_id,
                                         const std::string& conversation_id) {
  return change(user_id, conversation_id, "marked_unread = 1", [](Statement&) {});
}

Status ConversationSettings::set_theme(const std::string& user_id,
                                       const std::string& conversation_id,
                                       const std::string& theme) {
  // The theme is checked before membership, so a non-member sending a bad theme gets this 400
  // rather than a 404.
  if (std::ranges::find(kThemes, theme) == kThemes.end()) {
    return bad_request(
        "The theme must be one of default, ocean, forest, ember, night, dots, grid or aurora.",
        "invalid_theme");
  }
  return change(user_id, conversation_id, "theme = ?3",
                [&theme](Statement& s) { s.bind(3, theme); });
}

Status ConversationSettings::clear(const std::string& user_id, const std::string& conversation_id) {
  // cleared_seq becomes the conversation's current last_seq, and the unread mark is dropped. For
  // example, with last_seq 42, messages 1 to 42 are hidden for this member only.
  return change(user_id, conversation_id,
                "marked_unread = 0, cleared_seq = (SELECT last_seq FROM conversations WHERE id = "
                "?1)",
                [](Statement&) {});
}

Status ConversationSettings::accept_request(const std::string& user_id,
                                            const std::string& conversation_id) {
  return change(user_id, conversation_id, "accepted = 1", [](Statement&) {});
}

Status ConversationSettings::set_disappear(const std::string& user_id,
                                           const std::string& conversation_id,
                                           std::int64_t seconds) {
  // As with themes, a bad timer is refused before the membership check.
  if (std::ranges::find(kDisappearSeconds, seconds) == kDisappearSeconds.end()) {
    return bad_request("The timer must be 0, 30, 3600, 86400 or 604800 seconds.", "invalid_timer");
  }
  Transaction tx(database_);
  const auto role = member_role(tx, conversation_id, user_id);
  if (!role) return conversation_not_found();
  {
    auto kind = tx.prepare("SELECT kind FROM conversations WHERE id = ?1");
    kind.bind(1, conversation_id);
    // Only groups check the role; in a direct or secret conversation, any member may set the
    // timer.
    if (kind.step() && kind.text(0) == "group" && *role != "admin") {
      return Failure{403, "forbidden", "Only a group admin can set the disappearing timer."};
    }
  }
  // Writes the conversations row itself, so the timer changes for every member at once.
  tx.prepare("UPDATE conversations SET disappear_sec = ?2 WHERE id = ?1")
      .bind(1, conversation_id)
      .bind(2, seconds)
      .run();
  tx.commit();
  return Done{};
}

}  // namespace tavu::service
