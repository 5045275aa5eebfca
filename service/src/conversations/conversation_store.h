#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "conversations/conversation.h"
#include "social/privacy.h"
#include "store/database.h"
#include "util/clock.h"
#include "util/result.h"

namespace tavu::service {

// Conversations and their members: opening one-to-one chats, making groups, and what a member
// reads about them. Every read is checked against membership.
class ConversationStore {
 public:
  static constexpr std::size_t kMaxTitle = 128;
  static constexpr std::size_t kMaxGroupInvitees = 256;

  ConversationStore(Database& database, const Clock& clock);

  struct Opened {
    Conversation conversation;
    bool created = false;
  };
  // The caller's one-to-one conversation of that type with the peer, made on first use.
  Result<Opened> open_direct(const std::string& user_id, const std::string& peer_id, bool secret);
  // The user's own saved-messages conversation (the user its only member), made on first use.
  Conversation open_saved(const std::string& user_id);
  // Invitees who have not accepted the creator get the group as a request.
  Result<Conversation> create_group(const std::string& creator_id, const std::string& title,
                                    const std::vector<std::string>& invitee_ids, bool encrypted);

  // The member's conversations, the latest activity first.
  std::vector<Conversation> list(const std::string& user_id);
  // 404 for a conversation the user is not a member of.
  Result<Conversation> get(const std::string& user_id, const std::string& conversation_id);

  std::vector<std::string> member_ids(const std::string& conversation_id);
  // Everyone the user has accepted follows the user's presence; those the user's last-seen
  // choice leaves out see the user neither online nor when last seen.
  struct PresenceFollowers {
    std::vector<std::string> shown;
    std::vector<std::string> hidden;
  };
  PresenceFollowers presence_followers(const std::string& user_id);
  // Whether `owner`'s privacy choice for `what` admits `viewer` (see `admits` in social/privacy.h).
  [[nodiscard]] bool admits(const std::string& owner, const std::string& viewer, Guarded what);
  // A one-to-one chat across a block either way (see `chat_blocked` in social/relations.h).
  [[nodiscard]] bool chat_blocked(const std::string& conversation_id, const std::string& user_id);

 private:
  Conversation load(Transaction& tx, const std::string& user_id,
                    const std::string& conversation_id);

  Database& database_;
  const Clock& clock_;
};

}  // namespace tavu::service
