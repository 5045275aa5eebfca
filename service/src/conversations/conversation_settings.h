#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "store/database.h"
#include "util/clock.h"
#include "util/result.h"

namespace tavu::service {

// The settings each member keeps apart from the others (mute, archive, pin, unread mark,
// theme, clear, accepting a request) and the conversation-wide disappearing timer. Every
// change is refused with a 404 to non-members.
class ConversationSettings {
 public:
  static constexpr std::array<std::string_view, 8> kThemes{"default", "ocean", "forest", "ember",
                                                           "night",   "dots",  "grid",   "aurora"};
  static constexpr std::array<std::int64_t, 5> kDisappearSeconds{0, 30, 3600, 86400, 604800};

  ConversationSettings(Database& database, const Clock& clock);

  Status set_muted(const std::string& user_id, const std::string& conversation_id, bool muted);
  // Archiving unpins.
  Status set_archived(const std::string& user_id, const std::string& conversation_id,
                      bool archived);
  // Pinning unarchives and records the time of pinning.
  Status set_pinned(const std::string& user_id, const std::string& conversation_id, bool pinned);
  // Shown as at least one unread message until the member reads.
  Status mark_unread(const std::string& user_id, const std::string& conversation_id);
  Status set_theme(const std::string& user_id, const std::string& conversation_id,
                   const std::string& theme);
  // Hides every message up to the current last one from this member only.
  Status clear(const std::string& user_id, const std::string& conversation_id);
  Status accept_request(const std::string& user_id, const std::string& conversation_id);
  // Any member of a one-to-one conversation, only admins of a group; applies to new messages.
  Status set_disappear(const std::string& user_id, const std::string& conversation_id,
                       std::int64_t seconds);

 private:
  // Runs `UPDATE conversation_settings SET <assignments>` for the member; the statement's
  // ?1 and ?2 are the conversation and the user, `bind` binds the rest.
  Status change(const std::string& user_id, const std::string& conversation_id,
                std::string_view assignments, const std::function<void(Statement&)>& bind);

  Database& database_;
  const Clock& clock_;
};

}  // namespace tavu::service
